// SPDX-License-Identifier: MIT
// The real D2M files kept beside the project, in their cmd/ folder, each
// copied into a folder of the test's own and baited: every slot of its
// partition's first directory sector given a name that begins with the
// question mark or the inverted spade. Each is converted in every
// direction, by the pass and by the program, and only the baited markers
// may change; the listing gives the partition and its blocks free. The
// directory and the blocks free are found by the test's own reading of the
// table, the partitions' headers and their allocation maps.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "reference_layout.hpp"
#include "run_program.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The D2M's partition table and the first partition's entry after SYSTEM:
// byte 2 its type, 0x15 to 0x17 its start in blocks of 512 bytes.
constexpr std::size_t D2M_TABLE = 0x190800;
constexpr std::size_t FIRST_PARTITION = D2M_TABLE + 32;
constexpr std::uint8_t QUESTION_MARK = 0x3F;
constexpr std::uint8_t INVERTED_SPADE = 0x81;

// Where the partition's first directory sector lies in the file: the link
// in bytes 0 and 1 of its header, a native partition's at 1/1 (tracks of
// 256 sectors), a 1541's at 18/0, a 1581's at 40/0.
std::size_t first_directory_sector(const Bytes& disk) {
  const std::uint8_t type = disk[FIRST_PARTITION + 2];
  const std::size_t start =
      (std::size_t{disk[FIRST_PARTITION + 0x15]} << 16U |
       std::size_t{disk[FIRST_PARTITION + 0x16]} << 8U | disk[FIRST_PARTITION + 0x17]) *
      512;
  const auto native = [](std::size_t track, std::size_t sector) {
    return (track - 1) * 65'536 + sector * 256;
  };
  if (type == 1) {
    const std::size_t header = start + native(1, 1);
    return start + native(disk[header], disk[header + 1]);
  }
  const reference::Format format = type == 2 ? reference::Format::D64 : reference::Format::D81;
  const std::size_t header = start + reference::position(format, reference::header_of(format));
  return start + reference::position(format, reference::Link{disk[header], disk[header + 1]});
}

// The blocks free of the first partition, as the test reads them: for a
// native one the set bits of its tracks' map, 32 bytes a track from byte
// 0x20 of 1/2 on; for an emulated one what its drive counts.
std::uint32_t first_partition_free(const Bytes& disk) {
  const std::uint8_t type = disk[FIRST_PARTITION + 2];
  const std::size_t start =
      (std::size_t{disk[FIRST_PARTITION + 0x16]} << 8U | disk[FIRST_PARTITION + 0x17]) * 512;
  const std::size_t size =
      (std::size_t{disk[FIRST_PARTITION + 0x1E]} << 8U | disk[FIRST_PARTITION + 0x1F]) * 512;
  if (type == 1) {
    std::uint32_t free = 0;
    for (std::size_t i = 0; i < size / 65'536 * 32; ++i) {
      free += static_cast<std::uint32_t>(std::popcount(disk[start + 0x200 + 0x20 + i]));
    }
    return free;
  }
  const std::size_t image = type == 2 ? 174'848 : 819'200;
  return reference::blocks_free(std::span(disk).subspan(start, image));
}

class RealCmdDisks : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path folder = fs::path(REAL_DISKS) / "cmd";
    if (!fs::is_directory(folder)) {
      GTEST_SKIP() << "no folder of real CMD disk images at " << folder;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".d2m") {
        images.push_back(entry.path());
      }
    }
    work = test_support::make_temporary_folder();
  }

  void TearDown() override {
    if (!work.empty()) {
      std::error_code error;
      fs::remove_all(work, error);
    }
  }

  std::vector<fs::path> images;
  fs::path work;
};

TEST_F(RealCmdDisks, ConvertsTheBaitedNamesOnly) {
  ASSERT_FALSE(images.empty());
  struct Way {
    const char* option;
    bool to_koala;
    bool to_std;
  };
  constexpr Way WAYS[] = {{"-koala", true, false}, {"-std", false, true}, {"", true, true}};
  std::size_t cut_ones = 0;
  for (const fs::path& path : images) {
    SCOPED_TRACE(path.filename().string());
    Bytes disk = test_support::read_file(path);
    ASSERT_EQ(disk.size(), 1'658'880U);
    const std::size_t sector = first_directory_sector(disk);
    // One sector holds the whole directory of each of these disks.
    ASSERT_EQ(disk[sector], 0);
    std::vector<std::size_t> markers;
    for (std::size_t slot = 0; slot < 8; ++slot) {
      const std::size_t entry = sector + slot * 32;
      if (disk[entry + 2] == 0) {
        disk[entry + 2] = 0x82;
        for (std::size_t i = 0; i < 16; ++i) {
          disk[entry + 5 + i] = i < 4 ? static_cast<std::uint8_t>("BAIT"[i]) : std::uint8_t{0xA0};
        }
      }
      disk[entry + 5] = slot % 2 == 0 ? QUESTION_MARK : INVERTED_SPADE;
      markers.push_back(entry + 5);
    }
    const d64marker::PartitionListing listing = d64marker::list_cmd_disk(disk);
    ASSERT_EQ(listing.partitions.size(), 1U);
    EXPECT_EQ(listing.partitions[0].blocks_free, first_partition_free(disk));
    ASSERT_EQ(listing.partitions[0].directories.size(), 1U);
    EXPECT_EQ(listing.partitions[0].directories[0].listing.files.size(), markers.size());
    const fs::path source = work / path.filename();
    test_support::write_file(source, disk);
    for (const Way& way : WAYS) {
      SCOPED_TRACE(way.option);
      Bytes expected = disk;
      for (const std::size_t marker : markers) {
        if (expected[marker] == QUESTION_MARK && way.to_koala) {
          expected[marker] = INVERTED_SPADE;
        } else if (expected[marker] == INVERTED_SPADE && way.to_std) {
          expected[marker] = QUESTION_MARK;
        }
      }
      Bytes converted = disk;
      const d64marker::CmdPass pass =
          d64marker::update_cmd_disk(converted, d64marker::direction_of(way.to_koala, way.to_std));
      EXPECT_EQ(pass.table_damage, "");
      EXPECT_FALSE(pass.damage);
      EXPECT_EQ(pass.entries_in_use, markers.size());
      EXPECT_TRUE(converted == expected);

      // The program on the copy: a dot per entry, the same bytes written.
      std::vector<std::string> args;
      if (*way.option != '\0') {
        args.emplace_back(way.option);
      }
      args.push_back(source.filename().string());
      args.emplace_back("dest.d2m");
      const run_program::Result result = run_program::run(D64MARKER_BINARY, work, args, {});
      EXPECT_EQ(result.output, "Updating: " + std::string(markers.size(), '.'));
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(test_support::read_file(work / "dest.d2m") == expected);
      EXPECT_TRUE(test_support::read_file(source) == disk);

      // A native partition at the disk's start, cut out as a DNP, converts
      // as it does inside the disk.
      if (disk[FIRST_PARTITION + 2] == 1 && disk[FIRST_PARTITION + 0x17] == 0) {
        const auto size = static_cast<std::ptrdiff_t>(
            (std::size_t{disk[FIRST_PARTITION + 0x1E]} << 8U | disk[FIRST_PARTITION + 0x1F]) * 512);
        test_support::write_file(work / "cut.dnp", Bytes(disk.begin(), disk.begin() + size));
        args[args.size() - 2] = "cut.dnp";
        args.back() = "dest.dnp";
        const run_program::Result cut = run_program::run(D64MARKER_BINARY, work, args, {});
        EXPECT_EQ(cut.output, "Updating: " + std::string(markers.size(), '.'));
        EXPECT_EQ(cut.status, 0);
        EXPECT_TRUE(test_support::read_file(work / "dest.dnp") ==
                    Bytes(expected.begin(), expected.begin() + size));
        ++cut_ones;
      }
    }
  }
  // Each disk of a native partition was cut, in each direction.
  EXPECT_GT(cut_ones, 0U);
}

}  // namespace
