// SPDX-License-Identifier: MIT
#include "cmd_listing.hpp"

#include <algorithm>

#include "cmd_partitions.hpp"
#include "native_partition.hpp"

namespace d64marker {
namespace {

// A native header keeps the disk name at byte 4 and the id, a shifted
// space and the DOS version "1H" at 0x16; an entry its size in blocks at
// bytes 30 and 31, low byte first.
constexpr std::size_t NATIVE_DISK_NAME = 0x04;
constexpr std::size_t NATIVE_DISK_ID = 0x16;
constexpr std::size_t ENTRY_BLOCKS = 30;

std::span<const std::uint8_t> sector_at(std::span<const std::uint8_t> partition, Link link) {
  return partition.subspan(*native_offset(partition.size(), link), SECTOR_SIZE);
}

}  // namespace

NativeListing list_native_partition(std::span<const std::uint8_t> partition) {
  NativeListing result;
  const NativeTree tree = read_native_tree(partition);
  if (tree.damage) {
    result.damage = tree.damage;
    return result;
  }
  for (std::size_t place = 0; place < tree.directories.size(); ++place) {
    const NativeDirectory& directory = tree.directories[place];
    ListedDirectory listed{native_path(tree, place), {}};
    const std::span<const std::uint8_t> header = sector_at(partition, directory.header);
    std::copy_n(header.begin() + NATIVE_DISK_NAME, NAME_LENGTH, listed.listing.disk_name.begin());
    std::copy_n(header.begin() + NATIVE_DISK_ID, DISK_ID_LENGTH, listed.listing.disk_id.begin());
    for (std::size_t index = 0; index < directory.sectors.size(); ++index) {
      const std::span<const std::uint8_t> sector = sector_at(partition, directory.sectors[index]);
      for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
        const std::span<const std::uint8_t> entry = sector.subspan(slot * ENTRY_SIZE, ENTRY_SIZE);
        if (entry[ENTRY_FILE_TYPE] == 0) {
          continue;
        }
        ListedFile file{};
        file.blocks =
            static_cast<std::uint16_t>(entry[ENTRY_BLOCKS] | entry[ENTRY_BLOCKS + 1] << 8U);
        std::copy_n(entry.begin() + ENTRY_NAME, NAME_LENGTH, file.name.begin());
        file.type = entry[ENTRY_FILE_TYPE];
        file.start = Link{entry[ENTRY_START], entry[ENTRY_START + 1]};
        file.slot = index * ENTRIES_PER_SECTOR + slot;
        listed.listing.files.push_back(file);
      }
    }
    result.directories.push_back(std::move(listed));
  }
  // The partition's blocks free stand in its root's listing; a
  // subdirectory has no map of its own.
  result.blocks_free = native_blocks_free(partition);
  result.directories.front().listing.blocks_free = result.blocks_free;
  return result;
}

PartitionListing list_cmd_disk(std::span<const std::uint8_t> file) {
  PartitionListing result;
  const PartitionTable table = read_partition_table(file);
  if (!table.damage.empty()) {
    result.table_damage = table.damage;
    return result;
  }
  for (const CmdPartition& partition : table.partitions) {
    ListedPartition listed{
        partition.number, partition.type, partition.name, partition.start, partition.size, {}, 0};
    const std::size_t image_size = emulated_image_size(partition.type);
    std::optional<Link> damage;
    if (partition.type == static_cast<std::uint8_t>(PartitionType::NATIVE)) {
      NativeListing native = list_native_partition(file.subspan(partition.start, partition.size));
      damage = native.damage;
      listed.directories = std::move(native.directories);
      listed.blocks_free = native.blocks_free;
    } else if (image_size != 0) {
      const Disk disk =
          *open_disk(file.subspan(partition.start, image_size), emulated_kind(partition.type)).disk;
      const ListingResult emulated = list_directory(disk);
      damage = emulated.damage;
      if (emulated.listing) {
        listed.blocks_free = emulated.listing->blocks_free;
        listed.directories.push_back({{}, *emulated.listing});
      }
    }
    if (damage) {
      return {{}, "", partition.number, damage};
    }
    result.partitions.push_back(std::move(listed));
  }
  return result;
}

std::vector<std::uint8_t> path_text(
    const std::vector<std::array<std::uint8_t, NAME_LENGTH>>& path) {
  std::vector<std::uint8_t> text;
  for (const auto& name : path) {
    if (!text.empty()) {
      text.push_back('/');
    }
    text.insert(text.end(), name.begin(), std::find(name.begin(), name.end(), 0xA0));
  }
  return text;
}

}  // namespace d64marker
