// SPDX-License-Identifier: MIT
#include "disk_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "conversion.hpp"
#include "image_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace d64marker;
using namespace image_builder;

// Runs the pass and checks that the changes it reports are exactly the bytes
// it changed, in order, each with its new value.
DirectoryPass run_pass(Image& image, bool to_koala, bool to_std) {
  // The pass edits the image in place, so the bytes to compare with must be copied first.
  const Image before = image;
  DirectoryPass pass = update_directory(image, to_koala, to_std);
  std::vector<std::size_t> changed;
  for (std::size_t offset = 0; offset < image.size(); ++offset) {
    if (image[offset] != before[offset]) {
      changed.push_back(offset);
    }
  }
  std::vector<std::size_t> reported;
  for (const MarkerChange& change : pass.changes) {
    reported.push_back(change.offset);
    // The reported byte is the value after the change, so it is compared with the image as the
    // pass left it.
    EXPECT_EQ(change.byte, image[change.offset]);
  }
  // A chain may link back to a lower track, so the reported offsets need not ascend, while the
  // scan above yields them ascending. Sorting keeps duplicates, so an offset reported twice still
  // fails the comparison.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, changed);
  return pass;
}

// Offsets are checked on both sides of each change in sectors per track. Tracks 1 to 17 hold 21
// sectors, so 18/0 lies at 17 * 21 * 256 = 91,392; tracks 18 to 24 hold 19, 25 to 30 hold 18, and
// those from 31 on hold 17.
TEST(SectorOffset, FollowsTheZonesOfTheTrackTable) {
  struct Case {
    std::uint8_t track, sector;
    std::int32_t offset;
  };
  // The sector is not limited to the track's count: 18/19 gives 91,392 + 19 * 256 = 96,256, the
  // same offset as 19/0. Tracks 36 to 40 go on with 17 sectors each, past the end of a 35-track
  // image.
  constexpr Case CASES[] = {
      {1, 0, 0},        {1, 20, 5'120},    {2, 0, 5'376},    {17, 0, 86'016},  {18, 0, 91'392},
      {18, 1, 91'648},  {18, 19, 96'256},  {19, 0, 96'256},  {25, 0, 125'440}, {31, 0, 153'088},
      {35, 0, 170'496}, {35, 16, 174'592}, {36, 0, 174'848}, {40, 0, 192'256}, {40, 255, 257'536},
  };
  for (const Case& c : CASES) {
    // The unary plus promotes the 8-bit values to int; without it they would be streamed as
    // characters.
    SCOPED_TRACE(testing::Message() << "track " << +c.track << " sector " << +c.sector);
    EXPECT_EQ(sector_offset(c.track, c.sector), c.offset);
  }
  // The last sector of track 35 must end exactly where the image does: 174,592 + 256 = 174,848.
  EXPECT_EQ(sector_offset(35, 16) + static_cast<std::int32_t>(SECTOR_SIZE),
            static_cast<std::int32_t>(IMAGE_SIZE));
}

TEST(UpdateEntry, TogglesOnlyTheFirstNameByteInTheChosenDirections) {
  struct Case {
    std::uint8_t marker;
    bool to_koala, to_std;
    std::uint8_t expected;
  };
  // With both directions on, each marker turns into the other. With one on, a name that already
  // has the target marker keeps it, so 0x81 stays 0x81 when only koala is chosen. A byte that is
  // neither marker is left alone in each case.
  constexpr Case CASES[] = {
      {0x3F, true, true, 0x81},  {0x81, true, true, 0x3F},  {0x3F, true, false, 0x81},
      {0x81, true, false, 0x81}, {0x3F, false, true, 0x3F}, {0x81, false, true, 0x3F},
      {0x41, true, true, 0x41},  {0xA0, true, true, 0xA0},  {0x00, true, true, 0x00},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message()
                 << "marker " << +c.marker << " koala " << c.to_koala << " std " << c.to_std);
    // Both markers everywhere else in the entry: none of them may move.
    std::array<std::uint8_t, ENTRY_SIZE> entry{};
    for (std::size_t i = 0; i < entry.size(); ++i) {
      entry[i] = i % 2 == 0 ? 0x3F : 0x81;
    }
    // The name starts at byte 5 of an entry, after two link bytes, the type and the two bytes of
    // the start track and sector.
    entry[5] = c.marker;
    // Copied after the marker is set, so the comparison covers the whole entry and differs from
    // the input in byte 5 at most.
    std::array<std::uint8_t, ENTRY_SIZE> expected = entry;
    expected[5] = c.expected;
    update_entry(entry, direction_of(c.to_koala, c.to_std));
    EXPECT_EQ(entry, expected);
  }
}

// A directory of three sectors on two tracks, with 8, 8 and 3 entries in
// use, empty slots holding marker names, a marker inside a name, and entries
// in the first slot of each sector.
class MarkerPass : public testing::Test {
 protected:
  struct Entry {
    Link sector;
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
    // The first name byte after a pass in both directions, to koala, to std.
    std::uint8_t both, koala, std;
  };

  // The chain order is also the order on the disk here; C lies on another track than A and B, so
  // the pass has to follow the link instead of staying on track 18.
  static constexpr Link A{18, 1}, B{18, 10}, C{19, 2};
  // What counts as in use is a nonzero type: the unclosed file of type 0x01 is toggled, while the
  // two of type 0 keep their markers in all three columns. In "?A?B" and " ?" the later question
  // marks must survive, since only the first name byte is a marker.
  static constexpr Entry ENTRIES[] = {
      {A, 0, PRG, "?PIC ONE", 0x81, 0x81, 0x3F},
      {A, 1, PRG, "\x81PIC TWO", 0x3F, 0x81, 0x3F},
      {A, 2, SEQ, "NOTES", 'N', 'N', 'N'},
      {A, 3, PRG, "?A?B", 0x81, 0x81, 0x3F},
      {A, 4, 0x01, "\x81Z\x81", 0x3F, 0x81, 0x3F},
      {A, 5, PRG, "?", 0x81, 0x81, 0x3F},
      {A, 6, PRG, "\x81", 0x3F, 0x81, 0x3F},
      {A, 7, PRG, " ?", ' ', ' ', ' '},
      {B, 0, PRG, "\x81PIC", 0x3F, 0x81, 0x3F},
      {B, 1, PRG, "?PIC", 0x81, 0x81, 0x3F},
      {B, 2, PRG, "?PIC", 0x81, 0x81, 0x3F},
      {B, 3, PRG, "\x81PIC", 0x3F, 0x81, 0x3F},
      {B, 4, PRG, "GAME", 'G', 'G', 'G'},
      {B, 5, PRG, "\x81PIC", 0x3F, 0x81, 0x3F},
      {B, 6, PRG, "?PIC", 0x81, 0x81, 0x3F},
      {B, 7, PRG, "?PIC", 0x81, 0x81, 0x3F},
      {C, 0, PRG, "?LAST", 0x81, 0x81, 0x3F},
      {C, 1, 0, "?SCRATCHED", 0x3F, 0x3F, 0x3F},
      {C, 2, 0, "\x81SCRATCHED", 0x81, 0x81, 0x81},
      {C, 3, PRG, "\x81LAST", 0x3F, 0x81, 0x3F},
      {C, 5, PRG, "Z", 'Z', 'Z', 'Z'},
  };
  // The table has 21 rows, and the two of type 0 do not count. Files whose names hold no marker do
  // count, so this is not the number of changes.
  static constexpr std::size_t IN_USE = 19;

  void SetUp() override {
    lay_chain(image, {A, B, C});
    for (const Entry& e : ENTRIES) {
      set_entry(image, e.sector, e.slot, e.type, e.name);
    }
    // Taken once the chain and entries are in place: the tests reset the image from this copy, and
    // expected() builds on it.
    original = image;
  }

  // Builds the whole image a pass should leave, with pick choosing the column for the directions
  // under test. Only the marker bytes are written over the original, so comparing full images also
  // catches a stray change anywhere else.
  template <typename Pick>
  Image expected(Pick pick) const {
    Image result = original;
    for (const Entry& e : ENTRIES) {
      result[marker_offset(e.sector, e.slot)] = pick(e);
    }
    return result;
  }

  Image image = blank_image();
  Image original;
};

// Swapping is its own inverse: 0x3F becomes 0x81 in the first pass and 0x3F again in the second.
// The count of entries in use must not depend on which markers they hold.
TEST_F(MarkerPass, SwapsBothWaysAndASecondPassRestoresEveryByte) {
  const DirectoryPass first = run_pass(image, true, true);
  EXPECT_FALSE(first.damage);
  EXPECT_EQ(first.entries_in_use, IN_USE);
  EXPECT_EQ(image, expected([](const Entry& e) { return e.both; }));

  const DirectoryPass second = run_pass(image, true, true);
  EXPECT_EQ(second.entries_in_use, IN_USE);
  EXPECT_EQ(image, original);
}

TEST_F(MarkerPass, OneDirectionChangesOnlyThatWayAndIsStableWhenRepeated) {
  for (const bool to_koala : {true, false}) {
    SCOPED_TRACE(to_koala ? "to koala" : "to std");
    // Without this reset the second direction would start from the first one's result instead of
    // the mixed markers.
    image = original;
    const DirectoryPass first = run_pass(image, to_koala, !to_koala);
    EXPECT_EQ(first.entries_in_use, IN_USE);
    const Image once = image;
    EXPECT_EQ(once, expected([&](const Entry& e) { return to_koala ? e.koala : e.std; }));

    // The repeated pass finds no marker left to convert, yet must still count all the entries in
    // use.
    const DirectoryPass second = run_pass(image, to_koala, !to_koala);
    EXPECT_EQ(second.entries_in_use, IN_USE);
    EXPECT_EQ(image, once);
  }
}

// Each sector of the chain gets one convertible entry in slot 0, so a skipped sector shows both in
// the count and in the image. Sectors need not be on the directory track or in ascending order.
TEST(DirectoryChain, VisitsEverySectorUpToTheLinkToTrackZero) {
  struct Case {
    const char* name;
    std::vector<Link> chain;
    // Rows that leave the length out get a plain 35-track image.
    std::size_t image_size = IMAGE_SIZE;
  };
  // In the last row, 40/255 starts at 257,536 and ends at 257,792, exactly the length of the
  // image, so it is the last sector that can still be read there.
  const Case CASES[] = {
      {"no directory sector", {}},
      {"one sector", {{18, 1}}},
      {"two sectors", {{18, 1}, {18, 4}}},
      {"three sectors across tracks", {{18, 1}, {1, 0}, {35, 16}}},
      // Sector 19 of track 18 is past the track's 19 sectors; its bytes are
      // those of track 19, sector 0, and still inside the image.
      {"sector past the track's count", {{18, 19}, {24, 40}}},
      {"tracks above 35 of a longer image", {{36, 0}, {40, 255}}, 257'792},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Image image = blank_image(c.image_size);
    // Ends the chain at the header, which is what the row with no sectors relies on; the other
    // rows overwrite this link in the first turn of the loop.
    set_link(image, HEADER, Link{0, 0});
    Link from = HEADER;
    for (const Link sector : c.chain) {
      set_link(image, from, sector);
      // Each sector is closed as if it were the last, and the next turn replaces that link through
      // from. Track 0 alone ends the chain; the sector byte 0xFF is no address.
      set_link(image, sector, Link{0, 0xFF});
      set_entry(image, sector, 0, PRG, "?");
      from = sector;
    }
    Image expected = image;
    for (const Link sector : c.chain) {
      // Only the direction to koala is on, so each "?" must become this marker.
      expected[marker_offset(sector, 0)] = KOALA_MARKER;
    }

    const DirectoryPass result = run_pass(image, true, false);
    EXPECT_FALSE(result.damage);
    EXPECT_EQ(result.entries_in_use, c.chain.size());
    EXPECT_EQ(image, expected);
  }
}

// The sectors ahead of the bad link are readable and hold a convertible entry, so a pass that
// edited while still following the chain would leave a half-converted directory. Both the image
// and the reported result must show no work done.
TEST(DirectoryChain, RefusesALinkThatCannotBeFollowedAndChangesNothing) {
  for (const DamagedChain& c : damaged_chains()) {
    SCOPED_TRACE(c.name);
    Image image = damaged_image(c);
    for (const Link link : c.links) {
      // Some links of a damaged chain point outside the image and have no bytes to put an entry
      // in. The track is checked first, so that offset_of is not asked for a track the format
      // lacks.
      if (link.track >= 1 && link.track <= last_track_of(image.size()) &&
          offset_of(image.size(), link) + SECTOR_SIZE <= image.size()) {
        set_entry(image, link, 1, PRG, "?");
      }
    }
    const Image before = image;

    const DirectoryPass result = run_pass(image, true, true);
    // The next two lines dereference the damage, so the test must stop here if there is none.
    ASSERT_TRUE(result.damage);
    EXPECT_EQ(result.damage->track, c.damaged.track);
    EXPECT_EQ(result.damage->sector, c.damaged.sector);
    // Entries met before the bad link are not counted either: the count is 0, not a partial sum.
    EXPECT_EQ(result.entries_in_use, 0U);
    EXPECT_TRUE(result.changes.empty());
    EXPECT_EQ(image, before);
  }
}

// A directory of four sectors in each format and length, over the far
// tracks of the format, each sector with an entry to toggle each way, a
// scratched one that keeps its marker and one whose name begins otherwise.
TEST(EveryFormat, TogglesTheEntriesOfItsDirectoryChain) {
  struct Case {
    const char* name;
    std::size_t image_size;
    std::vector<Link> chain;
  };
  // The chains cross the places where the layout changes, such as from the first side to the
  // second at track 36 of a D71 and track 78 of a D82. Others end on the last sector of the image,
  // such as 80/39 of a D81.
  const Case CASES[] = {
      {"D64 of 40 tracks", 196'608, {{18, 1}, {18, 4}, {36, 0}, {40, 16}}},
      {"D64 of 35 tracks with error bytes", 175'531, {{18, 1}, {18, 4}, {1, 0}, {35, 16}}},
      {"D71", D71_SIZE, {{18, 1}, {36, 0}, {53, 2}, {70, 16}}},
      {"D71 with error bytes", D71_ERRORS_SIZE, {{18, 1}, {18, 4}, {35, 16}, {53, 18}}},
      {"D81", D81_SIZE, {{40, 3}, {40, 4}, {41, 0}, {80, 39}}},
      {"D81 with error bytes", D81_ERRORS_SIZE, {{40, 3}, {1, 0}, {39, 39}, {40, 5}}},
      // An 8050's and 8250's directory starts at 39/1, past the map.
      {"D80", D80_SIZE, {{39, 1}, {39, 28}, {40, 26}, {77, 22}}},
      {"D80 with error bytes", D80_ERRORS_SIZE, {{39, 1}, {1, 0}, {64, 24}, {65, 0}}},
      {"D82", D82_SIZE, {{39, 1}, {78, 28}, {117, 26}, {154, 22}}},
      {"D82 with error bytes", D82_ERRORS_SIZE, {{39, 1}, {39, 4}, {131, 24}, {154, 0}}},
  };
  struct Slot {
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
    std::uint8_t both, koala, std;
  };
  // Slots 0, 1 and 7 are in use and slots 2 and 3 are scratched, so each sector adds three to the
  // count. Slot 7 is the last in a sector, so a pass that stops early falls short.
  constexpr Slot SLOTS[] = {
      {0, PRG, "?PIC", 0x81, 0x81, 0x3F},     {1, SEQ, "\x81PIC", 0x3F, 0x81, 0x3F},
      {2, 0, "?SCRATCHED", 0x3F, 0x3F, 0x3F}, {3, 0, "\x81GONE", 0x81, 0x81, 0x81},
      {7, PRG, "NAME", 'N', 'N', 'N'},
  };
  for (const Case& c : CASES) {
    Image image = blank_image(c.image_size);
    lay_chain(image, c.chain);
    for (const Link sector : c.chain) {
      for (const Slot& s : SLOTS) {
        set_entry(image, sector, s.slot, s.type, s.name);
      }
    }
    // Markers outside the chain and in the header stay as they are.
    set_entry(image, Link{c.chain.front().track, 10}, 1, PRG, "?PIC");
    image[offset_of(c.image_size, header_of(c.image_size)) + 0x90] = 0x3F;
    // So do the allocation map's bytes of an 8050 or 8250 where an entry's
    // type and marker would be, though the header links to the map.
    if (is_cbm(c.image_size)) {
      // Eight slots of 32 bytes cover the 256-byte sector. Only bytes 2 and 5 of each slot are
      // written, so the link in bytes 0 and 1 of the map sector survives and the map can still be
      // followed to the directory.
      for (const Link map : CBM_MAP) {
        for (std::size_t slot = 0; slot < 8; ++slot) {
          const std::size_t entry = offset_of(c.image_size, map) + slot * ENTRY_SIZE;
          image[entry + 2] = PRG;
          image[entry + 5] = slot % 2 == 0 ? 0x3F : 0x81;
        }
      }
    }
    const Image original = image;

    // The first element spells out std::tuple because the list's element type is deduced from it;
    // the bare braces after it are then converted to that type.
    for (const auto& [to_koala, to_std, label] :
         {std::tuple{true, true, "both"}, {true, false, "koala"}, {false, true, "std"}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + label);
      image = original;
      Image expected = original;
      for (const Link sector : c.chain) {
        for (const Slot& s : SLOTS) {
          // The overload taking the image is needed because a sector's offset depends on the
          // format. Both directions are tested first, since to_koala is also true in that case and
          // would pick the wrong column.
          expected[marker_offset(image, sector, s.slot)] = to_koala && to_std ? s.both
                                                           : to_koala         ? s.koala
                                                                              : s.std;
        }
      }
      const DirectoryPass result = run_pass(image, to_koala, to_std);
      EXPECT_FALSE(result.damage);
      // Three entries in use in each of four sectors make 12, whichever direction is chosen and
      // however many bytes change.
      EXPECT_EQ(result.entries_in_use, 3 * c.chain.size());
      EXPECT_EQ(image, expected);
    }
  }
}

// The rules in their order: a disk file's own signature at any length; a
// native partition's header at 1/1 of a DNP length; the lengths; then the
// first bytes of files that are no disk, at a length no image has.
TEST(IdentifySource, TellsTheFormatByLengthAndOtherFilesByTheirFirstBytes) {
  // A native partition's header at 1/1, and a D64's DOS version at 18/0.
  enum Headers { NONE, DNP_HEADER, BOTH_HEADERS };
  struct Case {
    const char* name;
    std::size_t size;
    std::string_view start;
    SourceKind kind;
    Headers headers = NONE;
  };
  constexpr std::size_t TRACK = 65'536;
  const Case CASES[] = {
      {"D64", 174'848, "", SourceKind::D64},
      {"D64 with error bytes", 175'531, "", SourceKind::D64},
      {"D64 of 40 tracks", 196'608, "", SourceKind::D64},
      {"D64 of 40 tracks with error bytes", 197'376, "", SourceKind::D64},
      {"D64 of 42 tracks", 205'312, "", SourceKind::D64},
      {"D64 of 42 tracks with error bytes", 206'114, "", SourceKind::D64},
      {"D64 of an odd length", 180'000, "", SourceKind::D64},
      {"D71", 349'696, "", SourceKind::D71},
      {"D71 with error bytes", 351'062, "", SourceKind::D71},
      {"D81", 819'200, "", SourceKind::D81},
      {"D81 with error bytes", 822'400, "", SourceKind::D81},
      {"D80", 533'248, "", SourceKind::D80},
      {"D80 with error bytes", 535'331, "", SourceKind::D80},
      {"D82", 1'066'496, "", SourceKind::D82},
      {"D82 with error bytes", 1'070'662, "", SourceKind::D82},
      {"X64", 64 + 174'848, "\x43\x15\x41\x64\x01\x02\x01\x23", SourceKind::X64},
      {"X64 of 40 tracks with error bytes, drive 0", 64 + 197'376,
       std::string_view("\x43\x15\x41\x64\x01\x00\x00\x28", 8), SourceKind::X64},
      {"X64 of a later version", 64 + 174'848, "\x43\x15\x41\x64\x02\x00\x01\x23",
       SourceKind::X64_OTHER},
      {"X64 of another drive", 64 + 174'848, "\x43\x15\x41\x64\x01\x02\x02\x23",
       SourceKind::X64_OTHER},
      {"X64 too short for its D64", 64 + 174'847, "\x43\x15\x41\x64\x01\x02\x01\x23",
       SourceKind::TOO_SHORT},
      // An X64's signature comes before the lengths: at a D64's length it is an
      // X64 too short for its D64, at a 40-track D64's one whose D64 is 35
      // tracks and more.
      {"X64 signature at a D64's length", 174'848, "\x43\x15\x41\x64\x01\x02\x01",
       SourceKind::TOO_SHORT},
      {"X64 signature at a 40-track D64's length", 196'608, "\x43\x15\x41\x64\x01\x02\x01",
       SourceKind::X64},
      {"NIB", 336'128, "MNIB-1541-RAW", SourceKind::NIB},
      {"P64", 100'000, "P64-1541", SourceKind::P64},
      {"NIB at a D80's length", 533'248, "MNIB-1541-RAW", SourceKind::NIB},
      {"D1M", 829'440, "", SourceKind::D1M},
      {"D1M with error bytes", 832'680, "", SourceKind::D1M},
      {"D2M", 1'658'880, "", SourceKind::D2M},
      {"D2M with error bytes", 1'665'360, "", SourceKind::D2M},
      {"D4M", 3'317'760, "", SourceKind::D4M},
      {"D4M with error bytes", 3'330'720, "", SourceKind::D4M},
      {"G64 at a D4M's length", 3'317'760, "GCR-1541", SourceKind::G64},
      {"DNP of 1 track", TRACK, "", SourceKind::DNP, DNP_HEADER},
      {"DNP of 2 tracks", 2 * TRACK, "", SourceKind::DNP, DNP_HEADER},
      {"DNP of 3 tracks, a 40-track D64's length", 3 * TRACK, "", SourceKind::DNP, DNP_HEADER},
      {"40-track D64 whose 1/1 looks like a DNP's header", 3 * TRACK, "", SourceKind::D64,
       BOTH_HEADERS},
      {"DNP of 25 tracks", 25 * TRACK, "", SourceKind::DNP, DNP_HEADER},
      {"DNP of 255 tracks", 255 * TRACK, "", SourceKind::DNP, BOTH_HEADERS},
      {"DNP length without the header", 25 * TRACK, "", SourceKind::D64},
      {"DNP length of 2 tracks without the header", 2 * TRACK, "", SourceKind::TOO_SHORT},
      {"DNP header on 256 tracks", 256 * TRACK, "", SourceKind::D64, DNP_HEADER},
      {"DNP header on a part of a track", 3 * TRACK + SECTOR_SIZE, "", SourceKind::D64, DNP_HEADER},
      {"DNP header before a zip's signature", 2 * TRACK, "PK\x03\x04", SourceKind::DNP, DNP_HEADER},
      {"DNP header after a G64's signature", 2 * TRACK, "GCR-1541", SourceKind::G64, DNP_HEADER},
      {"too short", 174'847, "", SourceKind::TOO_SHORT},
      {"empty", 0, "", SourceKind::TOO_SHORT},
      // A D64's first sector may hold anything, even another file's start.
      {"D64 whose first sector looks like a zip", 174'848, "PK\x03\x04", SourceKind::D64},
      {"D81 whose first sector looks like gzip", 819'200, "\x1F\x8B", SourceKind::D81},
      {"G64", 333'744, "GCR-1541", SourceKind::G64},
      {"G71", 700'000, "GCR-1571", SourceKind::G71},
      {"zip", 30'000, "PK\x03\x04", SourceKind::ZIP},
      {"zip longer than a D64", 200'000, "PK\x03\x04", SourceKind::ZIP},
      {"gzip", 273, "\x1F\x8B", SourceKind::GZIP},
      {"T64", 40'000, "C64 tape image file", SourceKind::T64},
      {"T64 of an older writer", 40'000, "C64S tape", SourceKind::T64},
      {"P00", 1'000, std::string_view("C64File\0", 8), SourceKind::PC64},
      {"C64File without its zero byte", 1'000, "C64File!", SourceKind::TOO_SHORT},
      {"PK without the rest of a zip header", 1'000, "PK", SourceKind::TOO_SHORT},
      {"signature longer than the file", 3, "GCR-1541", SourceKind::TOO_SHORT},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Image bytes(c.size);
    std::copy_n(c.start.begin(), std::min(c.start.size(), bytes.size()), bytes.begin());
    if (c.headers != NONE) {
      bytes[0x102] = 'H';
      bytes[0x119] = '1';
      bytes[0x11A] = 'H';
    }
    if (c.headers == BOTH_HEADERS) {
      bytes[0x16502] = 'A';
    }
    EXPECT_EQ(identify_source(bytes), c.kind);
    // The page hands over only the length and the first bytes: all that
    // every rule reads, or those the signatures read, which leave a DNP a
    // file of its length without the header.
    const auto first = [&](std::size_t count) {
      return std::span(bytes).first(std::min(bytes.size(), count));
    };
    EXPECT_EQ(identify_source(first(IDENTIFY_LENGTH), c.size), c.kind);
    SourceKind short_kind = c.kind;
    if (c.kind == SourceKind::DNP) {
      Image without_header = bytes;
      without_header[0x102] = 0;
      short_kind = identify_source(without_header);
    }
    EXPECT_EQ(identify_source(first(SIGNATURE_LENGTH), c.size), short_kind);
    // At a 40-track D64's length the tie needs the byte of the D64's header.
    if (c.kind == SourceKind::DNP && c.size == 3 * TRACK) {
      EXPECT_EQ(identify_source(first(0x16502), c.size), SourceKind::D64);
    }
  }
}

// The one conversion that the program and the page run: a file of a kind
// that converts is passed, with its disk and the directory as the pass left
// it; any other, and a damaged disk, is refused by the program's text with
// nothing changed.
TEST(ConvertImage, PassesAConvertedKindAndRefusesEveryOtherUntouched) {
  struct Case {
    const char* name;
    Image image;
    SourceKind kind;
    std::string refusal;
  };
  Image d64 = blank_image();
  lay_chain(d64, {{18, 1}});
  set_entry(d64, {18, 1}, 0, PRG, "?PIC");
  // A 3-track DNP, the length of a 40-track D64, with a D64's directory at
  // 18/0 among its data, converted as a DNP whose root directory is empty.
  Image dnp = blank_image(196'608);
  std::copy_n(d64.begin(), d64.size(), dnp.begin());
  dnp[0x102] = 'H';
  dnp[0x119] = '1';
  dnp[0x11A] = 'H';
  Image loop = d64;
  set_link(loop, {18, 1}, {18, 1});
  Image g64(8, 0);
  std::ranges::copy(std::string_view("GCR-1541"), g64.begin());
  Image zip = blank_image(30'000);
  std::ranges::copy(std::string_view("PK\x03\x04"), zip.begin());
  const Case CASES[] = {
      {"D64", d64, SourceKind::D64, ""},
      {"DNP at a 40-track D64's length", dnp, SourceKind::DNP, ""},
      {"D64 whose directory loops", loop, SourceKind::D64,
       "ERROR: Directory of 'disk' is damaged at track 18, sector 1.\n"},
      {"G64 cut short in its header", g64, SourceKind::G64,
       "ERROR: File 'disk' is a damaged G64 image: the header runs past the end of the file.\n"},
      {"zip", zip, SourceKind::ZIP,
       "ERROR: File 'disk' is a zip archive, not a disk image: unpack it first.\n"},
      {"too short", blank_image(1'000), SourceKind::TOO_SHORT,
       "ERROR: File 'disk' is too short for a D64 image.\n"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Image image = c.image;
    const Conversion conversion = convert_image(image, "disk", direction_of(true, true));
    EXPECT_EQ(conversion.kind, c.kind);
    EXPECT_EQ(conversion.refusal, c.refusal);
    if (!c.refusal.empty()) {
      EXPECT_EQ(image, c.image);
      EXPECT_TRUE(conversion.pass.changes.empty());
      continue;
    }
    if (c.kind == SourceKind::DNP) {
      // Its root directory is empty: the D64's directory among its data
      // stays as it was, and no single disk of sectors holds it.
      EXPECT_FALSE(conversion.disk);
      EXPECT_EQ(conversion.pass.entries_in_use, 0U);
      EXPECT_EQ(image, c.image);
      continue;
    }
    ASSERT_TRUE(conversion.disk);
    EXPECT_EQ(conversion.disk->kind, c.kind);
    const std::size_t marker = entry_offset({18, 1}, 0, ENTRY_NAME);
    EXPECT_EQ(image[marker], KOALA_MARKER);
    EXPECT_EQ(conversion.pass.entries_in_use, 1U);
    EXPECT_EQ(conversion.pass.names, 1U);
    // The directory as the pass left it, for what reads the names again.
    ASSERT_EQ(conversion.pass.directory.size(), 1U);
    EXPECT_EQ(conversion.pass.directory[0].bytes[ENTRY_NAME], KOALA_MARKER);
  }
}

}  // namespace
