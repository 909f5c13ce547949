// SPDX-License-Identifier: MIT
// The listings of the CMD drives' disks: each partition of a D1M, D2M or
// D4M with its place in the table, name and type, and the directories it
// holds, each by its path; and a DNP's directories alone. A native
// partition lists every directory the pass walks, in its order; an emulated
// one the D64, D71 or D81 it holds; others none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "directory_listing.hpp"

namespace d64marker {

// One directory: the names that lead to it from the partition's root (none
// for the root, and for an emulated partition's only directory), and its
// listing as a C64 shows it, the header's name and id first.
struct ListedDirectory {
  std::vector<std::array<std::uint8_t, NAME_LENGTH>> path;
  DirectoryListing listing;
};

struct ListedPartition {
  std::size_t number;  // its place in the table, SYSTEM being 0; 1 for a DNP
  std::uint8_t type;   // 1 native, 2 to 4 an emulated 1541, 1571 or 1581
  std::array<std::uint8_t, NAME_LENGTH> name;
  // Where it lies in the file, in bytes.
  std::size_t start;
  std::size_t size;
  std::vector<ListedDirectory> directories;
  // A native partition's free sectors in its map, an emulated one's blocks
  // free as its drive counts them; 0 for other types.
  std::uint32_t blocks_free;
};

// The partitions, or the refusal of the disk as the pass would refuse it:
// the table's damage, or the partition and link at which a directory
// breaks.
struct PartitionListing {
  std::vector<ListedPartition> partitions;
  std::string table_damage;
  std::optional<std::size_t> damaged_partition;
  std::optional<Link> damage;
};
PartitionListing list_cmd_disk(std::span<const std::uint8_t> file);

// A native partition alone: its directories with the blocks free of its
// map, or the link at which the walk stops.
struct NativeListing {
  std::vector<ListedDirectory> directories;
  std::uint32_t blocks_free = 0;
  std::optional<Link> damage;
};
NativeListing list_native_partition(std::span<const std::uint8_t> partition);

// A path as the page heads a listing with: the names without their 0xA0
// padding, joined by '/'; "" for the root.
std::vector<std::uint8_t> path_text(const std::vector<std::array<std::uint8_t, NAME_LENGTH>>& path);

}  // namespace d64marker
