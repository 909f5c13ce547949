// SPDX-License-Identifier: MIT
#include "image_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

#include "image_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace d64marker;
using namespace image_builder;

// Checks loading, finding and storing image files against real files on disk. Each fixture test
// works in a temporary folder of its own, made before it and removed after it, and names its files
// through path(). The test_support helpers write the inputs and read the results back, so
// load_image and store_image are not checked against each other.
class ImageFiles : public testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_temporary_folder(); }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(ImageFiles, LoadsTheWholeFileOfAnyLength) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, IMAGE_SIZE, IMAGE_SIZE + 7}) {
    SCOPED_TRACE(size);
    Image bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
      // Adding i / 256 makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256 is 1. A
      // block loaded from the wrong place then shows.
      bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    test_support::write_file(path("image.d64"), bytes);
    EXPECT_TRUE(source_exists(path("image.d64")));
    // For size 0 this needs a result holding no bytes, which is not the same as no result.
    EXPECT_EQ(load_image(path("image.d64")), bytes);
  }
}

TEST_F(ImageFiles, GivesNothingForWhatCannotBeRead) {
  EXPECT_FALSE(source_exists(path("missing.d64")));
  EXPECT_FALSE(load_image(path("missing.d64")));
  // A folder may open for reading, but it has no bytes to read.
  EXPECT_FALSE(load_image(dir.string()));
}

TEST(LoadImage, GivesNothingWhenTheReadEndsShortOfTheLength) {
  // System attributes report a length of a whole page and hold a few bytes.
  const char* attribute = "/sys/devices/system/cpu/online";
  if (!fs::exists(attribute)) {
    GTEST_SKIP() << "no system attribute file here";
  }
  EXPECT_FALSE(load_image(attribute));
}

TEST_F(ImageFiles, StoresTheBytesAndLeavesNoTemporaryFile) {
  const Image image = demo_image();
  EXPECT_EQ(store_image(image, path("out.d64")), 0);
  EXPECT_EQ(test_support::read_file(path("out.d64")), image);
  // Replacing it goes the same way.
  const Image other = blank_image();
  EXPECT_EQ(store_image(other, path("out.d64")), 0);
  EXPECT_EQ(test_support::read_file(path("out.d64")), other);
  // One entry left after two stores means neither left a second file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The parent folder does not exist, and a failed store must not create it.
  EXPECT_EQ(store_image(image, path("missing/out.d64")), 1);
  EXPECT_FALSE(fs::exists(path("missing")));
}

}  // namespace
