// SPDX-License-Identifier: MIT
#include "file_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_builder.hpp"

namespace {

using namespace d64marker;
using namespace image_builder;

constexpr std::size_t DATA_SIZE = SECTOR_SIZE - 2;

// Bytes that differ from their neighbours and from those a sector further
// on, so that a byte taken from the wrong place shows.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 1);
  }
  return bytes;
}

TEST(FileChain, GivesTheDataOfEverySectorInChainOrder) {
  struct Case {
    const char* name;
    std::vector<Link> sectors;
    std::size_t size;
    std::size_t image_size = IMAGE_SIZE;
  };
  const Case CASES[] = {
      {"one full sector", {{17, 0}}, DATA_SIZE},
      {"three sectors against their order on the disk", {{19, 10}, {19, 0}, {20, 3}}, 600},
      {"first and last sector of the image", {{1, 0}, {35, 16}}, DATA_SIZE + 1},
      {"tracks above 35 of a longer image", {{36, 0}, {40, 16}}, 2 * DATA_SIZE, 196'608},
      // Sector 19 of track 18 is past the track's 19 sectors; its bytes are
      // those of track 19, sector 0, and still inside the image.
      {"sector past the track's count", {{18, 19}, {19, 1}}, 300},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Image image = blank_image(c.image_size);
    const std::vector<std::uint8_t> bytes = pattern(c.size);
    lay_file(image, c.sectors, bytes);
    const FileContents contents = read_file_chain(image, c.sectors.front());
    EXPECT_FALSE(contents.damage);
    EXPECT_EQ(contents.bytes, bytes);
  }
}

TEST(FileChain, TakesTheLastSectorUpToTheIndexOfItsLastByte) {
  struct Case {
    std::uint8_t last_index;
    std::size_t count;  // bytes the last sector gives
  };
  // Below 2 the index falls on the link bytes: no data.
  constexpr Case CASES[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {100, 99}, {254, 253}, {255, 254}};
  for (const bool after_a_full_sector : {false, true}) {
    for (const Case& c : CASES) {
      SCOPED_TRACE(testing::Message() << "index " << +c.last_index
                                      << (after_a_full_sector ? " after a full sector" : ""));
      Image image = blank_image();
      const Link first{20, 0};
      const Link last{20, 1};
      const std::vector<std::uint8_t> bytes = pattern(2 * DATA_SIZE);
      lay_file(image, {first, last}, bytes);
      set_link(image, last, Link{0, c.last_index});

      const FileContents contents = read_file_chain(image, after_a_full_sector ? first : last);
      EXPECT_FALSE(contents.damage);
      const auto from = static_cast<std::ptrdiff_t>(after_a_full_sector ? 0 : DATA_SIZE);
      const auto to = static_cast<std::ptrdiff_t>(DATA_SIZE + c.count);
      EXPECT_EQ(contents.bytes,
                std::vector<std::uint8_t>(bytes.begin() + from, bytes.begin() + to));
    }
  }
}

TEST(FileChain, RefusesALinkThatCannotBeFollowedWithNoBytes) {
  struct Case {
    const char* name;
    std::vector<Link> chain;  // the start, then each sector's link in turn
    Link damaged;
    std::size_t image_size = IMAGE_SIZE;
  };
  const Case CASES[] = {
      {"sector linking to itself", {{17, 3}, {17, 3}}, {17, 3}},
      {"loop to the first sector", {{17, 3}, {17, 4}, {19, 0}, {17, 3}}, {17, 3}},
      {"loop to a later sector", {{17, 3}, {17, 4}, {19, 0}, {17, 4}}, {17, 4}},
      // The same 256 bytes under two names still close a loop.
      {"same sector under another name", {{19, 0}, {18, 19}}, {18, 19}},
      {"track above the table", {{17, 3}, {41, 0}}, {41, 0}},
      {"highest track number", {{17, 3}, {255, 255}}, {255, 255}},
      {"track beyond the loaded image", {{17, 3}, {36, 0}}, {36, 0}},
      {"sector past the end of the image", {{17, 3}, {35, 17}}, {35, 17}},
      {"last sector cut short", {{17, 3}, {35, 16}}, {35, 16}, IMAGE_SIZE - 1},
      {"start on track 0", {{0, 1}}, {0, 1}},
      {"start above the table", {{41, 0}}, {41, 0}},
      {"start beyond the loaded image", {{36, 0}}, {36, 0}},
      {"start in a sector cut short", {{35, 16}}, {35, 16}, IMAGE_SIZE - 255},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // Full sectors of data along the chain: none of it may be given.
    Image image = blank_image(c.image_size);
    for (std::size_t i = 0; i + 1 < c.chain.size(); ++i) {
      const std::size_t sector = offset_of(c.chain[i]);
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(sector), SECTOR_SIZE, 0x55);
      set_link(image, c.chain[i], c.chain[i + 1]);
    }
    const FileContents contents = read_file_chain(image, c.chain.front());
    ASSERT_TRUE(contents.damage);
    EXPECT_EQ(contents.damage->track, c.damaged.track);
    EXPECT_EQ(contents.damage->sector, c.damaged.sector);
    EXPECT_TRUE(contents.bytes.empty());
  }
}

}  // namespace
