// SPDX-License-Identifier: MIT
#include "native_partition.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

namespace d64marker {
namespace {

// The allocation map gives each track 32 bytes, track 1's from byte 0x20 of
// 1/2 on, through the sectors after it.
constexpr std::size_t MAP_TRACK_SIZE = 32;
constexpr std::size_t MAP_START = 0x20;

// A directory waiting to be walked: the header a link led to, and the
// directory and entry name that led there.
struct Pending {
  Link header;
  std::optional<std::size_t> parent;
  std::array<std::uint8_t, NAME_LENGTH> name{};
};

}  // namespace

std::optional<std::size_t> native_offset(std::size_t partition_size, Link link) {
  return sector_offset_in(NATIVE_GEOMETRY, partition_size, link);
}

NativeTree read_native_tree(std::span<const std::uint8_t> partition) {
  if (!has_native_header(partition) || !native_offset(partition.size(), NATIVE_HEADER)) {
    return {{}, NATIVE_HEADER};
  }
  // One flag per sector of the partition, shared by every chain: every
  // header and directory sector is reached once, or the walk stops there.
  const Disk disk = native_disk(partition);
  std::vector<bool> reached(sector_indexes(disk));

  NativeTree tree;
  // Taken from the back: a directory's subdirectories are pushed last to
  // first, so the first is walked whole before the second.
  std::vector<Pending> pending{{NATIVE_HEADER, std::nullopt, {}}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const std::optional<Sector> header = read_sector(disk, next.header);
    if (!header || reached[header->index]) {
      return {{}, next.header};
    }
    reached[header->index] = true;
    NativeDirectory directory{next.parent, next.name, next.header, {}};
    // A header whose link track is 0 heads an empty directory.
    const Link first{header->bytes[0], header->bytes[1]};
    const SectorChain chain = first.track == 0 ? SectorChain{} : follow_chain(disk, first, reached);
    if (chain.damage) {
      return {{}, chain.damage};
    }
    std::vector<Pending> subdirectories;
    for (const Sector& sector : chain.sectors) {
      directory.sectors.push_back(sector.link);
      for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
        const std::span<const std::uint8_t> entry =
            std::span(sector.bytes).subspan(slot * ENTRY_SIZE, ENTRY_SIZE);
        if (!is_native_directory_entry(entry)) {
          continue;
        }
        Pending child{Link{entry[ENTRY_START], entry[ENTRY_START + 1]}, tree.directories.size()};
        std::copy_n(entry.begin() + ENTRY_NAME, NAME_LENGTH, child.name.begin());
        subdirectories.push_back(child);
      }
    }
    std::move(subdirectories.rbegin(), subdirectories.rend(), std::back_inserter(pending));
    tree.directories.push_back(std::move(directory));
  }
  return tree;
}

std::vector<std::array<std::uint8_t, NAME_LENGTH>> native_path(const NativeTree& tree,
                                                               std::size_t directory) {
  std::vector<std::array<std::uint8_t, NAME_LENGTH>> path;
  for (std::size_t at = directory; tree.directories[at].parent; at = *tree.directories[at].parent) {
    path.push_back(tree.directories[at].name);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool is_native_directory_entry(std::span<const std::uint8_t> entry) {
  return entry[ENTRY_FILE_TYPE] != 0 && (entry[ENTRY_FILE_TYPE] & 7U) == NATIVE_DIRECTORY_TYPE;
}

NativePass update_native_partition(std::span<std::uint8_t> partition, Direction direction) {
  NativePass pass;
  const NativeTree tree = read_native_tree(partition);
  if (tree.damage) {
    pass.damage = tree.damage;
    return pass;
  }
  for (const NativeDirectory& directory : tree.directories) {
    for (const Link link : directory.sectors) {
      const std::size_t offset = *native_offset(partition.size(), link);
      for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
        const std::span<std::uint8_t, ENTRY_SIZE> entry =
            partition.subspan(offset + slot * ENTRY_SIZE).first<ENTRY_SIZE>();
        if (entry[ENTRY_FILE_TYPE] == 0) {
          continue;
        }
        ++pass.entries_in_use;
        if (update_entry(entry, direction)) {
          ++pass.names;
          pass.changes.push_back({offset + slot * ENTRY_SIZE + ENTRY_NAME, entry[ENTRY_NAME]});
        }
      }
    }
  }
  return pass;
}

std::uint32_t native_blocks_free(std::span<const std::uint8_t> partition) {
  const std::optional<std::size_t> map = native_offset(partition.size(), NATIVE_MAP);
  if (!map) {
    return 0;
  }
  const std::size_t tracks =
      std::min<std::size_t>(partition.size() / NATIVE_TRACK_BYTES, NATIVE_MOST_TRACKS);
  std::uint32_t free = 0;
  for (std::size_t track = 1; track <= tracks; ++track) {
    const std::size_t at = *map + MAP_START + (track - 1) * MAP_TRACK_SIZE;
    if (at + MAP_TRACK_SIZE > partition.size()) {
      break;
    }
    for (std::size_t i = 0; i < MAP_TRACK_SIZE; ++i) {
      free += static_cast<std::uint32_t>(std::popcount(partition[at + i]));
    }
  }
  return free;
}

}  // namespace d64marker
