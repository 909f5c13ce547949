// SPDX-License-Identifier: MIT
#include "file_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "directory_listing.hpp"
#include "disk_files.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "sectors.hpp"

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

// The measure of a chain without its bytes copied, on a disk of the image.
ChainMeasure measure(const Image& image, Link start) {
  return measure_chain(*open_disk(image, identify_source(image)).disk, start);
}

// The measure says what read_file_chain gives: its length, its first two
// bytes (zeros past its end), its damage.
void expect_measure_of(const Image& image, Link start, const FileContents& contents) {
  const ChainMeasure measured = measure(image, start);
  EXPECT_EQ(measured.length, contents.bytes.size());
  EXPECT_EQ(measured.head[0], contents.bytes.empty() ? 0 : contents.bytes[0]);
  EXPECT_EQ(measured.head[1], contents.bytes.size() > 1 ? contents.bytes[1] : 0);
  EXPECT_EQ(measured.damage.has_value(), contents.damage.has_value());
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
    expect_measure_of(image, c.sectors.front(), contents);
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
      expect_measure_of(image, after_a_full_sector ? first : last, contents);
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
    const ChainMeasure measured = measure(image, c.chain.front());
    ASSERT_TRUE(measured.damage);
    EXPECT_EQ(measured.damage->track, c.damaged.track);
    EXPECT_EQ(measured.damage->sector, c.damaged.sector);
    EXPECT_EQ(contents.damage->track, c.damaged.track);
    EXPECT_EQ(contents.damage->sector, c.damaged.sector);
    EXPECT_TRUE(contents.bytes.empty());
  }
}

// A file taken out by its slot holds exactly what its chain holds, on every
// kind of disk (a D64 and its G64 and X64, a D71 and its G71, a D81, a D80),
// before and after a conversion renames it; a slot that is empty,
// scratched or past the directory holds none, and a chain that cannot be
// followed gives its damage.
TEST(FileInSlot, GivesTheBytesOfTheChainOfTheEntryInTheSlotOnEveryKindOfDisk) {
  struct File {
    std::size_t slot;
    std::uint8_t type;
    const char* name;
    std::vector<Link> sectors;
    std::size_t size;
  };
  const File FILES[] = {
      {0, PRG, "?PROGRAM", {{17, 0}, {17, 5}, {19, 2}}, 600},
      {1, SEQ, "\x81ONE BYTE", {{17, 1}}, 1},
      {2, PRG, "EMPTY", {{17, 2}}, 0},
      {3, 0x00, "SCRATCHED", {{17, 3}}, 100},
      // Slot 4 is empty; the second directory sector's first slot is 8.
      {8, 0xC2, "?LOCKED", {{20, 0}, {20, 1}}, 2 * DATA_SIZE},
      {9, PRG, "LOOP", {{21, 0}, {21, 1}}, 2 * DATA_SIZE},
  };
  constexpr std::size_t LOOP_SLOT = 9;
  enum class Wrap { NONE, GCR, X64 };
  struct Kind {
    const char* name;
    std::size_t size;
    Link first, second;  // the directory's sectors
    Wrap wrap;
  };
  constexpr Kind KINDS[] = {
      {"D64", IMAGE_SIZE, {18, 1}, {18, 4}, Wrap::NONE},
      {"G64", IMAGE_SIZE, {18, 1}, {18, 4}, Wrap::GCR},
      {"X64", IMAGE_SIZE, {18, 1}, {18, 4}, Wrap::X64},
      {"D71", D71_SIZE, {18, 1}, {53, 4}, Wrap::NONE},
      {"G71", D71_SIZE, {18, 1}, {53, 4}, Wrap::GCR},
      {"D81", D81_SIZE, {40, 3}, {40, 4}, Wrap::NONE},
      {"D80", D80_SIZE, CBM_DIRECTORY, {39, 4}, Wrap::NONE},
  };
  for (const Kind& kind : KINDS) {
    Image image = blank_image(kind.size);
    if (is_cbm(kind.size)) {
      lay_cbm_map(image);
    }
    lay_chain(image, {kind.first, kind.second});
    for (const File& file : FILES) {
      const Link directory = file.slot < 8 ? kind.first : kind.second;
      set_entry(image, directory, file.slot % 8, file.type, file.name);
      set_start(image, directory, file.slot % 8, file.sectors.front(),
                static_cast<std::uint16_t>(file.sectors.size()));
      lay_file(image, file.sectors, pattern(file.size));
    }
    set_link(image, {21, 1}, {21, 0});
    Image converted = image;
    ASSERT_GT(update_directory(converted, direction_of(true, true)).names, 0U) << kind.name;

    for (const Image& made : {image, converted}) {
      SCOPED_TRACE(testing::Message()
                   << kind.name << (&made == &image ? ", before" : ", after") << " the conversion");
      Image disk = made;
      if (kind.wrap == Wrap::GCR) {
        disk = gcr_builder::make_gcr(made);
      } else if (kind.wrap == Wrap::X64) {
        disk.assign(64, 0);
        put_text(disk, 0, "\x43\x15\x41\x64\x01\x02\x01\x23");
        disk.insert(disk.end(), made.begin(), made.end());
      }
      // The listing's slots are those the files are taken out by.
      const ListingResult listing = list_directory(disk);
      ASSERT_TRUE(listing.listing);
      std::vector<std::size_t> listed;
      std::transform(listing.listing->files.begin(), listing.listing->files.end(),
                     std::back_inserter(listed), [](const ListedFile& file) { return file.slot; });
      EXPECT_EQ(listed, (std::vector<std::size_t>{0, 1, 2, 8, 9}));
      for (std::size_t slot = 0; slot < 17; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const std::optional<FileContents> contents = read_placed_file(disk, 0, 0, slot);
        const auto* file = std::find_if(std::begin(FILES), std::end(FILES),
                                        [&](const File& f) { return f.slot == slot; });
        if (file == std::end(FILES) || file->type == 0) {
          EXPECT_FALSE(contents);
          continue;
        }
        ASSERT_TRUE(contents);
        if (slot == LOOP_SLOT) {
          ASSERT_TRUE(contents->damage);
          EXPECT_EQ(contents->damage->track, 21);
          EXPECT_EQ(contents->damage->sector, 0);
          EXPECT_TRUE(contents->bytes.empty());
          continue;
        }
        EXPECT_FALSE(contents->damage);
        EXPECT_EQ(contents->bytes, pattern(file->size));
        EXPECT_EQ(contents->bytes, read_file_chain(disk, file->sectors.front()).bytes);
      }
    }
  }
  // A disk whose directory is refused lists no file to take out.
  Image refused = blank_image();
  lay_chain(refused, {{18, 1}, {18, 4}});
  set_entry(refused, {18, 1}, 0, PRG, "FILE");
  set_start(refused, {18, 1}, 0, {17, 0}, 1);
  lay_file(refused, {{17, 0}}, pattern(10));
  set_link(refused, {18, 4}, {18, 1});
  EXPECT_FALSE(read_placed_file(refused, 0, 0, 0));
}

}  // namespace
