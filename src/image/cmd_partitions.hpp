// SPDX-License-Identifier: MIT
// The disks of the CMD FD2000 and FD4000 drives, bytes only: a D1M, D2M or
// D4M holds partitions, listed in a table in the system area on its last
// track. A native partition is converted as a DNP, an emulated one as the
// D64, D71 or D81 it holds byte for byte; the table itself and every other
// partition stay as they are. Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk_image.hpp"
#include "source_kind.hpp"

namespace d64marker {

// A partition is laid out in blocks of 512 bytes.
inline constexpr std::size_t CMD_BLOCK_SIZE = 512;

// One of the three disks: its name, the length of its sectors (the file may
// add one error byte per sector, which is never read), where its system
// area starts (the last track, both sides of it: 20, 40 or 80 sectors of
// 256 bytes) and where its partition table starts, 2,048 bytes into it.
struct CmdLayout {
  std::string_view name;
  std::size_t sectors_size;
  std::size_t system_area;
  std::size_t table;
};
inline constexpr std::size_t CMD_TABLE_IN_SYSTEM_AREA = 2'048;
constexpr CmdLayout make_cmd_layout(std::string_view name, std::size_t sectors,
                                    std::size_t last_track_sectors) {
  const std::size_t system_area = (sectors - last_track_sectors) * SECTOR_SIZE;
  return {name, sectors * SECTOR_SIZE, system_area, system_area + CMD_TABLE_IN_SYSTEM_AREA};
}
inline constexpr std::array<CmdLayout, 3> CMD_LAYOUTS = {{
    make_cmd_layout("D1M", 3'240, 40),
    make_cmd_layout("D2M", 6'480, 80),
    make_cmd_layout("D4M", 12'960, 160),
}};
static_assert(CMD_LAYOUTS[0].table == 0xC8800 && CMD_LAYOUTS[1].table == 0x190800 &&
              CMD_LAYOUTS[2].table == 0x320800);

// The layout of a file of this length, with or without the error bytes;
// nothing for another length.
const CmdLayout* cmd_layout_for(std::size_t file_size);

// A partition's type, entry byte 2. SYSTEM is the table's first entry.
enum class PartitionType : std::uint8_t {
  NONE = 0,
  NATIVE = 1,
  EMULATED_1541 = 2,
  EMULATED_1571 = 3,
  EMULATED_1581 = 4,
  SYSTEM = 255,
};

// One entry of the table in use: its place (SYSTEM is 0), type byte, name,
// and where it lies in the file in bytes.
struct CmdPartition {
  std::size_t number;
  std::uint8_t type;
  std::array<std::uint8_t, NAME_LENGTH> name;
  std::size_t start;
  std::size_t size;
};

// The kind of image an emulated partition of a type from 2 to 4 holds: a
// D64, D71 or D81.
SourceKind emulated_kind(std::uint8_t type);

// The length of the disk image an emulated partition holds: 174,848 bytes
// for a 1541, 349,696 for a 1571, 819,200 for a 1581; 0 for other types.
std::size_t emulated_image_size(std::uint8_t type);

// The table read along its chain, every entry in use but SYSTEM in table
// order; or what is wrong with it: a chain that loops or leaves the system
// area, a first entry other than SYSTEM, a partition that runs past the
// sectors, two partitions that overlap, or an emulated partition smaller
// than its image.
struct PartitionTable {
  const CmdLayout* layout = nullptr;
  std::vector<CmdPartition> partitions;
  std::string damage;
};
PartitionTable read_partition_table(std::span<const std::uint8_t> file);

// The pass over a D1M, D2M or D4M: each native and emulated partition in
// table order, every directory read before the first byte changes. The
// changes' offsets are in the file; the dots of the progress line are
// entries_in_use. With damage (the table's, or a partition's directory at
// a link, numbered as the table counts), nothing changed.
struct CmdPass {
  std::size_t entries_in_use = 0;
  std::size_t names = 0;
  std::vector<MarkerChange> changes;
  std::string table_damage;
  std::optional<std::size_t> damaged_partition;
  std::optional<Link> damage;
};
CmdPass update_cmd_disk(std::span<std::uint8_t> file, Direction direction);

// The refusal of a damaged disk, with its line end: "ERROR: File 'NAME' is a
// damaged D2M image: WHAT." for the table, "ERROR: Directory of 'NAME' is
// damaged in partition N at track T, sector S." for a directory; "" for a
// pass without damage.
std::string cmd_damage_message(std::string_view source, std::string_view disk_name,
                               const CmdPass& pass);

}  // namespace d64marker
