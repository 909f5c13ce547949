// SPDX-License-Identifier: MIT
// The files of every kind of disk the program converts, each placed by
// three numbers: its partition (0 on every disk but a D1M, D2M or D4M, where
// it is the partition's place in the table, SYSTEM being 0), its directory
// within that partition (0 the root; a native partition's subdirectories
// follow in the pass's order) and its slot in that directory's chain,
// counting every slot from 0, empty ones too. Nothing here touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "file_chain.hpp"
#include "pictures.hpp"
#include "sectors.hpp"

namespace d64marker {

// The sectors of one partition, in which its links are counted: a disk of
// sectors whole, a native partition (a DNP, or one of a CMD disk) of its
// own tracks, or the D64, D71 or D81 an emulated partition holds. Nothing
// for a partition of another type, a number the disk does not have, or a
// disk whose tables cannot be read.
std::optional<Disk> open_partition(std::span<const std::uint8_t> image, std::size_t partition);

// The same for a partition of a D1M, D2M or D4M of that type, lying at
// start for size bytes of the file, as its table lists it.
std::optional<Disk> cmd_partition_disk(std::span<const std::uint8_t> image, std::uint8_t type,
                                       std::size_t start, std::size_t size);

// One directory of a partition: its place, its path (the names that lead
// to it from the root without their padding, joined by '/'; none for the
// root) and its sectors in chain order, as they stand.
struct PlacedDirectory {
  std::size_t directory;
  std::vector<std::uint8_t> path;
  std::vector<Sector> sectors;
};

// A partition whose directories read, with the disk its chains are read on.
struct PlacedPartition {
  std::size_t partition;
  Disk disk;
  bool native;
  std::vector<PlacedDirectory> directories;
};

// Every partition of the disk whose directories all read, in table order
// (the one partition of any other disk), or only the one asked for.
std::vector<PlacedPartition> place_directories(std::span<const std::uint8_t> image,
                                               std::optional<std::size_t> only = std::nullopt);

// The file of an entry by its place, as read_file_chain reads it, with the
// damage of a chain that cannot be followed; nothing when the place holds
// no entry in use or it is a native partition's subdirectory.
std::optional<FileContents> read_placed_file(std::span<const std::uint8_t> image,
                                             std::size_t partition, std::size_t directory,
                                             std::size_t slot);

// A picture of any format with its place.
struct PlacedPicture {
  std::size_t partition;
  std::size_t directory;
  std::vector<std::uint8_t> path;
  PictureEntry entry;
};

// Every picture of every partition and directory, in the pass's order.
std::vector<PlacedPicture> list_placed_pictures(std::span<const std::uint8_t> image);
std::vector<PlacedPicture> list_placed_pictures(std::span<const PlacedPartition> partitions);

}  // namespace d64marker
