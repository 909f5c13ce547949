// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.hpp"
#include "disk_files.hpp"
#include "file_chain.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "picture_files.hpp"
#include "picture_formats.hpp"
#include "reference_layout.hpp"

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
    const std::vector<d64marker::PictureEntry> found = d64marker::list_pictures(image);
    std::vector<std::size_t> slots;
    for (const d64marker::PictureEntry& picture : found) {
      slots.push_back(picture.slot);
      EXPECT_EQ(picture.format->key, "koala");
      EXPECT_EQ(
          d64marker::picture_format_of(d64marker::read_file_chain(image, picture.start).bytes),
          picture.format);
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
        d64marker::list_pictures(*conversion.disk, conversion.pass.directory);
    const std::vector<d64marker::PictureEntry> read_again = d64marker::list_pictures(converted);
    ASSERT_EQ(from_pass.size(), found.size());
    ASSERT_EQ(read_again.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(from_pass[i].slot, read_again[i].slot);
      EXPECT_EQ(from_pass[i].name, read_again[i].name);
      EXPECT_EQ(from_pass[i].start.track, read_again[i].start.track);
      EXPECT_EQ(from_pass[i].start.sector, read_again[i].start.sector);
      EXPECT_NE(from_pass[i].name[0], found[i].name[0]);
    }

    // The page's gallery finds the same, all in the root of partition 0.
    const std::vector<d64marker::PlacedPicture> placed = d64marker::list_placed_pictures(image);
    ASSERT_EQ(placed.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(placed[i].partition, 0U);
      EXPECT_EQ(placed[i].directory, 0U);
      EXPECT_TRUE(placed[i].path.empty());
      EXPECT_EQ(placed[i].entry.slot, found[i].slot);
      EXPECT_EQ(placed[i].entry.format, found[i].format);
    }
  }
  const std::vector<d64marker::PictureEntry> in_loop = d64marker::list_pictures(looped);
  ASSERT_EQ(in_loop.size(), 2U);
  EXPECT_EQ(in_loop.front().slot, 2U);
  // A disk that is refused has none.
  Image refused = disk;
  image_builder::set_link(refused, {18, 4}, {18, 1});
  EXPECT_TRUE(d64marker::list_pictures(refused).empty());
}

// Files laid on as many D64 images as they take: each file on the sectors
// after the last one's, tracks 1 to 35 but the directory's, and an entry in
// the next of the 16 slots of a directory of 18/1 and 18/2.
struct Shelf {
  struct Placed {
    std::size_t disk;
    std::size_t slot;
  };
  std::vector<Image> disks;
  std::vector<Link> free;
  std::size_t slots = 0;

  void new_disk() {
    disks.push_back(image_builder::blank_image());
    image_builder::lay_chain(disks.back(), {{18, 1}, {18, 2}});
    free.clear();
    for (std::uint8_t track = 1; track <= 35; ++track) {
      for (unsigned sector = 0;
           track != 18 && sector < reference::sectors_of(reference::Format::D64, track); ++sector) {
        free.push_back(Link{track, static_cast<std::uint8_t>(sector)});
      }
    }
    slots = 0;
  }

  Placed place(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + 253) / 254);
    if (disks.empty() || slots == 16 || free.size() < count) {
      new_disk();
    }
    const std::vector<Link> sectors(free.begin(),
                                    free.begin() + static_cast<std::ptrdiff_t>(count));
    free.erase(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(count));
    const Link directory{18, static_cast<std::uint8_t>(1 + slots / 8)};
    image_builder::set_entry(disks.back(), directory, slots % 8, image_builder::PRG, name);
    image_builder::set_start(disks.back(), directory, slots % 8, sectors.front(),
                             static_cast<std::uint16_t>(count));
    image_builder::lay_file(disks.back(), sectors, bytes);
    return {disks.size() - 1, slots++};
  }
};

// A picture's name on the made disks: its format's key after a "?", as
// much of it as an entry holds.
std::string marked(std::string_view key) {
  std::string name(1, '?');
  name.append(key);
  return name;
}

// A picture of each format and its near misses, a byte short, a byte over
// and at another format's load address, laid on made disks: exactly the
// pictures are found, each of its format, and each decodes from its chain,
// on the D64 and on its G64, to the colours it was built with.
TEST(Pictures, FindsAndDecodesEveryFormatOnMadeDisksButNotItsNearMisses) {
  struct Expected {
    std::size_t disk, slot;
    const d64marker::PictureFormat* format;
    std::vector<std::uint8_t> pixels;
  };
  Shelf shelf;
  std::vector<Expected> expected;
  for (std::size_t i = 0; i < d64marker::PICTURE_FORMATS.size(); ++i) {
    const d64marker::PictureFormat& format = d64marker::PICTURE_FORMATS[i];
    const picture_files::Built built = picture_files::build_picture(format, i);
    const Shelf::Placed placed = shelf.place(marked(format.key), built.file);
    expected.push_back({placed.disk, placed.slot, &format, built.pixels});

    const std::vector<std::uint8_t> shorter(built.file.begin(), built.file.end() - 1);
    std::vector<std::uint8_t> longer = built.file;
    longer.push_back(0);
    // The next format of another load address than this one's.
    std::size_t after = i + 1;
    while (d64marker::PICTURE_FORMATS[after % d64marker::PICTURE_FORMATS.size()].load_address ==
           format.load_address) {
      ++after;
    }
    const d64marker::PictureFormat& next =
        d64marker::PICTURE_FORMATS[after % d64marker::PICTURE_FORMATS.size()];
    std::vector<std::uint8_t> elsewhere = built.file;
    elsewhere[0] = static_cast<std::uint8_t>(next.load_address & 0xFFU);
    elsewhere[1] = static_cast<std::uint8_t>(next.load_address >> 8U);
    ASSERT_EQ(d64marker::find_picture_format(next.load_address, format.length), nullptr);
    shelf.place("SHORT", shorter);
    shelf.place("OVER", longer);
    shelf.place("ELSEWHERE", elsewhere);
  }
  ASSERT_GE(shelf.disks.size(), 3U);

  for (std::size_t disk = 0; disk < shelf.disks.size(); ++disk) {
    for (const bool gcr : {false, true}) {
      SCOPED_TRACE(testing::Message() << "disk " << disk << (gcr ? ", G64" : ", D64"));
      const Image image = gcr ? gcr_builder::make_gcr(shelf.disks[disk]) : shelf.disks[disk];
      const std::vector<d64marker::PictureEntry> found = d64marker::list_pictures(image);
      std::vector<const Expected*> on_disk;
      for (const Expected& e : expected) {
        if (e.disk == disk) {
          on_disk.push_back(&e);
        }
      }
      ASSERT_EQ(found.size(), on_disk.size());
      for (std::size_t i = 0; i < found.size(); ++i) {
        const Expected& e = *on_disk[i];
        SCOPED_TRACE(e.format->key);
        EXPECT_EQ(found[i].slot, e.slot);
        EXPECT_EQ(found[i].format, e.format);
        const std::string name = marked(e.format->key).substr(0, d64marker::NAME_LENGTH);
        EXPECT_TRUE(std::equal(name.begin(), name.end(), found[i].name.begin()));
        const std::optional<d64marker::Picture> picture =
            d64marker::decode_picture(d64marker::read_file_chain(image, found[i].start).bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->format, e.format);
        EXPECT_TRUE(picture->pixels == e.pixels) << "the picture's pixels differ";
      }
    }
  }
}

}  // namespace
