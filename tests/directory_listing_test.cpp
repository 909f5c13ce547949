// SPDX-License-Identifier: MIT
#include "directory_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "file_chain.hpp"
#include "image_builder.hpp"

namespace {

using namespace d64marker;
using namespace image_builder;

// A name as an entry holds it: the text, then 0xA0 up to 16 bytes.
std::array<std::uint8_t, NAME_LENGTH> padded(std::string_view text) {
  std::array<std::uint8_t, NAME_LENGTH> name{};
  name.fill(0xA0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    name[i] = static_cast<std::uint8_t>(text[i]);
  }
  return name;
}

// Two directory sectors chained against their order on the disk (18/4, then
// 18/1), with files in first, middle and last slots, a scratched file and
// empty slots between them, block counts with a high byte, and starts on
// the first and last tracks.
class Listing : public testing::Test {
 protected:
  struct Entry {
    Link sector;
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
    Link start;
    std::uint16_t blocks;
  };

  static constexpr Link FIRST{18, 4}, SECOND{18, 1};
  // The files in use, in the order of the chain.
  static constexpr Entry IN_USE[] = {
      {FIRST, 0, PRG, "?FIRST", {19, 0}, 1},
      {FIRST, 3, 0xC2, "LOCKED", {20, 17}, 0x0102},
      {FIRST, 7, SEQ, "\x81LAST IN SECTOR", {1, 0}, 0xFF00},
      {SECOND, 0, 0x02, "NEVER CLOSED", {35, 16}, 664},
      {SECOND, 6, 0x83, "SIXTEEN BYTES OK", {17, 20}, 0},
  };
  // A scratched file keeps its name, start and size; type 0 hides it.
  static constexpr Entry SCRATCHED = {FIRST, 1, 0, "SCRATCHED", {19, 5}, 7};

  void SetUp() override {
    lay_chain(image, {FIRST, SECOND});
    set_disk_name(image, "PICTURES 1", "P1");
    for (const Entry& e : IN_USE) {
      set_entry(image, e.sector, e.slot, e.type, e.name);
      set_start(image, e.sector, e.slot, e.start, e.blocks);
    }
    set_entry(image, SCRATCHED.sector, SCRATCHED.slot, SCRATCHED.type, SCRATCHED.name);
    set_start(image, SCRATCHED.sector, SCRATCHED.slot, SCRATCHED.start, SCRATCHED.blocks);
  }

  Image image = blank_image();
};

TEST_F(Listing, GivesTheDiskNameAndIdFromTheHeader) {
  const ListingResult result = list_directory(image);
  ASSERT_TRUE(result.listing);
  EXPECT_FALSE(result.damage);
  EXPECT_EQ(result.listing->disk_name, padded("PICTURES 1"));
  const std::array<std::uint8_t, DISK_ID_LENGTH> id = {'P', '1', 0xA0, '2', 'A'};
  EXPECT_EQ(result.listing->disk_id, id);
}

TEST_F(Listing, GivesEveryEntryInUseInChainOrderWithItsBytes) {
  const ListingResult result = list_directory(image);
  ASSERT_TRUE(result.listing);
  const std::vector<ListedFile>& files = result.listing->files;
  ASSERT_EQ(files.size(), std::size(IN_USE));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Entry& e = IN_USE[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(files[i].type, e.type);
    EXPECT_EQ(files[i].name, padded(e.name));
    EXPECT_EQ(files[i].blocks, e.blocks);
    EXPECT_EQ(files[i].start.track, e.start.track);
    EXPECT_EQ(files[i].start.sector, e.start.sector);
  }
}

TEST(ListDirectory, ListsNoFilesWhenTheHeaderEndsTheChain) {
  Image image = blank_image();
  set_disk_name(image, "EMPTY", "00");
  // Entries in the sector a 1541 would use first, but no link to it.
  set_entry(image, {18, 1}, 0, PRG, "UNLINKED");
  const ListingResult result = list_directory(image);
  ASSERT_TRUE(result.listing);
  EXPECT_TRUE(result.listing->files.empty());
  EXPECT_EQ(result.listing->disk_name, padded("EMPTY"));
}

TEST(ListDirectory, CountsTheFreeBlocksOfTheExampleDisk) {
  // A fresh disk has 664 blocks free; each of the nine files in use takes
  // one block of track 17, and the directory's own sectors are not counted.
  const ListingResult result = list_directory(demo_image());
  ASSERT_TRUE(result.listing);
  EXPECT_EQ(result.listing->blocks_free, 655U);
  EXPECT_EQ(result.listing->files.size(), 9U);
}

TEST(ListDirectory, RefusesADamagedChainAtTheLinkTheDirectoryPassRefuses) {
  for (const DamagedChain& c : damaged_chains()) {
    SCOPED_TRACE(c.name);
    const ListingResult result = list_directory(damaged_image(c));
    EXPECT_FALSE(result.listing);
    ASSERT_TRUE(result.damage);
    EXPECT_EQ(result.damage->track, c.damaged.track);
    EXPECT_EQ(result.damage->sector, c.damaged.sector);
  }
}

// Where each format keeps the free-sector count of a track: a D64 and the
// first side of a D71 at header byte 4 * track, the second side of a D71 at
// header byte 0xDD + track - 36, a D81 at byte 0x10 + 6 * (track - 1) of 40/1
// for tracks 1 to 40 and of 40/2 for tracks 41 to 80.
std::size_t count_offset(const Image& image, std::size_t track) {
  if (image.size() == D81_SIZE) {
    const Link map{40, static_cast<std::uint8_t>(track <= 40 ? 1 : 2)};
    return offset_of(image.size(), map) + 0x10 + 6 * ((track - 1) % 40);
  }
  const std::size_t header = offset_of(image.size(), HEADER);
  return track <= 35 ? header + 4 * track : header + 0xDD + (track - 36);
}

TEST(BlocksFree, SumsTheCountsOfEveryTrackButTheDirectoryTrack) {
  struct Case {
    const char* name;
    std::size_t image_size;
    std::uint8_t first_track, last_track, count;
    std::uint32_t expected;
  };
  constexpr Case CASES[] = {
      {"D64: no free sectors", IMAGE_SIZE, 1, 35, 0, 0},
      {"D64: only track 1", IMAGE_SIZE, 1, 1, 5, 5},
      {"D64: only track 35", IMAGE_SIZE, 35, 35, 9, 9},
      {"D64: only the directory track", IMAGE_SIZE, 18, 18, 17, 0},
      {"D64: tracks 17 and 19 beside it", IMAGE_SIZE, 17, 19, 3, 6},
      {"D64: every count at its largest", IMAGE_SIZE, 1, 35, 255, 34 * 255},
      {"D71: only the first side", D71_SIZE, 1, 35, 2, 34 * 2},
      {"D71: only the second side", D71_SIZE, 36, 70, 3, 35 * 3},
      {"D71: only track 70", D71_SIZE, 70, 70, 17, 17},
      {"D71: both sides", D71_SIZE, 1, 70, 1, 69},
      {"D81: only track 1", D81_SIZE, 1, 1, 40, 40},
      {"D81: the directory track", D81_SIZE, 40, 40, 36, 0},
      {"D81: tracks 39 to 41", D81_SIZE, 39, 41, 40, 80},
      {"D81: only track 80", D81_SIZE, 80, 80, 7, 7},
      {"D81: every track", D81_SIZE, 1, 80, 40, 79 * 40},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // Every other byte of the maps says every sector is free, and the D64
    // header's bytes 0x90 on hold the disk name: only the counts of the
    // format's own tracks may be summed.
    Image image(c.image_size, 0xFF);
    const std::size_t tracks = c.image_size == D81_SIZE ? 80 : c.image_size == D71_SIZE ? 70 : 35;
    for (std::size_t track = 1; track <= tracks; ++track) {
      image[count_offset(image, track)] = 0;
    }
    for (std::size_t track = c.first_track; track <= c.last_track; ++track) {
      image[count_offset(image, track)] = c.count;
    }
    EXPECT_EQ(blocks_free(image), c.expected);
  }
}

// An 8050's and 8250's map: a chain of sectors from the header's link to
// 39/1, each mapping the tracks from its byte 4 up to its byte 5, five bytes
// a track from byte 6. Every track's count is set to its own number here, so
// that a sum tells which tracks were counted.
TEST(BlocksFree, SumsTheCountsAlongTheMapChainOfAnEightyFiftyDisk) {
  // The sum of 1 to n, less 39 for the directory track.
  constexpr auto sum_to = [](std::uint32_t n) { return n * (n + 1) / 2 - (n >= 39 ? 39 : 0); };
  struct Case {
    const char* name;
    std::size_t image_size;
    // Each map sector in chain order with the tracks it maps, [first, end).
    std::vector<std::array<std::uint8_t, 4>> map;  // track, sector, first, end
    std::uint32_t expected;
  };
  const Case CASES[] = {
      {"D80", D80_SIZE, {{38, 0, 1, 51}, {38, 3, 51, 78}}, sum_to(77)},
      {"D80 with error bytes", D80_ERRORS_SIZE, {{38, 0, 1, 51}, {38, 3, 51, 78}}, sum_to(77)},
      {"D82",
       D82_SIZE,
       {{38, 0, 1, 51}, {38, 3, 51, 101}, {38, 6, 101, 151}, {38, 9, 151, 155}},
       sum_to(154)},
      // One real 8250 disk maps only the first side; it is read as it says.
      {"D82 whose map covers tracks 1 to 77",
       D82_SIZE,
       {{38, 0, 1, 51}, {38, 3, 51, 78}},
       sum_to(77)},
      {"map past the disk's last track", D80_SIZE, {{38, 0, 1, 51}, {38, 3, 51, 90}}, sum_to(77)},
      {"map sector of more tracks than it holds", D80_SIZE, {{38, 0, 1, 78}}, sum_to(50)},
      {"empty map sector", D82_SIZE, {{38, 0, 5, 5}, {38, 3, 1, 3}}, sum_to(2)},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Image image = blank_image(c.image_size);
    Link from = CBM_HEADER;
    for (const auto& [track, sector, first, end] : c.map) {
      const Link map{track, sector};
      set_link(image, from, map);
      const std::size_t at = offset_of(image.size(), map);
      image[at + 4] = first;
      image[at + 5] = end;
      for (std::size_t t = first; t < end && 6 + 5 * (t - first) < 256; ++t) {
        image[at + 6 + 5 * (t - first)] = static_cast<std::uint8_t>(t);
      }
      from = map;
    }
    set_link(image, from, CBM_DIRECTORY);
    // The directory's own sector, which is no map sector, holds counts too.
    image[offset_of(image.size(), CBM_DIRECTORY) + 4] = 1;
    image[offset_of(image.size(), CBM_DIRECTORY) + 5] = 20;
    image[offset_of(image.size(), CBM_DIRECTORY) + 6] = 100;
    EXPECT_EQ(blocks_free(image), c.expected);

    // A map that links back to its first sector counts that sector once.
    set_link(image, from, {c.map[0][0], c.map[0][1]});
    EXPECT_EQ(blocks_free(image), c.expected);
  }
}

// The listing of an 8050 or 8250 disk: its name at header byte 0x06, its id
// at 0x18, and the entries from 39/1 on.
TEST(ListDirectory, ReadsTheHeaderAndDirectoryOfAnEightyFiftyDisk) {
  for (const std::size_t size : {D80_SIZE, D82_ERRORS_SIZE}) {
    SCOPED_TRACE(size);
    Image image = blank_image(size);
    lay_chain(image, {CBM_DIRECTORY, {39, 4}});
    const std::size_t header = offset_of(size, CBM_HEADER);
    put_text(image, header + 0x06, "PROGRAMS\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0");
    put_text(image, header + 0x18,
             "P2\xA0"
             "2C");
    set_entry(image, CBM_DIRECTORY, 0, PRG, "?ONE");
    set_entry(image, {39, 4}, 3, SEQ, "TWO");
    const ListingResult result = list_directory(image);
    ASSERT_TRUE(result.listing);
    EXPECT_EQ(std::string(result.listing->disk_name.begin(), result.listing->disk_name.end()),
              "PROGRAMS\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0");
    EXPECT_EQ(std::string(result.listing->disk_id.begin(), result.listing->disk_id.end()),
              "P2\xA0"
              "2C");
    ASSERT_EQ(result.listing->files.size(), 2U);
    EXPECT_EQ(result.listing->files[0].name[0], '?');
    EXPECT_EQ(result.listing->files[1].type, SEQ);
  }
}

// An X64 file is listed as the D64 after its 64-byte header, and its
// directory pass changes the same bytes 64 further on.
TEST(ListDirectory, ReadsAnX64PastItsHeader) {
  const Image d64 = demo_image();
  Image x64(64 + d64.size());
  put_text(x64, 0, "\x43\x15\x41\x64\x01\x02\x01\x23");
  std::copy(d64.begin(), d64.end(), x64.begin() + 64);
  const ListingResult bare = list_directory(d64);
  const ListingResult wrapped = list_directory(x64);
  ASSERT_TRUE(bare.listing);
  ASSERT_TRUE(wrapped.listing);
  EXPECT_EQ(wrapped.listing->disk_name, bare.listing->disk_name);
  EXPECT_EQ(wrapped.listing->disk_id, bare.listing->disk_id);
  EXPECT_EQ(wrapped.listing->blocks_free, 655U);
  ASSERT_EQ(wrapped.listing->files.size(), bare.listing->files.size());
  for (std::size_t i = 0; i < bare.listing->files.size(); ++i) {
    EXPECT_EQ(wrapped.listing->files[i].name, bare.listing->files[i].name);
    EXPECT_EQ(read_file_chain(x64, wrapped.listing->files[i].start).bytes,
              read_file_chain(d64, bare.listing->files[i].start).bytes);
  }

  Image converted = d64;
  const DirectoryPass pass = update_directory(converted, false, true);
  const DirectoryPass wrapped_pass = update_directory(x64, false, true);
  EXPECT_EQ(wrapped_pass.entries_in_use, pass.entries_in_use);
  ASSERT_EQ(wrapped_pass.changes.size(), pass.changes.size());
  for (std::size_t i = 0; i < pass.changes.size(); ++i) {
    EXPECT_EQ(wrapped_pass.changes[i].offset, pass.changes[i].offset + 64);
  }
  EXPECT_TRUE(std::equal(converted.begin(), converted.end(), x64.begin() + 64));
}

TEST(BlocksFree, GivesTheFreshlyFormattedDisksCount) {
  Image image = blank_image();
  for (std::uint8_t track = 1; track <= 35; ++track) {
    image[count_offset(image, track)] = sectors_on_track(track);
  }
  // The header and the first directory sector are in use.
  image[count_offset(image, 18)] = 17;
  EXPECT_EQ(blocks_free(image), 664U);
}

TEST(FileTypeText, NamesTheTypeAndItsFlags) {
  struct Case {
    std::uint8_t type;
    const char* text;
  };
  // Bits 3 to 5 name nothing in the listing. The escaped "?" keeps "??<"
  // from being read as a trigraph.
  constexpr Case CASES[] = {
      {0x80, "DEL"},    {0x81, "SEQ"},  {0x82, "PRG"},  {0x83, "USR"},   {0x84, "REL"},
      {0x85, "???"},    {0x86, "???"},  {0x87, "???"},  {0x02, "*PRG"},  {0x00, "*DEL"},
      {0x01, "*SEQ"},   {0xC2, "PRG<"}, {0xC1, "SEQ<"}, {0x42, "*PRG<"}, {0xFF, "??\?<"},
      {0x7F, "*??\?<"}, {0x8A, "PRG"},  {0xA2, "PRG"},  {0xB9, "SEQ"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "type " << +c.type);
    EXPECT_EQ(file_type_text(c.type), c.text);
  }
  // In a CMD native partition type 6 is a subdirectory, with the same flags;
  // every other type reads as anywhere else.
  constexpr Case NATIVE[] = {
      {0x86, "DIR"}, {0x06, "*DIR"}, {0xC6, "DIR<"}, {0x46, "*DIR<"}, {0x82, "PRG"}, {0x87, "???"},
  };
  for (const Case& c : NATIVE) {
    SCOPED_TRACE(testing::Message() << "native type " << +c.type);
    EXPECT_EQ(file_type_text(c.type, true), c.text);
  }
}

}  // namespace
