// SPDX-License-Identifier: MIT
#include "cmd_partitions.hpp"

#include <algorithm>

#include "native_partition.hpp"
#include "refusal.hpp"
#include "sectors.hpp"

namespace d64marker {
namespace {

// An entry of the table: bytes 0 and 1 of a block's first entry link to
// the next block; byte 2 is the type, 0x05 to 0x14 the name, and 0x15 to
// 0x17 the start and 0x1D to 0x1F the size in blocks, high byte first.
constexpr std::size_t PARTITION_TYPE = 2;
constexpr std::size_t PARTITION_NAME = 5;
constexpr std::size_t PARTITION_START = 0x15;
constexpr std::size_t PARTITION_SIZE = 0x1D;
constexpr std::array<std::uint8_t, NAME_LENGTH> SYSTEM_NAME = {
    'S', 'Y', 'S', 'T', 'E', 'M', 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0};

// Counted in 64 bits: 0xFFFFFF blocks are more bytes than a 32-bit size
// holds, as the page's is.
std::uint64_t blocks_at(std::span<const std::uint8_t> entry, std::size_t at) {
  return (std::uint64_t{entry[at]} << 16U | std::uint64_t{entry[at + 1]} << 8U | entry[at + 2]) *
         CMD_BLOCK_SIZE;
}

std::string link_text(Link link) {
  return "track " + std::to_string(link.track) + ", sector " + std::to_string(link.sector);
}

std::string partition_text(std::size_t number) { return "partition " + std::to_string(number); }

// The table's blocks in chain order, linked as the sectors of track 1 from
// the table's first block, 1/0, on; or what is wrong with the chain.
struct TableBlocks {
  std::vector<std::size_t> offsets;
  std::string damage;
};
TableBlocks read_table_blocks(std::span<const std::uint8_t> file, const CmdLayout& layout) {
  const std::size_t blocks = (layout.sectors_size - layout.table) / SECTOR_SIZE;
  std::vector<bool> reached(blocks);
  TableBlocks table;
  for (Link link{1, 0}; link.track != 0;) {
    const std::size_t index = (link.track - 1U) * 256U + link.sector;
    if (index >= blocks) {
      return {{}, "its partition table leaves the system area at " + link_text(link)};
    }
    if (reached[index]) {
      return {{}, "its partition table loops at " + link_text(link)};
    }
    reached[index] = true;
    const std::size_t offset = layout.table + index * SECTOR_SIZE;
    table.offsets.push_back(offset);
    link = Link{file[offset], file[offset + 1]};
  }
  return table;
}

std::string_view emulated_name(std::uint8_t type) { return kind_name(emulated_kind(type)); }

// The pass over each partition in turn; stops at the first damaged one.
CmdPass pass_partitions(std::span<std::uint8_t> file, const PartitionTable& table,
                        Direction direction) {
  CmdPass pass;
  for (const CmdPartition& partition : table.partitions) {
    const std::size_t image_size = emulated_image_size(partition.type);
    if (partition.type != static_cast<std::uint8_t>(PartitionType::NATIVE) && image_size == 0) {
      continue;
    }
    std::size_t entries = 0;
    std::size_t names = 0;
    std::vector<MarkerChange> changes;
    std::optional<Link> damage;
    if (image_size == 0) {
      NativePass native =
          update_native_partition(file.subspan(partition.start, partition.size), direction);
      entries = native.entries_in_use;
      names = native.names;
      changes = std::move(native.changes);
      damage = native.damage;
    } else {
      // Opened by its type, not told again from its bytes: a D64 whose
      // first sector begins like an X64 or G64 file is still a D64.
      const std::span<std::uint8_t> image = file.subspan(partition.start, image_size);
      const Disk disk = *open_disk(image, emulated_kind(partition.type)).disk;
      DirectoryPass emulated = update_directory(image, disk, direction);
      entries = emulated.entries_in_use;
      names = emulated.names;
      changes = std::move(emulated.changes);
      damage = emulated.damage;
    }
    if (damage) {
      pass = {};
      pass.damaged_partition = partition.number;
      pass.damage = damage;
      return pass;
    }
    pass.entries_in_use += entries;
    pass.names += names;
    for (MarkerChange& change : changes) {
      change.offset += partition.start;
      pass.changes.push_back(change);
    }
  }
  return pass;
}

}  // namespace

const CmdLayout* cmd_layout_for(std::size_t file_size) {
  const auto* found =
      std::find_if(CMD_LAYOUTS.begin(), CMD_LAYOUTS.end(), [file_size](const CmdLayout& layout) {
        return file_size == layout.sectors_size ||
               file_size == layout.sectors_size / SECTOR_SIZE * (SECTOR_SIZE + 1);
      });
  return found != CMD_LAYOUTS.end() ? found : nullptr;
}

SourceKind emulated_kind(std::uint8_t type) {
  switch (static_cast<PartitionType>(type)) {
    case PartitionType::EMULATED_1541:
      return SourceKind::D64;
    case PartitionType::EMULATED_1571:
      return SourceKind::D71;
    default:
      return SourceKind::D81;
  }
}

std::size_t emulated_image_size(std::uint8_t type) {
  switch (static_cast<PartitionType>(type)) {
    case PartitionType::EMULATED_1541:
      return 174'848;
    case PartitionType::EMULATED_1571:
      return 349'696;
    case PartitionType::EMULATED_1581:
      return 819'200;
    default:
      return 0;
  }
}

PartitionTable read_partition_table(std::span<const std::uint8_t> file) {
  PartitionTable table;
  table.layout = cmd_layout_for(file.size());
  if (table.layout == nullptr) {
    table.damage = "its length is not one of a D1M, D2M or D4M";
    return table;
  }
  const CmdLayout& layout = *table.layout;
  TableBlocks blocks = read_table_blocks(file, layout);
  if (!blocks.damage.empty()) {
    table.damage = std::move(blocks.damage);
    return table;
  }
  const std::span<const std::uint8_t> first = file.subspan(blocks.offsets.front(), ENTRY_SIZE);
  if (first[PARTITION_TYPE] != static_cast<std::uint8_t>(PartitionType::SYSTEM) ||
      !std::equal(SYSTEM_NAME.begin(), SYSTEM_NAME.end(), first.begin() + PARTITION_NAME)) {
    table.damage = "its partition table does not begin with the SYSTEM entry";
    return table;
  }
  for (std::size_t block = 0; block < blocks.offsets.size(); ++block) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::span<const std::uint8_t> entry =
          file.subspan(blocks.offsets[block] + slot * ENTRY_SIZE, ENTRY_SIZE);
      const std::uint8_t type = entry[PARTITION_TYPE];
      if (type == static_cast<std::uint8_t>(PartitionType::NONE) ||
          type == static_cast<std::uint8_t>(PartitionType::SYSTEM)) {
        continue;
      }
      const std::size_t number = block * ENTRIES_PER_SECTOR + slot;
      // The last physical track is the system area, the table's own: no
      // partition reaches into it.
      const std::uint64_t start = blocks_at(entry, PARTITION_START);
      const std::uint64_t end = start + blocks_at(entry, PARTITION_SIZE);
      if (end > layout.sectors_size) {
        table.damage = partition_text(number) + " runs past the end of the sectors";
        return table;
      }
      if (end > layout.system_area) {
        table.damage = partition_text(number) + " runs into the system area";
        return table;
      }
      CmdPartition partition{
          number, type, {}, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
      std::copy_n(entry.begin() + PARTITION_NAME, NAME_LENGTH, partition.name.begin());
      const std::size_t image_size = emulated_image_size(type);
      if (partition.size < image_size) {
        table.damage = partition_text(partition.number) + " is smaller than the " +
                       std::string(emulated_name(type)) + " image it holds";
        return table;
      }
      table.partitions.push_back(partition);
    }
  }
  // Sorted by start, a partition overlaps another only if it overlaps the
  // one before it that reaches furthest.
  std::vector<const CmdPartition*> by_start;
  for (const CmdPartition& partition : table.partitions) {
    if (partition.size != 0) {
      by_start.push_back(&partition);
    }
  }
  std::stable_sort(
      by_start.begin(), by_start.end(),
      [](const CmdPartition* a, const CmdPartition* b) { return a->start < b->start; });
  const CmdPartition* furthest = nullptr;
  for (const CmdPartition* partition : by_start) {
    if (furthest != nullptr && partition->start < furthest->start + furthest->size) {
      const auto [low, high] = std::minmax(furthest->number, partition->number);
      table.damage =
          "partitions " + std::to_string(low) + " and " + std::to_string(high) + " overlap";
      table.partitions.clear();
      return table;
    }
    if (furthest == nullptr ||
        partition->start + partition->size > furthest->start + furthest->size) {
      furthest = partition;
    }
  }
  return table;
}

CmdPass update_cmd_disk(std::span<std::uint8_t> file, Direction direction) {
  const PartitionTable table = read_partition_table(file);
  if (!table.damage.empty()) {
    CmdPass pass;
    pass.table_damage = table.damage;
    return pass;
  }
  // A first pass that keeps every marker finds a damaged partition before
  // any other partition's bytes change.
  CmdPass check = pass_partitions(file, table, direction_of(false, false));
  if (check.damage) {
    return check;
  }
  return pass_partitions(file, table, direction);
}

std::string cmd_damage_message(std::string_view source, std::string_view disk_name,
                               const CmdPass& pass) {
  if (!pass.table_damage.empty()) {
    return "ERROR: File '" + std::string(source) + "' is a damaged " + std::string(disk_name) +
           " image: " + pass.table_damage + ".\n";
  }
  if (pass.damage && pass.damaged_partition) {
    return "ERROR: Directory of '" + std::string(source) + "' is damaged in " +
           partition_text(*pass.damaged_partition) + " at " + link_text(*pass.damage) + ".\n";
  }
  return "";
}

}  // namespace d64marker
