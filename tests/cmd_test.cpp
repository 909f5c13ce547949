// SPDX-License-Identifier: MIT
// The CMD drives' disks: a native partition's directories, alone as a DNP,
// and a D2M's and D4M's partitions, each converted as the DNP, D64, D71 or
// D81 it holds; and each damage that refuses them untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "cmd_builder.hpp"
#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "disk_image.hpp"
#include "image_builder.hpp"
#include "native_partition.hpp"
#include "run_program.hpp"
#include "test_support.hpp"

namespace {

using cmd_builder::CmdDisk;
using cmd_builder::Image;
using cmd_builder::NativePartition;
using d64marker::Link;

constexpr std::uint8_t QUESTION_MARK = 0x3F;
constexpr std::uint8_t INVERTED_SPADE = 0x81;
// The spade byte again as a char, since std::string's + takes its own character type and not a
// uint8_t.
constexpr char INVERTED_SPADE_TEXT = '\x81';
// A table block, and a partition block.
constexpr std::size_t BLOCK = 256;
// Starts and sizes in the partition table count these 512-byte units, so a native track of 65,536
// bytes is 128 of them: a partition starting at block 128 lies one track into the disk.
constexpr std::size_t PARTITION_BLOCK = 512;

// One direction of conversion. The two flags are independent, and with both set the markers swap;
// the name serves the failure trace alone.
struct Way {
  const char* name;
  bool to_koala;
  bool to_std;
};
constexpr Way WAYS[] = {{"-koala", true, false}, {"-std", false, true}, {"toggle", true, true}};

// The marker rule, written out: the question mark becomes the spade when
// converting to koala, the spade the question mark when converting to std.
std::uint8_t converted(std::uint8_t marker, const Way& way) {
  // The result is returned at once, so that when both flags are set a question mark just turned
  // into a spade does not fall into the next test and turn back.
  if (marker == QUESTION_MARK && way.to_koala) {
    return INVERTED_SPADE;
  }
  if (marker == INVERTED_SPADE && way.to_std) {
    return QUESTION_MARK;
  }
  return marker;
}

// The first offset where two images differ, for a failure's message.
std::string first_difference(const Image& got, const Image& expected) {
  // The lengths are compared first because std::mismatch below is bounded by the first image alone
  // and would read past the end of a shorter second one.
  if (got.size() != expected.size()) {
    return "lengths " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
  }
  const auto [at, other] = std::mismatch(got.begin(), got.end(), expected.begin());
  return at == got.end() ? "none" : "offset " + std::to_string(at - got.begin());
}

// Names that begin with the question mark, the spade, or neither, in turn.
std::string name_for(std::size_t i, std::string_view what) {
  // The remainder by three picks the first character: 3 with "FILE" gives "?FILE3", 4 gives the
  // spade before "FILE4", and 5 gives "KFILE5", which no direction changes.
  constexpr const char* PREFIXES[] = {"?", "\x81", "K"};
  return PREFIXES[i % 3] + std::string(what) + std::to_string(i);
}

// Subdirectories two levels deep under the root: A with A/AA, B with B/BA
// and B/BB, as the builder numbers them.
struct Tree {
  // Indices into the builder's directories in the order they are made: a is 1, b 2, aa 3, ba 4 and
  // bb 5, with the root as 0. That is not the order of the walk, which reaches aa before b.
  std::size_t a, b, aa, ba, bb;
};
Tree add_tree(NativePartition& partition) {
  Tree tree{};
  tree.a = partition.add_directory(0, "?A");
  tree.b = partition.add_directory(0, "B");
  // The literal is split after the escape because a hexadecimal escape takes every hex digit that
  // follows, and the two letters A would be read as part of it.
  tree.aa = partition.add_directory(tree.a,
                                    "\x81"
                                    "AA");
  tree.ba = partition.add_directory(tree.b, "BA");
  tree.bb = partition.add_directory(tree.b, "?BB");
  return tree;
}

// A native partition with that tree, the root and each directory with
// files of its own.
NativePartition tree_partition(std::size_t tracks, std::size_t files_per_directory) {
  NativePartition partition(tracks);
  // The names bind by position, so they must stand in the order of Tree's members. The tree is
  // made before any file, which puts subdirectory entries at the head of their parent's entries;
  // the damage cases and the listing test count on that.
  const auto [a, b, aa, ba, bb] = add_tree(partition);
  std::size_t count = 0;
  for (const std::size_t directory : {std::size_t{0}, a, aa, b, ba, bb}) {
    for (std::size_t i = 0; i < files_per_directory; ++i) {
      // The count runs on from one directory to the next, so names differ across the whole
      // partition and the three kinds of first character keep rotating.
      partition.add_file(directory, name_for(count++, "FILE"));
    }
  }
  // The map is written last, since any sector allocated after it would still be marked free.
  partition.write_map();
  return partition;
}

// The partition's expected bytes after the pass: each marker of an entry
// in use by the rule, nothing else.
Image expected_after(const NativePartition& partition, const Way& way) {
  Image expected = partition.image;
  // Subdirectory entries are among these markers, so a directory named with a question mark is
  // renamed in its parent's entry. The name inside the subdirectory's own header is not among them
  // and must stay as it was.
  for (const std::size_t marker : partition.markers_in_order()) {
    expected[marker] = converted(expected[marker], way);
  }
  return expected;
}

TEST(NativePartition, ConvertsEveryDirectoryOnceInPreOrder) {
  // From a small partition up to 255 tracks, the highest track number that the one byte of a link
  // can hold.
  for (const std::size_t tracks : {std::size_t{2}, std::size_t{25}, std::size_t{255}}) {
    SCOPED_TRACE(testing::Message() << tracks << " tracks");
    NativePartition partition(tracks);
    const auto [a, b, aa, ba, bb] = add_tree(partition);
    // Files added to the directories out of their order, so that each
    // chain runs over sectors far from one another.
    std::size_t count = 0;
    // Five rounds over six directories add 435 files: a round gives 6 × (10 + round) files and 15
    // more from the directory indices, which is 75, 81, 87, 93 and 99.
    for (std::size_t round = 0; round < 5; ++round) {
      for (const std::size_t directory : {bb, std::size_t{0}, aa, b, a, ba}) {
        // Adding the directory's index gives the directories different lengths, so their chains
        // end at different slots: in the first round the root gets 10 files and directory 5 gets
        // 15.
        for (std::size_t i = 0; i < 10 + round + directory; ++i) {
          partition.add_file(directory, name_for(count++, "F"));
        }
      }
    }
    ASSERT_GT(count, 300U);
    // The builder's own count of free sectors, taken after the last allocation, against which the
    // program's reading of the map is checked below.
    const std::uint32_t free = partition.write_map();

    const d64marker::NativeTree tree = d64marker::read_native_tree(partition.image);
    ASSERT_FALSE(tree.damage);
    // The expected order is depth first: what hangs under ?A comes before B, although the builder
    // made B earlier than AA.
    const std::vector<std::string> paths = {
        "", "?A", std::string("?A/") + INVERTED_SPADE_TEXT + "AA", "B", "B/BA", "B/?BB"};
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(tree.directories.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string path;
      for (const auto& name : d64marker::native_path(tree, i)) {
        if (!path.empty()) {
          path += '/';
        }
        // Names are padded with 0xA0 to 16 bytes, so the text ends at the first such byte, or at
        // the end of a full name. The root has no names, and its path stays empty.
        path.append(name.begin(), std::find(name.begin(), name.end(), 0xA0));
      }
      EXPECT_EQ(path, paths[i]);
    }
    EXPECT_EQ(d64marker::native_blocks_free(partition.image), free);

    const std::vector<std::size_t> markers = partition.markers_in_order();
    for (const Way& way : WAYS) {
      SCOPED_TRACE(way.name);
      // A fresh copy for each direction, as a converted image would give the next direction other
      // markers to start from.
      Image image = partition.image;
      const d64marker::NativePass pass = d64marker::update_native_partition(
          image, d64marker::direction_of(way.to_koala, way.to_std));
      ASSERT_FALSE(pass.damage);
      // The five are the subdirectories' own entries, which count like files: 435 + 5 = 440. The
      // root has no entry anywhere.
      EXPECT_EQ(pass.entries_in_use, count + 5);
      const Image expected = expected_after(partition, way);
      EXPECT_EQ(first_difference(image, expected), "none");
      std::vector<std::size_t> changed;
      // The markers are filtered in walk order, keeping those whose byte the rule alters.
      // Comparing the result with the reported offsets therefore checks the order of the changes
      // as well as their places, and that an unchanged name is not reported.
      std::copy_if(markers.begin(), markers.end(), std::back_inserter(changed),
                   [&](std::size_t marker) { return expected[marker] != partition.image[marker]; });
      std::vector<std::size_t> reported;
      for (const d64marker::MarkerChange& change : pass.changes) {
        reported.push_back(change.offset);
        EXPECT_EQ(change.byte, expected[change.offset]);
      }
      EXPECT_EQ(reported, changed);
      EXPECT_EQ(pass.names, changed.size());
    }
  }
}

// A partition whose walk must stop: what is done to a made tree, returning
// the link at which the pass must refuse it.
struct NativeDamage {
  const char* name;
  // A plain function pointer, to which lambdas without captures convert, so that the table of
  // cases can be constexpr.
  Link (*damage)(NativePartition&);
};

// Bytes 3 and 4 of an entry give its start, which for a subdirectory is the place of its header.
// The entry's type and name are left alone, so the walk still takes it for a subdirectory.
void point_entry(NativePartition& p, std::size_t directory, std::size_t entry, Link to) {
  p.image[p.entry_offset(directory, entry) + 3] = to.track;
  p.image[p.entry_offset(directory, entry) + 4] = to.sector;
}

// In the made tree, directory 0 is the root, 1 is ?A, 2 is B and 3 is
// ?A/AA; the first entry of the root is ?A's, of ?A AA's.
constexpr NativeDamage NATIVE_DAMAGE[] = {
    {"no 'H' in the header",
     [](NativePartition& p) {
       // Sector 1/1 begins at 0x100, one sector of 256 bytes into the partition, and byte 2 of a
       // header must be 'H'.
       p.image[0x100 + 2] = 0;
       return Link{1, 1};
     }},
    {"no DOS version in the header",
     [](NativePartition& p) {
       // Bytes 0x19 and 0x1A hold the version "1H"; changing the second alone has to be enough for
       // a refusal.
       p.image[0x100 + 0x1A] = 'A';
       return Link{1, 1};
     }},
    {"root directory past the partition",
     [](NativePartition& p) {
       // The tree lies on two tracks, so 3/0 is the first sector past its end.
       p.set_link(Link{1, 1}, Link{3, 0});
       return Link{3, 0};
     }},
    {"directory sector linking to itself",
     [](NativePartition& p) {
       // The root holds 2 subdirectories and 20 files, which is 22 entries in three sectors. The
       // walk gets through all three before it meets the loop, and the link reported is the one
       // already visited.
       p.set_link(p.last_sector_of(0), p.last_sector_of(0));
       return p.last_sector_of(0);
     }},
    {"subdirectory chain past the partition",
     [](NativePartition& p) {
       p.set_link(p.last_sector_of(2), Link{200, 5});
       return Link{200, 5};
     }},
    {"subdirectory chain back into the root's",
     [](NativePartition& p) {
       // 1/34 is the root's first directory sector. Sectors visited must be remembered over the
       // whole walk, as a check within B's own chain would see nothing repeated.
       p.set_link(p.last_sector_of(2), Link{1, 34});
       return Link{1, 34};
     }},
    {"subdirectory chain into an earlier subdirectory's header",
     [](NativePartition& p) {
       // Directory 3 is ?A/AA, which the walk has finished before it comes to B, so its header
       // already counts as visited when B's chain runs into it.
       p.set_link(p.last_sector_of(2), p.header_of(3));
       return p.header_of(3);
     }},
    {"subdirectory header past the partition",
     [](NativePartition& p) {
       point_entry(p, 0, 0, Link{9, 0});
       return Link{9, 0};
     }},
    {"subdirectory header on track 0",
     [](NativePartition& p) {
       // Tracks count from 1, so track 0 has no place in the partition. It ends a chain when it
       // stands in a sector's link, but as the start of a subdirectory it is damage.
       point_entry(p, 0, 1, Link{0, 7});
       return Link{0, 7};
     }},
    {"subdirectory whose header is the root's",
     [](NativePartition& p) {
       // The first entry of ?A is AA's; pointed at the root's header it makes a directory its own
       // ancestor, and a walk that followed it would not end.
       point_entry(p, 1, 0, Link{1, 1});
       return Link{1, 1};
     }},
    {"one subdirectory reached twice",
     [](NativePartition& p) {
       // The second entry of the root, B's, now leads to the header of ?A. The tree has no cycle,
       // yet the names under ?A would be converted twice, and a toggle would undo itself.
       point_entry(p, 0, 1, p.header_of(1));
       return p.header_of(1);
     }},
};

TEST(NativePartition, RefusesADamagedWalkUntouched) {
  for (const NativeDamage& c : NATIVE_DAMAGE) {
    SCOPED_TRACE(c.name);
    NativePartition partition = tree_partition(2, 20);
    // The damage is done before the copy is taken, so the comparison at the end is with the
    // damaged bytes and shows whether the pass wrote anything of its own.
    const Link at = c.damage(partition);
    const Image before = partition.image;
    Image image = before;
    const d64marker::NativePass pass =
        d64marker::update_native_partition(image, d64marker::direction_of(true, true));
    ASSERT_TRUE(pass.damage);
    EXPECT_EQ(pass.damage->track, at.track);
    EXPECT_EQ(pass.damage->sector, at.sector);
    // The damage may lie deep in the tree, after directories that read well; still nothing found
    // before it may be reported or written.
    EXPECT_TRUE(pass.changes.empty());
    EXPECT_EQ(pass.entries_in_use, 0U);
    EXPECT_EQ(first_difference(image, before), "none");
  }
}

TEST(NativePartition, BoundsLinksByItsLengthNotTheMapsLastTrack) {
  NativePartition partition(3);
  partition.add_file(0, "?ONE");
  // The map says 2 tracks; a directory sector on track 3 is still inside.
  partition.image[0x200 + 8] = 2;
  // 3/255 is the last sector of the partition, at the very edge of what its length allows.
  partition.set_link(Link{1, 34}, Link{3, 255});
  // This sector was zero until now, so its link's track is 0 and the chain ends here, with the
  // first slot its one entry in use.
  cmd_builder::put_name(partition.image, cmd_builder::native_at(Link{3, 255}) + 5, "?TWO");
  partition.image[cmd_builder::native_at(Link{3, 255}) + 2] = cmd_builder::PRG;
  Image image = partition.image;
  const d64marker::NativePass pass =
      d64marker::update_native_partition(image, d64marker::direction_of(true, false));
  ASSERT_FALSE(pass.damage);
  EXPECT_EQ(pass.entries_in_use, 2U);
  EXPECT_EQ(image[cmd_builder::native_at(Link{3, 255}) + 5], INVERTED_SPADE);
  // One byte short of the last sector, the same link is past the partition.
  image.pop_back();
  // The three tracks make 196,608 bytes, and 3/255 takes the last 256 of them; with one byte gone
  // that sector is no longer whole.
  EXPECT_TRUE(d64marker::read_native_tree(image).damage);
}

// A D64, D71 or D81 of that length with two directory sectors of names
// beginning with either marker or neither, one slot of a scratched file.
Image emulated_image(std::size_t size, std::size_t seed) {
  using namespace image_builder;
  Image image = blank_image(size);
  // The length alone decides the layout: a D81 has its directory on track 40, the other two on
  // track 18.
  const bool d81 = is_d81(size);
  const Link first = d81 ? Link{40, 3} : Link{18, 1};
  const Link second = d81 ? Link{40, 4} : Link{18, 4};
  lay_chain(image, {first, second});
  for (std::size_t slot = 0; slot < 8; ++slot) {
    set_entry(image, first, slot, PRG, name_for(seed + slot, "E"));
    // The scratched slot, type 0, leaves 8 + 7 = 15 entries in use, the number the tests below add
    // for each such image. It keeps its name, so a pass that ignored the type would change or
    // count it.
    set_entry(image, second, slot, slot == 3 ? 0 : SEQ, name_for(seed + slot + 1, "S"));
  }
  return image;
}

struct Placed {
  std::uint8_t type;
  // Start and length are in blocks of 512 bytes, while the contents may fall short of the length:
  // a D64 has 683 sectors of 256 bytes, which is 341 and a half blocks, and takes 342.
  std::size_t start_block;
  std::size_t blocks;
  Image contents;
};

// A disk of every kind of partition, listed in an order of its own: the
// native one first, then the 1581, the 1541, one of another type that
// holds a D64 (left as it is), and the 1571.
struct MadeDisk {
  cmd_builder::CmdFormat format;
  bool error_bytes;
  std::size_t native_tracks;
};

TEST(CmdDisk, ConvertsEachPartitionAsTheImageItHolds) {
  using cmd_builder::CPM;
  using cmd_builder::EMULATED_1541;
  using cmd_builder::EMULATED_1571;
  using cmd_builder::EMULATED_1581;
  using cmd_builder::NATIVE;
  // The two differ in error bytes too: the D4M carries one for every sector after its sectors, and
  // these must come through unchanged.
  constexpr MadeDisk DISKS[] = {{cmd_builder::D2M, false, 1}, {cmd_builder::D4M, true, 25}};
  for (const MadeDisk& made : DISKS) {
    SCOPED_TRACE(made.format.name);
    // A native track of 65,536 bytes is 128 blocks of 512.
    const std::size_t native = made.native_tracks * 128;
    // On the D2M the partitions lie at blocks 0, 128, 470, 1,154 and 2,754, without gaps, but the
    // table lists them in another order. Changes reported in order of position would therefore not
    // match those expected in table order.
    const std::vector<Placed> placed = {
        {NATIVE, 0, native, tree_partition(made.native_tracks, 12).image},
        {EMULATED_1581, native + 342 + 684, 1600, emulated_image(image_builder::D81_SIZE, 1)},
        {EMULATED_1541, native, 342, emulated_image(d64marker::IMAGE_SIZE, 2)},
        {CPM, native + 342 + 684 + 1600, 342, emulated_image(d64marker::IMAGE_SIZE, 3)},
        {EMULATED_1571, native + 342, 684, emulated_image(image_builder::D71_SIZE, 4)},
    };
    CmdDisk disk(made.format, made.error_bytes);
    for (const Placed& p : placed) {
      disk.add_partition(p.type, "PART", p.start_block, p.blocks, p.contents);
    }
    for (const Way& way : WAYS) {
      SCOPED_TRACE(way.name);
      const d64marker::Direction direction = d64marker::direction_of(way.to_koala, way.to_std);
      // Each partition converted on its own, as a DNP or as a D64, D71 or
      // D81 file: the disk must change as they do, in table order.
      Image expected = disk.image;
      std::size_t entries = 0;
      std::vector<d64marker::MarkerChange> changes;
      for (const Placed& p : placed) {
        // The skipped partition holds a D64 full of names that could be converted, and the
        // expected bytes keep it as it is, so a pass that went by contents and not by type would
        // show as a difference.
        if (p.type == CPM) {
          continue;
        }
        Image alone = p.contents;
        std::size_t offset = p.start_block * 512;
        if (p.type == NATIVE) {
          const d64marker::NativePass pass = d64marker::update_native_partition(alone, direction);
          entries += pass.entries_in_use;
          std::transform(pass.changes.begin(), pass.changes.end(), std::back_inserter(changes),
                         [&](d64marker::MarkerChange change) {
                           // A pass on its own counts from the start of the partition, the disk's
                           // pass from the start of the file, so the partition's offset is added.
                           return d64marker::MarkerChange{change.offset + offset, change.byte};
                         });
        } else {
          const d64marker::DirectoryPass pass = d64marker::update_directory(alone, direction);
          entries += pass.entries_in_use;
          std::transform(pass.changes.begin(), pass.changes.end(), std::back_inserter(changes),
                         [&](d64marker::MarkerChange change) {
                           return d64marker::MarkerChange{change.offset + offset, change.byte};
                         });
        }
        std::copy(alone.begin(), alone.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(offset));
      }
      // Guards the comparison below, which would prove nothing if there were no changes to
      // compare.
      ASSERT_FALSE(changes.empty());

      Image image = disk.image;
      const d64marker::CmdPass pass = d64marker::update_cmd_disk(image, direction);
      ASSERT_EQ(pass.table_damage, "");
      ASSERT_FALSE(pass.damage);
      EXPECT_EQ(pass.entries_in_use, entries);
      EXPECT_EQ(first_difference(image, expected), "none");
      // An assertion and not an expectation, because the loop indexes both lists by one count.
      ASSERT_EQ(pass.changes.size(), changes.size());
      for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(pass.changes[i].offset, changes[i].offset);
        EXPECT_EQ(pass.changes[i].byte, changes[i].byte);
      }
    }
  }
}

TEST(CmdDisk, ReadsAnEmulatedPartitionByItsTypeNotItsFirstBytes) {
  // D64s whose first sector begins as a G64 or an X64 file does.
  for (const std::string_view start :
       {std::string_view("GCR-1541"), std::string_view("\x43\x15\x41\x64\x01\x00\x00\x23")}) {
    Image d64 = emulated_image(d64marker::IMAGE_SIZE, 0);
    // The bytes fall in the D64's first sector, on track 1, and leave the directory on track 18 as
    // it was.
    std::copy(start.begin(), start.end(), d64.begin());
    CmdDisk disk(cmd_builder::D2M);
    disk.add_partition(cmd_builder::EMULATED_1541, "ODD START", 0, 342, d64);
    const d64marker::CmdPass pass =
        d64marker::update_cmd_disk(disk.image, d64marker::direction_of(true, true));
    EXPECT_FALSE(pass.damage);
    EXPECT_EQ(pass.entries_in_use, 15U);
    // The partition starts at block 0, so an offset in the D64 is the same offset in the disk. Its
    // first name begins with a question mark, which a toggle turns into the spade.
    EXPECT_EQ(disk.image[image_builder::marker_offset(Link{18, 1}, 0)], INVERTED_SPADE);
  }
}

TEST(CmdDisk, ReadsTheTableInChainOrder) {
  CmdDisk disk(cmd_builder::D1M, true);
  disk.add_partition(cmd_builder::EMULATED_1541, "ONE", 10, 342);
  // Places 8 and 9 in the second block, which the chain reads last.
  for (std::size_t place = 2; place < 8; ++place) {
    // Entries of type 0 use up places 2 to 7 and must not be listed, so the next partition added
    // falls in the table's second block.
    disk.add_partition(0, "", 0, 0);
  }
  disk.add_partition(cmd_builder::NATIVE, "EIGHT", 400, 128);
  disk.add_partition(7, "NINE", 600, 2);
  const std::size_t table = disk.table();
  // The first block now leads to 1/3, that one to 1/1, and 1/1 ends the chain with 0/FF. Block 1/2
  // drops out of the table.
  disk.image[table] = 1;
  disk.image[table + 1] = 3;
  disk.image[table + 3 * BLOCK] = 1;
  disk.image[table + 3 * BLOCK + 1] = 1;
  disk.image[table + 256] = 0;
  disk.image[table + 256 + 1] = 0xFF;
  // The chain runs 1/0, 1/3, 1/1: the entries moved to block 3 are places
  // 8 and 9, and the one added to block 1 after that place 18.
  std::copy_n(disk.image.begin() + static_cast<std::ptrdiff_t>(table + 256 + 2), 254,
              disk.image.begin() + static_cast<std::ptrdiff_t>(table + 3 * BLOCK + 2));
  // Clearing begins at byte 2, because bytes 0 and 1 hold the link set just above.
  std::fill_n(disk.image.begin() + static_cast<std::ptrdiff_t>(table + 256 + 2), 254, 0);
  // The builder counts by position and writes its place 10, the third slot of block 1. The chain
  // reaches that block third, after 16 places, so the reader must number it 16 + 2 = 18.
  disk.add_partition(cmd_builder::EMULATED_1571, "LAST", 700, 684);
  const d64marker::PartitionTable read = d64marker::read_partition_table(disk.image);
  ASSERT_EQ(read.damage, "");
  ASSERT_NE(read.layout, nullptr);
  EXPECT_EQ(read.layout->name, "D1M");
  struct Expected {
    std::size_t number;
    std::uint8_t type;
    // Start and size are in bytes here, converted from the blocks of the table.
    std::size_t start;
    std::size_t size;
  };
  const std::vector<Expected> expected = {
      {1, 2, 10 * PARTITION_BLOCK, 342 * PARTITION_BLOCK},
      {8, 1, 400 * PARTITION_BLOCK, 128 * PARTITION_BLOCK},
      {9, 7, 600 * PARTITION_BLOCK, 2 * PARTITION_BLOCK},
      {18, 3, 700 * PARTITION_BLOCK, 684 * PARTITION_BLOCK},
  };
  ASSERT_EQ(read.partitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.partitions[i].number, expected[i].number);
    EXPECT_EQ(read.partitions[i].type, expected[i].type);
    EXPECT_EQ(read.partitions[i].start, expected[i].start);
    EXPECT_EQ(read.partitions[i].size, expected[i].size);
  }
  EXPECT_EQ(std::string(read.partitions[1].name.begin(), read.partitions[1].name.begin() + 5),
            "EIGHT");
}

// A disk that must be refused untouched, with the message it gets.
struct DiskDamage {
  const char* name;
  // Changes a disk fresh from refusal_disk, where a partition added gets place 3, the number that
  // the messages name.
  void (*damage)(CmdDisk&);
  const char* message;
};

// The disk the refusals start from: a native partition of one track at
// place 1 and a 1541 partition at place 2.
CmdDisk refusal_disk() {
  // The two partitions fill blocks 0 to 127 and 128 to 469, so one added from block 470 on
  // overlaps neither.
  CmdDisk disk(cmd_builder::D2M);
  disk.add_partition(cmd_builder::NATIVE, "NATIVE", 0, 128, tree_partition(1, 3).image);
  disk.add_partition(cmd_builder::EMULATED_1541, "D64", 128, 342,
                     emulated_image(d64marker::IMAGE_SIZE, 0));
  return disk;
}

// Several cases go over a limit by the least amount. The D2M's sectors end at block 3,240 and its
// last track starts at block 3,200, so 3,000 + 241 and 3,000 + 201 are each one block too many.
// The table starts 8 sectors into that track, so its sector 72 is the first past the end. Block
// 127 is the last one of partition 1.
constexpr DiskDamage DISK_DAMAGE[] = {
    {"zeros", [](CmdDisk& d) { std::fill(d.image.begin(), d.image.end(), 0); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table does not begin with "
     "the SYSTEM entry.\n"},
    {"another first entry", [](CmdDisk& d) { d.image[d.table() + 5] = 'X'; },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table does not begin with "
     "the SYSTEM entry.\n"},
    {"table looping",
     [](CmdDisk& d) {
       // The fourth block, which should end the chain, leads back to the second, so the loop is
       // found at 1/1 and not at the first block.
       d.image[d.table() + 3 * BLOCK] = 1;
       d.image[d.table() + 3 * BLOCK + 1] = 1;
     },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table loops at track 1, "
     "sector 1.\n"},
    {"table linking to its first block", [](CmdDisk& d) { d.image[d.table() + 1] = 0; },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table loops at track 1, "
     "sector 0.\n"},
    {"table past the system area", [](CmdDisk& d) { d.image[d.table() + 256 + 1] = 72; },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table leaves the system "
     "area at track 1, sector 72.\n"},
    {"table on track 2",
     [](CmdDisk& d) {
       d.image[d.table() + 2 * BLOCK] = 2;
       d.image[d.table() + 2 * BLOCK + 1] = 0;
     },
     "ERROR: File 'disk.d2m' is a damaged D2M image: its partition table leaves the system "
     "area at track 2, sector 0.\n"},
    {"partition past the sectors", [](CmdDisk& d) { d.add_partition(7, "FAR", 3'000, 241); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partition 3 runs past the end of the "
     "sectors.\n"},
    {"partition into the system area", [](CmdDisk& d) { d.add_partition(7, "NEAR", 3'000, 201); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partition 3 runs into the system area.\n"},
    {"partition starting past the sectors",
     [](CmdDisk& d) { d.add_partition(5, "FARTHER", 0xFFFFFF, 1); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partition 3 runs past the end of the "
     "sectors.\n"},
    {"overlapping partitions", [](CmdDisk& d) { d.add_partition(6, "BUFFER", 127, 1); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partitions 1 and 3 overlap.\n"},
    {"one inside another", [](CmdDisk& d) { d.add_partition(6, "BUFFER", 200, 2); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partitions 2 and 3 overlap.\n"},
    {"1541 partition too small",
     [](CmdDisk& d) { d.add_partition(cmd_builder::EMULATED_1541, "SMALL", 1000, 341); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partition 3 is smaller than the D64 image "
     "it holds.\n"},
    {"1581 partition too small",
     [](CmdDisk& d) { d.add_partition(cmd_builder::EMULATED_1581, "SMALL", 1000, 1599); },
     "ERROR: File 'disk.d2m' is a damaged D2M image: partition 3 is smaller than the D81 image "
     "it holds.\n"},
    {"native partition without a header", [](CmdDisk& d) { d.image[0x100 + 2] = 0; },
     "ERROR: Directory of 'disk.d2m' is damaged in partition 1 at track 1, sector 1.\n"},
    {"native directory looping",
     [](CmdDisk& d) {
       // 0x2200 is sector 1/34 of the native partition, which starts at block 0 of the disk. The
       // root's one directory sector is made to link to itself.
       d.image[0x2200] = 1;
       d.image[0x2201] = 34;
     },
     "ERROR: Directory of 'disk.d2m' is damaged in partition 1 at track 1, sector 34.\n"},
    {"1541 directory past its tracks",
     [](CmdDisk& d) { d.image[128 * PARTITION_BLOCK + 0x16500] = 41; },
     "ERROR: Directory of 'disk.d2m' is damaged in partition 2 at track 41, sector 1.\n"},
};

TEST(CmdDisk, RefusesEachDamageUntouched) {
  for (const DiskDamage& c : DISK_DAMAGE) {
    SCOPED_TRACE(c.name);
    CmdDisk disk = refusal_disk();
    // The copy is taken after the damage, so that the last comparison finds what the pass itself
    // wrote.
    c.damage(disk);
    const Image before = disk.image;
    Image image = before;
    const d64marker::CmdPass pass =
        d64marker::update_cmd_disk(image, d64marker::direction_of(true, true));
    EXPECT_EQ(d64marker::cmd_damage_message("disk.d2m", "D2M", pass), c.message);
    // Damage in partition 2 must also hold back the changes already found in partition 1, so a
    // disk is converted whole or not at all.
    EXPECT_TRUE(pass.changes.empty());
    EXPECT_EQ(pass.entries_in_use, 0U);
    EXPECT_EQ(first_difference(image, before), "none");
  }
  // The undamaged disk converts, so that each refusal is the damage's.
  CmdDisk disk = refusal_disk();
  const d64marker::CmdPass pass =
      d64marker::update_cmd_disk(disk.image, d64marker::direction_of(true, true));
  EXPECT_EQ(d64marker::cmd_damage_message("disk.d2m", "D2M", pass), "");
  // Three files in each of the six native directories, the five subdirectory entries, and the 15
  // entries of the D64 make 38.
  EXPECT_EQ(pass.entries_in_use, 3 * 6 + 5 + 15U);
}

TEST(CmdDisk, ListingRefusesWhereThePassDoes) {
  for (const DiskDamage& c : DISK_DAMAGE) {
    SCOPED_TRACE(c.name);
    CmdDisk disk = refusal_disk();
    c.damage(disk);
    // The pass works on a copy, so the listing reads the disk as it was damaged and not what a
    // pass may have left.
    Image image = disk.image;
    const d64marker::CmdPass pass =
        d64marker::update_cmd_disk(image, d64marker::direction_of(true, true));
    const d64marker::PartitionListing listing = d64marker::list_cmd_disk(disk.image);
    // No partition is listed even when the first one is sound and the damage is in the second.
    EXPECT_TRUE(listing.partitions.empty());
    EXPECT_EQ(listing.table_damage, pass.table_damage);
    EXPECT_EQ(listing.damaged_partition, pass.damaged_partition);
    // Damage to the table comes as a message without a link, damage to a directory as a link. Both
    // readings must agree on which it is before the links are compared.
    ASSERT_EQ(listing.damage.has_value(), pass.damage.has_value());
    if (pass.damage) {
      EXPECT_EQ(listing.damage->track, pass.damage->track);
      EXPECT_EQ(listing.damage->sector, pass.damage->sector);
    }
  }
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  // A name of the full 16 bytes has no padding; the search then stops at the end and the whole
  // name is taken.
  return {bytes.begin(), std::find(bytes.begin(), bytes.end(), 0xA0)};
}

// Each subdirectory inside the one before: the walk keeps where each
// directory hangs, not its whole path, and the path is found from there.
TEST(NativePartition, WalksSubdirectoriesNestedDeep) {
  constexpr std::size_t DEPTH = 400;
  // Each level takes a header and one directory sector: 35 + 2 × 400 = 835 sectors, more than the
  // 768 of three tracks and within the 1,024 of four.
  NativePartition partition(4);
  std::size_t directory = 0;
  for (std::size_t level = 1; level <= DEPTH; ++level) {
    // The new directory is the parent of the next. With one child at each level, a directory's
    // index is also its depth and its place in the walk.
    directory = partition.add_directory(directory, "?D" + std::to_string(level));
  }
  partition.add_file(directory, "?DEEPEST");
  partition.write_map();
  const d64marker::NativeTree tree = d64marker::read_native_tree(partition.image);
  ASSERT_FALSE(tree.damage);
  ASSERT_EQ(tree.directories.size(), DEPTH + 1);
  const auto path = d64marker::native_path(tree, DEPTH);
  ASSERT_EQ(path.size(), DEPTH);
  EXPECT_EQ(text_of(path.front()), "?D1");
  EXPECT_EQ(text_of(path.back()), "?D" + std::to_string(DEPTH));
  Image image = partition.image;
  const d64marker::NativePass pass =
      d64marker::update_native_partition(image, d64marker::direction_of(true, false));
  EXPECT_EQ(pass.entries_in_use, DEPTH + 1);
  // Every name here begins with a question mark, so in this direction all 401 entries change: 400
  // subdirectories and the one file.
  EXPECT_EQ(pass.names, DEPTH + 1);
  // The first way is the same direction as the pass above; the two must stay in step.
  EXPECT_EQ(image, expected_after(partition, WAYS[0]));
}

TEST(CmdDisk, ListsEachPartitionWithItsDirectoriesByPath) {
  NativePartition native = tree_partition(2, 4);
  // The map was already written when the tree was made. It is written again for the count
  // returned, and as nothing was allocated in between the bytes stay the same.
  const std::uint32_t native_free = native.write_map();
  const Image d81 = emulated_image(image_builder::D81_SIZE, 7);
  CmdDisk disk(cmd_builder::D2M);
  disk.add_partition(cmd_builder::NATIVE, "WORK", 0, 256, native.image);
  disk.add_partition(cmd_builder::CPM, "CPM", 256, 100);
  disk.add_partition(cmd_builder::EMULATED_1581, "EMU81", 356, 1600, d81);
  const d64marker::PartitionListing listing = d64marker::list_cmd_disk(disk.image);
  ASSERT_EQ(listing.table_damage, "");
  ASSERT_EQ(listing.partitions.size(), 3U);

  const d64marker::ListedPartition& work = listing.partitions[0];
  EXPECT_EQ(work.number, 1U);
  EXPECT_EQ(work.type, cmd_builder::NATIVE);
  EXPECT_EQ(text_of(work.name), "WORK");
  EXPECT_EQ(work.blocks_free, native_free);
  const std::vector<std::string> paths = {
      "", "?A", std::string("?A/") + INVERTED_SPADE_TEXT + "AA", "B", "B/BA", "B/?BB"};
  // The paths, the listed directories and the counts of subdirectories share one index below, so
  // the walk's order has to hold for all three.
  ASSERT_EQ(work.directories.size(), paths.size());
  // Each directory lists its own entries: four files, and its
  // subdirectories' entries first.
  const std::size_t subdirectories[] = {2, 1, 0, 2, 0, 0};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const std::vector<std::uint8_t> path = d64marker::path_text(work.directories[i].path);
    EXPECT_EQ(std::string(path.begin(), path.end()), paths[i]);
    const d64marker::DirectoryListing& files = work.directories[i].listing;
    ASSERT_EQ(files.files.size(), 4 + subdirectories[i]);
    for (std::size_t entry = 0; entry < subdirectories[i]; ++entry) {
      EXPECT_EQ(files.files[entry].type, cmd_builder::DIR);
    }
    EXPECT_EQ(files.files.back().type, cmd_builder::PRG);
    // A subdirectory's header bears the name its parent's entry gives it, so the listed disk name
    // must equal the last part of the path. The root's is the builder's default name.
    EXPECT_EQ(text_of(files.disk_name),
              i == 0 ? "NATIVE DISK" : text_of(work.directories[i].path.back()));
  }
  EXPECT_EQ(text_of(work.directories[0].listing.disk_id), "01");

  EXPECT_EQ(listing.partitions[1].number, 2U);
  EXPECT_EQ(listing.partitions[1].type, cmd_builder::CPM);
  // A partition whose type has no directory the program reads is still listed, with its number and
  // type.
  EXPECT_TRUE(listing.partitions[1].directories.empty());

  const d64marker::ListedPartition& emulated = listing.partitions[2];
  EXPECT_EQ(emulated.number, 3U);
  EXPECT_EQ(text_of(emulated.name), "EMU81");
  // The same D81 listed as a file of its own gives the values that the partition must show.
  const d64marker::ListingResult alone = d64marker::list_directory(d81);
  ASSERT_TRUE(alone.listing);
  ASSERT_EQ(emulated.directories.size(), 1U);
  EXPECT_TRUE(emulated.directories[0].path.empty());
  EXPECT_EQ(emulated.directories[0].listing.files.size(), alone.listing->files.size());
  EXPECT_EQ(emulated.blocks_free, alone.listing->blocks_free);
}

// The program on made disks: one "Updating: " and a dot per entry in use of
// every directory converted, the disk written as the pass leaves it; each
// damage refused with its message, status 4 and nothing written.
TEST(CmdProgram, PrintsADotPerEntryAndRefusesDamageByName) {
  const std::filesystem::path work = test_support::make_temporary_folder();
  NativePartition dnp = tree_partition(25, 60);
  Image damaged_dnp = dnp.image;
  // The track byte of the last link in B/BA becomes 30, past the 25 tracks. The sector byte is
  // still the 0xFF that closed the chain, which is why the message names sector 255.
  damaged_dnp[cmd_builder::native_at(dnp.last_sector_of(4))] = 30;
  CmdDisk d4m(cmd_builder::D4M, true);
  d4m.add_partition(cmd_builder::EMULATED_1571, "D71", 0, 684,
                    emulated_image(image_builder::D71_SIZE, 5));
  d4m.add_partition(cmd_builder::NATIVE, "NATIVE", 684, std::size_t{25} * 128, dnp.image);
  Image damaged_d4m = d4m.image;
  // The native partition starts at block 684, and 0x102 within it is the 'H' of the header at 1/1.
  damaged_d4m[684 * PARTITION_BLOCK + 0x102] = 0;
  struct Case {
    const char* name;
    // A reference, so the cases do not copy images of megabytes; the images are declared above and
    // outlive the table.
    const Image& image;
    std::string output;
    int status;
  };
  // The dots are one for each entry in use: 6 directories × 60 files + 5 subdirectories is 365,
  // and the D71's 15 make it 380 on the D4M.
  const Case CASES[] = {
      {"tree.dnp", dnp.image, "Updating: " + std::string(6 * 60 + 5, '.'), 0},
      {"disk.d4m", d4m.image, "Updating: " + std::string(15 + 6 * 60 + 5, '.'), 0},
      {"tree-past.dnp", damaged_dnp,
       "ERROR: Directory of 'tree-past.dnp' is damaged at track 30, sector 255.\n", 4},
      {"no-header.d4m", damaged_d4m,
       "ERROR: Directory of 'no-header.d4m' is damaged in partition 2 at track 1, sector 1.\n", 4},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    test_support::write_file(work / c.name, c.image);
    const run_program::Result result =
        run_program::run(D64MARKER_BINARY, work, {"-koala", c.name, "dest"}, {});
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    // This relies on the removal at the end of a successful case, as a file left by an earlier one
    // would look like output of a refusal.
    EXPECT_EQ(std::filesystem::exists(work / "dest"), c.status == 0);
    if (c.status == 0) {
      Image expected = c.image;
      if (std::string_view(c.name).ends_with(".dnp")) {
        d64marker::update_native_partition(expected, d64marker::direction_of(true, false));
      } else {
        d64marker::update_cmd_disk(expected, d64marker::direction_of(true, false));
      }
      EXPECT_TRUE(test_support::read_file(work / "dest") == expected);
      // The result must also differ from the source, so that a program and a pass which both
      // changed nothing would not be taken for a success.
      EXPECT_FALSE(test_support::read_file(work / "dest") == c.image);
      std::filesystem::remove(work / "dest");
    }
  }
  std::error_code error;
  // The form with an error code does not throw, so a folder that cannot be removed does not fail
  // the test.
  std::filesystem::remove_all(work, error);
}

}  // namespace
