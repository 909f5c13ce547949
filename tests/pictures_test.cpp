// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "conversion.hpp"
#include "file_chain.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "koala.hpp"

namespace {

using d64marker::Link;
using image_builder::Image;

// A file of `size` bytes that loads at `address`, its other bytes varied.
std::vector<std::uint8_t> program(std::size_t size, std::uint16_t address) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 254);
  }
  bytes[0] = static_cast<std::uint8_t>(address & 0xFFU);
  bytes[1] = static_cast<std::uint8_t>(address >> 8U);
  return bytes;
}

// The sectors from a track's sector 0 on, as many as a file of `size`
// bytes takes.
std::vector<Link> sectors_for(std::uint8_t track, std::size_t size) {
  std::vector<Link> sectors;
  for (std::size_t left = size; sectors.size() * 254 < left || sectors.empty();) {
    const auto index = static_cast<std::uint8_t>(sectors.size());
    sectors.push_back(
        Link{static_cast<std::uint8_t>(track + index / 17), static_cast<std::uint8_t>(index % 17)});
  }
  return sectors;
}

// What the page finds on a disk is what the listing and the file chains
// find, without the files' bytes copied: the pictures of exactly 10,003
// bytes loading at $6000, in use, with their slots counted over every slot
// of the chain, and their names as the entries hold them.
TEST(Pictures, AreFoundByTheirChainsAloneInEveryFormat) {
  struct File {
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
    std::size_t size;
    std::uint16_t address;
    bool picture;
  };
  const File FILES[] = {
      {0, image_builder::PRG, "?PIC QUESTION", 10'003, 0x6000, true},
      {2, image_builder::PRG, "\x81PIC SPADE", 10'003, 0x6000, true},
      {3, image_builder::PRG, "?AT 2000", 10'003, 0x2000, false},
      {4, image_builder::PRG, "?ONE BYTE MORE", 10'004, 0x6000, false},
      {5, image_builder::PRG, "?ONE BYTE LESS", 10'002, 0x6000, false},
      // A scratched picture is in no slot in use.
      {6, 0x00, "?SCRATCHED", 10'003, 0x6000, false},
      {8, image_builder::SEQ, "\x81IN SECTOR TWO", 10'003, 0x6000, true},
  };
  Image disk = image_builder::blank_image();
  image_builder::lay_chain(disk, {{18, 1}, {18, 4}});
  std::uint8_t track = 1;
  for (const File& file : FILES) {
    const Link directory{18, static_cast<std::uint8_t>(file.slot < 8 ? 1 : 4)};
    const std::size_t slot = file.slot % 8;
    const std::vector<Link> sectors = sectors_for(track, file.size);
    image_builder::set_entry(disk, directory, slot, file.type, file.name);
    image_builder::set_start(disk, directory, slot, sectors.front(),
                             static_cast<std::uint16_t>(sectors.size()));
    image_builder::lay_file(disk, sectors, program(file.size, file.address));
    // Each file takes three tracks, the directory's left out.
    track = static_cast<std::uint8_t>(track == 13 ? 19 : track + 3);
  }
  // A picture whose chain loops is no picture.
  Image looped = disk;
  image_builder::set_link(looped, sectors_for(1, 10'003).back(), Link{1, 0});

  for (const Image& image : {disk, gcr_builder::make_gcr(disk)}) {
    SCOPED_TRACE(image.size() == disk.size() ? "D64" : "G64");
    const std::vector<d64marker::PictureEntry> found = d64marker::find_pictures(image);
    std::vector<std::size_t> slots;
    for (const d64marker::PictureEntry& picture : found) {
      slots.push_back(picture.slot);
      EXPECT_TRUE(d64marker::is_koala(d64marker::read_file_chain(image, picture.start).bytes));
      const auto* file = std::find_if(std::begin(FILES), std::end(FILES),
                                      [&](const File& f) { return f.slot == picture.slot; });
      ASSERT_NE(file, std::end(FILES)) << "slot " << picture.slot;
      EXPECT_EQ(picture.name[0], static_cast<std::uint8_t>(file->name[0]));
      EXPECT_EQ(picture.name[file->name.size()], 0xA0);
    }
    std::vector<std::size_t> expected;
    for (const File& file : FILES) {
      if (file.picture) {
        expected.push_back(file.slot);
      }
    }
    EXPECT_EQ(slots, expected);

    // After a conversion, the directory the pass returns gives the pictures
    // that the converted image gives when read again, each name changed.
    Image converted = image;
    const d64marker::Conversion conversion =
        d64marker::convert_image(converted, "disk", d64marker::direction_of(true, true));
    ASSERT_TRUE(conversion.disk);
    const std::vector<d64marker::PictureEntry> from_pass =
        d64marker::find_pictures(*conversion.disk, conversion.pass.directory);
    const std::vector<d64marker::PictureEntry> read_again = d64marker::find_pictures(converted);
    ASSERT_EQ(from_pass.size(), found.size());
    ASSERT_EQ(read_again.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(from_pass[i].slot, read_again[i].slot);
      EXPECT_EQ(from_pass[i].name, read_again[i].name);
      EXPECT_EQ(from_pass[i].start.track, read_again[i].start.track);
      EXPECT_EQ(from_pass[i].start.sector, read_again[i].start.sector);
      EXPECT_NE(from_pass[i].name[0], found[i].name[0]);
    }
  }
  const std::vector<d64marker::PictureEntry> in_loop = d64marker::find_pictures(looped);
  ASSERT_EQ(in_loop.size(), 2U);
  EXPECT_EQ(in_loop.front().slot, 2U);
  // A disk that is refused has none.
  Image refused = disk;
  image_builder::set_link(refused, {18, 4}, {18, 1});
  EXPECT_TRUE(d64marker::find_pictures(refused).empty());
}

}  // namespace
