// SPDX-License-Identifier: MIT
// G64 and G71 files made by the tests' own encoder (gcr_builder.hpp) from
// sector images: converted, listed and read as the same disk as a D64 or
// D71, bit for bit; refused whole, with nothing changed, when their tables
// or their directory sectors cannot be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "directory_listing.hpp"
#include "disk_image.hpp"
#include "file_chain.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "run_program.hpp"
#include "source_kind.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace gcr = gcr_builder;
using d64marker::DirectoryPass;
using d64marker::update_directory;
using image_builder::Image;
using image_builder::Link;
using image_builder::PRG;
using image_builder::SEQ;

constexpr std::size_t D64_40_SIZE = 196'608;

// Runs the pass and checks that the changes it reports are exactly the bytes
// it changed, each with its new value.
DirectoryPass run_pass(Image& file, bool to_koala, bool to_std) {
  const Image before = file;
  DirectoryPass pass = update_directory(file, to_koala, to_std);
  std::vector<std::size_t> changed;
  for (std::size_t offset = 0; offset < file.size(); ++offset) {
    if (file[offset] != before[offset]) {
      changed.push_back(offset);
    }
  }
  std::vector<std::size_t> reported;
  for (const d64marker::MarkerChange& change : pass.changes) {
    reported.push_back(change.offset);
    EXPECT_LT(change.offset, file.size());
    if (change.offset < file.size()) {
      EXPECT_EQ(change.byte, file[change.offset]);
    }
  }
  std::ranges::sort(reported);
  EXPECT_EQ(reported, changed);
  return pass;
}

struct DirectionCase {
  bool to_koala, to_std;
  const char* label;
};
constexpr DirectionCase DIRECTIONS[] = {
    {true, true, "both ways"}, {true, false, "to koala"}, {false, true, "to std"}};

// Names in every slot of the first directory sector and two of the last:
// both markers, other first bytes, a marker later in a name, a scratched
// entry with a marker; a disk name and a file, so that the listing and a
// file chain have something to read.
Image made_disk(std::size_t size, std::initializer_list<Link> chain) {
  Image image = image_builder::blank_image(size);
  image_builder::set_disk_name(image, "GCR DISK", "GD");
  image_builder::lay_chain(image, chain);
  const Link first = *chain.begin();
  const Link last = *std::prev(chain.end());
  struct Entry {
    Link sector;
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
  };
  const Entry entries[] = {
      {first, 0, PRG, "?PIC ONE"}, {first, 1, PRG, "\x81PIC TWO"}, {first, 2, SEQ, "NOTES"},
      {first, 3, 0, "?GONE"},      {first, 4, PRG, "\xA0?"},       {first, 5, PRG, "?"},
      {first, 6, PRG, "\x81\x81"}, {first, 7, PRG, "A\x81"},       {last, 0, PRG, "\x81LAST"},
      {last, 7, SEQ, "?END"},
  };
  for (const Entry& e : entries) {
    image_builder::set_entry(image, e.sector, e.slot, e.type, e.name);
  }
  Image contents(400);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    contents[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x3F : 0x81);
  }
  image_builder::lay_file(image, {{17, 0}, {17, 1}}, contents);
  image_builder::set_start(image, first, 0, {17, 0}, 2);
  return image;
}

std::span<std::uint8_t> ring_18(Image& file) { return gcr::ring_of(file, 18); }

// The 256 bytes of a sector of a sector image.
std::span<const std::uint8_t> bytes_of(const Image& image, Link link) {
  return std::span(image).subspan(image_builder::offset_of(image.size(), link), gcr::SECTOR);
}

TEST(GcrImage, IsIdentifiedByItsSignature) {
  const Image made = made_disk(d64marker::IMAGE_SIZE, {{18, 1}});
  Image made71 = made_disk(gcr::D71_SIZE, {{18, 1}});
  EXPECT_EQ(d64marker::identify_source(gcr::make_gcr(made)), d64marker::SourceKind::G64);
  EXPECT_EQ(d64marker::identify_source(gcr::make_gcr(made71)), d64marker::SourceKind::G71);
  EXPECT_TRUE(d64marker::is_disk_image(d64marker::SourceKind::G64));
  EXPECT_TRUE(d64marker::is_disk_image(d64marker::SourceKind::G71));
}

// The G64 of a disk converted is the G64 of the same disk's D64 converted:
// only the data blocks of directory sectors whose names change differ, and
// every other bit of the file, the two bytes after each checksum among
// them, stays.
TEST(GcrImage, ConvertsAsTheSameDiskAsASectorImage) {
  struct Case {
    const char* label = nullptr;
    std::size_t size = 0;
    std::initializer_list<Link> chain;
    gcr::GcrOptions options;
  };
  const Case CASES[] = {
      {"G64, 84 entries", d64marker::IMAGE_SIZE, {{18, 1}, {18, 4}}, {}},
      {"G64, 70 entries", d64marker::IMAGE_SIZE, {{18, 1}, {18, 4}}, {.entries = 70}},
      {"G64, headers with the disk's id", d64marker::IMAGE_SIZE, {{18, 1}}, {.ids = {'G', 'D'}}},
      {"G64 of 40 tracks", D64_40_SIZE, {{18, 1}, {19, 3}, {40, 2}}, {}},
      {"G71, a directory sector on side two", gcr::D71_SIZE, {{18, 1}, {53, 3}}, {}},
  };
  for (const Case& c : CASES) {
    Image made = made_disk(c.size, c.chain);
    if (c.size == gcr::D71_SIZE) {
      // Side two's track 53 holds what looks like a directory, reached by
      // no chain: a drive reads the directory from 18/0 alone.
      image_builder::set_link(made, {53, 0}, {53, 1});
      image_builder::set_entry(made, {53, 1}, 0, PRG, "?DECOY");
      image_builder::set_entry(made, {53, 1}, 1, PRG,
                               "\x81"
                               "DECOY");
    }
    for (const DirectionCase& d : DIRECTIONS) {
      SCOPED_TRACE(std::string(c.label) + ", " + d.label);
      Image image = made;
      const DirectoryPass as_image = update_directory(image, d.to_koala, d.to_std);
      ASSERT_FALSE(as_image.damage);
      ASSERT_FALSE(as_image.changes.empty());

      Image file = gcr::make_gcr(made, c.options);
      const DirectoryPass pass = run_pass(file, d.to_koala, d.to_std);
      EXPECT_FALSE(pass.damage);
      EXPECT_EQ(pass.file_damage, "");
      EXPECT_EQ(pass.entries_in_use, as_image.entries_in_use);
      EXPECT_EQ(pass.names, as_image.changes.size());
      EXPECT_EQ(file, gcr::make_gcr(image, c.options));
      if (c.size == gcr::D71_SIZE) {
        const std::optional<Image> read = gcr::sector_image(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(image_builder::offset_of(read->size(), {53, 1}),
                  image_builder::offset_of(made.size(), {53, 1}));
        EXPECT_TRUE(std::ranges::equal(bytes_of(*read, {53, 1}), bytes_of(made, {53, 1})));
      }
    }
  }
}

// Track 18 turned so that a block or the sync before it lies across the
// ring's end, the syncs no longer on byte boundaries: the names still
// change, and no bit outside the 256 bytes and checksum of 18/1's data
// block does.
TEST(GcrImage, ConvertsABlockLyingAcrossTheEndOfItsRing) {
  const Image made = made_disk(d64marker::IMAGE_SIZE, {{18, 1}});
  const std::size_t ring_bits = gcr::zone_of(18).ring * 8;
  const std::size_t data = gcr::data_bit(1);
  const std::size_t header = (gcr::SECTOR_SPAN + gcr::SYNC) * 8;
  const std::size_t sync = data - gcr::SYNC * 8;
  struct Case {
    const char* label;
    // The bit the part is turned to, three past a byte boundary.
    std::size_t part, to;
  };
  const Case CASES[] = {
      {"data block", data, ring_bits - 997},
      {"header block", header, ring_bits - 37},
      {"sync before the data block", sync, ring_bits - 21},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.label);
    const gcr::GcrOptions options{.rotated_track = 18, .rotation = c.to - c.part};
    ASSERT_EQ(options.rotation % 8, 3U);
    Image file = gcr::make_gcr(made, options);
    const std::size_t start = (data + options.rotation) % ring_bits;
    const std::vector<gcr::FoundSector> copies = gcr::copies_of(ring_18(file), {18, 1});
    ASSERT_EQ(copies.size(), 1U);
    ASSERT_EQ(copies[0].data, start);

    const Image before = file;
    Image image = made;
    const DirectoryPass as_image = update_directory(image, true, true);
    const DirectoryPass pass = run_pass(file, true, true);
    EXPECT_FALSE(pass.damage);
    EXPECT_EQ(pass.names, as_image.changes.size());
    EXPECT_EQ(file, gcr::make_gcr(image, options));

    const std::span<const std::uint8_t> old_ring = gcr::ring_of(before, 18);
    const std::span<const std::uint8_t> new_ring = ring_18(file);
    std::size_t outside = 0;
    for (std::size_t bit = 0; bit < ring_bits; ++bit) {
      const std::size_t into = (bit + ring_bits - start) % ring_bits;
      if (gcr::bit_of(old_ring, bit) != gcr::bit_of(new_ring, bit) &&
          (into < gcr::DATA_BITS_FROM || into >= gcr::DATA_BITS_TO)) {
        ++outside;
      }
    }
    EXPECT_EQ(outside, 0U);
    const auto ring_begin = static_cast<std::size_t>(new_ring.data() - file.data());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(ring_begin),
                           before.begin()));
    EXPECT_TRUE(std::equal(
        file.begin() + static_cast<std::ptrdiff_t>(ring_begin + ring_bits / 8), file.end(),
        before.begin() + static_cast<std::ptrdiff_t>(ring_begin + ring_bits / 8)));
  }
}

// A second copy of a sector laid in the room of 18/18, which no chain
// reaches: with the same bytes every copy is rewritten.
TEST(GcrImage, RewritesEveryCopyOfADirectorySector) {
  const Image made = made_disk(d64marker::IMAGE_SIZE, {{18, 1}, {18, 4}});
  const gcr::GcrOptions defaults;
  const gcr::Ids ids = defaults.ids;
  for (const Link copied : {Link{18, 1}, Link{18, 4}, Link{18, 0}}) {
    SCOPED_TRACE(testing::Message() << "a copy of 18/" << +copied.sector);
    Image file = gcr::make_gcr(made);
    gcr::lay_sector(ring_18(file), 18, copied, bytes_of(made, copied), ids);
    Image image = made;
    const DirectoryPass as_image = update_directory(image, true, true);
    Image expected = gcr::make_gcr(image);
    gcr::lay_sector(ring_18(expected), 18, copied, bytes_of(image, copied), ids);

    const DirectoryPass pass = run_pass(file, true, true);
    EXPECT_FALSE(pass.damage);
    EXPECT_EQ(pass.names, as_image.changes.size());
    EXPECT_EQ(file, expected);
    EXPECT_EQ(gcr::copies_of(ring_18(file), copied).size(), 2U);
  }
}

// A way to damage a G64 or G71 made of the disk, and what the refusal
// names: the directory sector, or none for a file whose tables cannot be
// read.
struct Damage {
  const char* label = nullptr;
  bool g71 = false;
  void (*damage)(Image& file) = nullptr;
  std::optional<Link> sector;
};

// The place of a track's length bytes in the file and the cell of its
// offset in the table.
std::size_t offset_cell(const Image& file, unsigned track) {
  return gcr::HEADER_SIZE + 4 * gcr::entry_of(gcr::is_g71(file), track);
}
std::size_t track_start(const Image& file, unsigned track) {
  return gcr::read_le(file, offset_cell(file, track), 4);
}
std::size_t tables_end(const Image& file) { return gcr::HEADER_SIZE + 8 * std::size_t{file[9]}; }

void lose_sector(Image& file, std::size_t place) {
  std::fill_n(ring_18(file).begin() + static_cast<std::ptrdiff_t>(place * gcr::SECTOR_SPAN),
              gcr::SECTOR_SPAN, gcr::GAP_BYTE);
}

// A copy of 18/1 or 18/0 in the room of 18/18 whose bytes differ from the
// first in one byte of the last slot.
void lay_differing_copy(Image& file, Link link) {
  const gcr::FoundSector first = gcr::copies_of(ring_18(file), link).at(0);
  Image bytes = *gcr::sector_bytes(first);
  bytes[0xF0] ^= 0x01;
  gcr::lay_sector(ring_18(file), 18, link, bytes, gcr::GcrOptions{}.ids);
}

constexpr Damage DAMAGES[] = {
    {"tables past the end of the file", false,
     [](Image& file) { file.resize(tables_end(file) - 1); }, std::nullopt},
    {"G71 tables past the end of the file", true,
     [](Image& file) { file.resize(tables_end(file) - 1); }, std::nullopt},
    {"a track's offset past the end", false,
     [](Image& file) { gcr::write_le(file, offset_cell(file, 35), 4, file.size()); }, std::nullopt},
    {"a half track's offset past the end", false,
     [](Image& file) { gcr::write_le(file, offset_cell(file, 1) + 4, 4, file.size() + 100); },
     std::nullopt},
    {"the last track's length one past the end", false,
     [](Image& file) { gcr::write_le(file, track_start(file, 35), 2, gcr::zone_of(35).ring + 1); },
     std::nullopt},
    {"a track longer than the largest size", false,
     [](Image& file) { gcr::write_le(file, gcr::LARGEST_SIZE_BYTE, 2, gcr::zone_of(1).ring - 1); },
     std::nullopt},
    {"a track one byte into the next", false,
     [](Image& file) { gcr::write_le(file, track_start(file, 1), 2, gcr::zone_of(1).ring + 1); },
     std::nullopt},
    {"G71: track 35 one byte into track 36", true,
     [](Image& file) { gcr::write_le(file, track_start(file, 35), 2, gcr::zone_of(35).ring + 1); },
     std::nullopt},
    {"a track over the last byte of the tables", false,
     [](Image& file) { gcr::write_le(file, offset_cell(file, 1), 4, tables_end(file) - 1); },
     std::nullopt},
    {"a track over the header", false,
     [](Image& file) { gcr::write_le(file, offset_cell(file, 1), 4, gcr::LARGEST_SIZE_BYTE); },
     std::nullopt},
    {"18/0 missing", false, [](Image& file) { lose_sector(file, 0); }, Link{18, 0}},
    {"18/1 missing", false, [](Image& file) { lose_sector(file, 1); }, Link{18, 1}},
    {"18/1's header naming track 19", false,
     [](Image& file) {
       gcr::lay_sector(ring_18(file), 1, {19, 1}, Image(gcr::SECTOR, 0), gcr::GcrOptions{}.ids);
     },
     Link{18, 1}},
    {"G71: 53/3 missing on side two", true,
     [](Image& file) {
       std::ranges::fill(gcr::ring_of(file, 53).subspan(3 * gcr::SECTOR_SPAN, gcr::SECTOR_SPAN),
                         gcr::GAP_BYTE);
     },
     Link{53, 3}},
    {"18/4's data block with a code that is no GCR", false,
     [](Image& file) {
       const std::size_t code = gcr::data_bit(4) + std::size_t{5} * 101;
       for (std::size_t bit = code; bit < code + 5; ++bit) {
         gcr::put_bit(ring_18(file), bit, false);
       }
     },
     Link{18, 4}},
    {"18/4's data block not opened by 0x07", false,
     [](Image& file) {
       const gcr::FoundSector sector = gcr::copies_of(ring_18(file), {18, 4}).at(0);
       Image block = *sector.block;
       block[0] = 0x06;
       gcr::write_block(ring_18(file), sector.data, block);
     },
     Link{18, 4}},
    {"18/4's checksum wrong", false,
     [](Image& file) {
       const gcr::FoundSector sector = gcr::copies_of(ring_18(file), {18, 4}).at(0);
       Image block = *sector.block;
       block[1 + 0x25] ^= 0x40;
       gcr::write_block(ring_18(file), sector.data, block);
     },
     Link{18, 4}},
    {"two copies of 18/1 that differ", false,
     [](Image& file) {
       lay_differing_copy(file, {18, 1});
     },
     Link{18, 1}},
    {"two copies of 18/0 that differ", false,
     [](Image& file) {
       lay_differing_copy(file, {18, 0});
     },
     Link{18, 0}},
};

Image damaged_file(const Damage& d) {
  Image file = d.g71 ? gcr::make_gcr(made_disk(gcr::D71_SIZE, {{18, 1}, {53, 3}}))
                     : gcr::make_gcr(made_disk(d64marker::IMAGE_SIZE, {{18, 1}, {18, 4}}));
  d.damage(file);
  return file;
}

TEST(GcrImage, RefusesADamagedFileOrDirectoryAndChangesNothing) {
  for (const Damage& d : DAMAGES) {
    SCOPED_TRACE(d.label);
    Image file = damaged_file(d);
    const Image before = file;
    const DirectoryPass pass = run_pass(file, true, true);
    EXPECT_TRUE(pass.changes.empty());
    EXPECT_EQ(pass.names, 0U);
    EXPECT_EQ(file, before);
    if (d.sector) {
      EXPECT_EQ(pass.file_damage, "");
      ASSERT_TRUE(pass.damage);
      EXPECT_EQ(pass.damage->track, d.sector->track);
      EXPECT_EQ(pass.damage->sector, d.sector->sector);
    } else {
      EXPECT_NE(pass.file_damage, "");
      EXPECT_FALSE(pass.damage);
    }
  }
}

testing::AssertionResult same_listing(const d64marker::ListingResult& got,
                                      const d64marker::ListingResult& expected) {
  if (!got.listing || !expected.listing) {
    return got.listing || expected.listing ? testing::AssertionFailure() << "one listing missing"
                                           : testing::AssertionSuccess();
  }
  const d64marker::DirectoryListing& a = *got.listing;
  const d64marker::DirectoryListing& b = *expected.listing;
  if (a.disk_name != b.disk_name || a.disk_id != b.disk_id || a.blocks_free != b.blocks_free ||
      a.files.size() != b.files.size()) {
    return testing::AssertionFailure() << "the disk name, id, blocks free or file count differ";
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const d64marker::ListedFile& f = a.files[i];
    const d64marker::ListedFile& g = b.files[i];
    if (f.blocks != g.blocks || f.name != g.name || f.type != g.type ||
        f.start.track != g.start.track || f.start.sector != g.start.sector) {
      return testing::AssertionFailure() << "file " << i << " differs";
    }
  }
  return testing::AssertionSuccess();
}

TEST(GcrImage, ListsAndReadsFilesAsTheSameDiskAsASectorImage) {
  for (const std::size_t size : {d64marker::IMAGE_SIZE, gcr::D71_SIZE}) {
    SCOPED_TRACE(testing::Message() << "a disk of " << size << " bytes");
    const Image made = made_disk(size, {{18, 1}, {18, 4}});
    Image file = gcr::make_gcr(made);
    const d64marker::ListingResult listing = d64marker::list_directory(file);
    EXPECT_TRUE(same_listing(listing, d64marker::list_directory(made)));
    ASSERT_TRUE(listing.listing);
    EXPECT_EQ(listing.listing->files.size(), 9U);
    const d64marker::FileContents contents = d64marker::read_file_chain(file, {17, 0});
    const d64marker::FileContents expected = d64marker::read_file_chain(made, {17, 0});
    EXPECT_FALSE(contents.damage);
    EXPECT_EQ(contents.bytes.size(), 400U);
    EXPECT_EQ(contents.bytes, expected.bytes);

    // The file's second sector with a wrong checksum: the file cannot be
    // read, the directory still can.
    const gcr::FoundSector second = gcr::copies_of(gcr::ring_of(file, 17), {17, 1}).at(0);
    Image block = *second.block;
    block[1 + 100] ^= 0x01;
    gcr::write_block(gcr::ring_of(file, 17), second.data, block);
    const d64marker::FileContents broken = d64marker::read_file_chain(file, {17, 0});
    EXPECT_TRUE(broken.bytes.empty());
    ASSERT_TRUE(broken.damage);
    EXPECT_EQ(broken.damage->track, 17);
    EXPECT_EQ(broken.damage->sector, 1);
    EXPECT_TRUE(same_listing(d64marker::list_directory(file), d64marker::list_directory(made)));
    const DirectoryPass pass = run_pass(file, true, true);
    EXPECT_FALSE(pass.damage);
    EXPECT_EQ(pass.file_damage, "");
    EXPECT_GT(pass.names, 0U);
  }
}

// The built program on G64 and G71 files: the progress line and status of
// the same disk as a D64 or D71, the destination as the pass makes it, and
// each refusal with its message, status 4 and nothing written.
class GcrEndToEnd : public testing::Test {
 protected:
  void SetUp() override { work = test_support::make_temporary_folder(); }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(work, error);
  }
  run_program::Result run_tool(const std::vector<std::string>& args) const {
    return run_program::run(D64MARKER_BINARY, work, args, {});
  }
  fs::path work;
};

TEST_F(GcrEndToEnd, ConvertsAG64AndAG71AsTheirSectorImages) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case CASES[] = {{"disk.g64", d64marker::IMAGE_SIZE}, {"disk.g71", gcr::D71_SIZE}};
  for (const Case& c : CASES) {
    const Image made = made_disk(c.size, {{18, 1}, {18, 4}});
    test_support::write_file(work / "disk.img", made);
    test_support::write_file(work / c.name, gcr::make_gcr(made));
    for (const char* option : {"-koala", "-std"}) {
      SCOPED_TRACE(std::string(c.name) + " " + option);
      const run_program::Result as_image = run_tool({option, "disk.img", "image.out"});
      const run_program::Result result = run_tool({option, c.name, "gcr.out"});
      EXPECT_EQ(as_image.status, 0);
      EXPECT_EQ(result.output, as_image.output);
      EXPECT_EQ(result.status, as_image.status);
      EXPECT_EQ(test_support::read_file(work / "gcr.out"),
                gcr::make_gcr(test_support::read_file(work / "image.out")));
    }
    SCOPED_TRACE(std::string(c.name) + " in place");
    const run_program::Result result = run_tool({c.name, c.name});
    EXPECT_EQ(result.output, run_tool({"disk.img", "disk.img"}).output);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(work / c.name),
              gcr::make_gcr(test_support::read_file(work / "disk.img")));
  }
}

TEST_F(GcrEndToEnd, RefusesADamagedFileOrDirectoryAndWritesNothing) {
  for (const Damage& d : DAMAGES) {
    SCOPED_TRACE(d.label);
    const std::string name = d.g71 ? "damaged.g71" : "damaged.g64";
    const Image file = damaged_file(d);
    test_support::write_file(work / name, file);
    const run_program::Result result = run_tool({name, "dest.out"});
    EXPECT_EQ(result.status, 4);
    if (d.sector) {
      EXPECT_EQ(result.output, "ERROR: Directory of '" + name + "' is damaged at track " +
                                   std::to_string(d.sector->track) + ", sector " +
                                   std::to_string(d.sector->sector) + ".\n");
    } else {
      const std::string prefix =
          "ERROR: File '" + name + "' is a damaged " + (d.g71 ? "G71" : "G64") + " image: ";
      EXPECT_TRUE(result.output.starts_with(prefix)) << result.output;
      EXPECT_TRUE(result.output.ends_with(".\n")) << result.output;
      EXPECT_GT(result.output.size(), prefix.size() + 2) << result.output;
    }
    EXPECT_FALSE(fs::exists(work / "dest.out"));
    const run_program::Result in_place = run_tool({name, name});
    EXPECT_EQ(in_place.status, 4);
    EXPECT_EQ(test_support::read_file(work / name), file);
  }
}

}  // namespace
