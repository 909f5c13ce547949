// SPDX-License-Identifier: MIT
#include "directory_listing.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace d64marker {
namespace {

// Entry bytes 30 and 31 hold the file's size in blocks, low byte first.
constexpr std::size_t ENTRY_BLOCKS = 30;

// A 1541 header keeps the allocation map of tracks 1 to 35 from byte 4, four
// bytes per track, the first of them the track's count of free sectors; a
// 1571 header adds the counts of tracks 36 to 70 from byte 0xDD.
constexpr std::size_t HEADER_ALLOCATION_MAP = 4;
constexpr std::size_t ALLOCATION_ENTRY_SIZE = 4;
constexpr std::size_t SIDE_TRACKS = 35;
constexpr std::size_t SIDE_TWO_COUNTS = 0xDD;
constexpr std::size_t DIRECTORY_TRACK = 18;
// A 1581 keeps its map in two sectors after the header, 40 tracks each,
// six bytes per track from byte 0x10, the first the count of free sectors.
constexpr std::size_t D81_MAP_TRACKS = 40;
constexpr std::size_t D81_MAP_START = 0x10;
constexpr std::size_t D81_MAP_ENTRY_SIZE = 6;
constexpr std::size_t D81_DIRECTORY_TRACK = 40;
// An 8050 or 8250 keeps its map in a chain of sectors from the header's
// link: each maps the tracks from its byte 4 up to, not including, its byte
// 5, five bytes per track from byte 6, the first the count of free sectors.
// The chain ends where it links to the directory, 39/1.
constexpr std::size_t CBM_MAP_FIRST_TRACK = 4;
constexpr std::size_t CBM_MAP_END_TRACK = 5;
constexpr std::size_t CBM_MAP_START = 6;
constexpr std::size_t CBM_MAP_ENTRY_SIZE = 5;
constexpr std::size_t CBM_DIRECTORY_TRACK = 39;

// The free counts along an 8050 or 8250 map, as far as its chain can be
// followed: a link to track 0 or to the directory ends it, as does a link
// outside the disk or back to a sector already counted. A sector counts only
// the tracks of the disk whose entries it holds whole.
std::uint32_t cbm_blocks_free(const Disk& disk, const Sector& header) {
  const Geometry& geometry = *disk.geometry;
  std::vector<std::size_t> counted{header.index};
  std::uint32_t free = 0;
  for (Link link{header.bytes[0], header.bytes[1]};
       link.track != 0 && !(geometry.directory && link.track == geometry.directory->track &&
                            link.sector == geometry.directory->sector);) {
    const std::optional<Sector> sector = read_sector(disk, link);
    if (!sector || std::find(counted.begin(), counted.end(), sector->index) != counted.end()) {
      break;
    }
    counted.push_back(sector->index);
    const std::span<const std::uint8_t> map = sector->bytes;
    const std::size_t first = map[CBM_MAP_FIRST_TRACK];
    const std::size_t end = std::min<std::size_t>(map[CBM_MAP_END_TRACK], geometry.last_track + 1U);
    for (std::size_t track = std::max<std::size_t>(first, 1); track < end; ++track) {
      const std::size_t entry = CBM_MAP_START + (track - first) * CBM_MAP_ENTRY_SIZE;
      if (entry + CBM_MAP_ENTRY_SIZE > SECTOR_SIZE) {
        break;
      }
      if (track != CBM_DIRECTORY_TRACK) {
        free += map[entry];
      }
    }
    link = Link{map[0], map[1]};
  }
  return free;
}

// The type's low three bits: DEL, SEQ, PRG, USR and REL are 0 to 4.
constexpr std::array<const char*, 8> TYPE_NAMES = {"DEL", "SEQ", "PRG", "USR",
                                                   "REL", "???", "???", "???"};
constexpr std::uint8_t TYPE_MASK = 0x07;
constexpr std::uint8_t CLOSED_BIT = 0x80;
constexpr std::uint8_t LOCKED_BIT = 0x40;

}  // namespace

ListingResult list_directory(std::span<const std::uint8_t> image) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
  if (!opened.disk) {
    return {std::nullopt, std::nullopt, opened.damage};
  }
  return list_directory(*opened.disk);
}

ListingResult list_directory(const Disk& disk) {
  const DirectoryChain chain = read_directory_chain(disk);
  if (chain.damage) {
    return {std::nullopt, chain.damage, ""};
  }
  // A passed chain has read the header sector.
  const Geometry& geometry = *disk.geometry;
  const Sector header = *read_sector(disk, geometry.header);

  DirectoryListing listing{};
  std::copy_n(header.bytes.begin() + static_cast<std::ptrdiff_t>(geometry.disk_name), NAME_LENGTH,
              listing.disk_name.begin());
  std::copy_n(header.bytes.begin() + static_cast<std::ptrdiff_t>(geometry.disk_id), DISK_ID_LENGTH,
              listing.disk_id.begin());
  listing.blocks_free = blocks_free(disk, header);
  std::size_t slot = 0;
  for (const Sector& sector : chain.sectors) {
    for (std::size_t in_sector = 0; in_sector < ENTRIES_PER_SECTOR; ++in_sector, ++slot) {
      const std::span<const std::uint8_t> entry =
          std::span(sector.bytes).subspan(in_sector * ENTRY_SIZE, ENTRY_SIZE);
      if (entry[ENTRY_FILE_TYPE] == 0) {
        continue;
      }
      ListedFile file{};
      file.blocks = static_cast<std::uint16_t>(entry[ENTRY_BLOCKS] | entry[ENTRY_BLOCKS + 1] << 8U);
      std::copy_n(entry.begin() + ENTRY_NAME, NAME_LENGTH, file.name.begin());
      file.type = entry[ENTRY_FILE_TYPE];
      file.start = Link{entry[ENTRY_START], entry[ENTRY_START + 1]};
      file.slot = slot;
      listing.files.push_back(file);
    }
  }
  return {listing, std::nullopt, ""};
}

std::string file_type_text(std::uint8_t type, bool native) {
  std::string text = (type & CLOSED_BIT) != 0 ? "" : "*";
  text +=
      native && (type & TYPE_MASK) == NATIVE_DIRECTORY_TYPE ? "DIR" : TYPE_NAMES[type & TYPE_MASK];
  if ((type & LOCKED_BIT) != 0) {
    text += '<';
  }
  return text;
}

std::uint32_t blocks_free(std::span<const std::uint8_t> image) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
  if (!opened.disk) {
    return 0;
  }
  const std::optional<Sector> header = read_sector(*opened.disk, opened.disk->geometry->header);
  return header ? blocks_free(*opened.disk, *header) : 0;
}

std::uint32_t blocks_free(const Disk& disk, const Sector& header) {
  const Geometry& geometry = *disk.geometry;
  if (&geometry == &D80_GEOMETRY || &geometry == &D82_GEOMETRY) {
    return cbm_blocks_free(disk, header);
  }
  std::uint32_t free = 0;
  if (&geometry == &D81_GEOMETRY) {
    for (std::uint8_t map = 1; map <= 2; ++map) {
      const std::optional<Sector> sector = read_sector(disk, Link{geometry.header.track, map});
      for (std::size_t index = 0; sector && index < D81_MAP_TRACKS; ++index) {
        const std::size_t track = (map - 1U) * D81_MAP_TRACKS + index + 1;
        if (track != D81_DIRECTORY_TRACK) {
          free += sector->bytes[D81_MAP_START + index * D81_MAP_ENTRY_SIZE];
        }
      }
    }
    return free;
  }
  for (std::size_t track = 1; track <= SIDE_TRACKS; ++track) {
    if (track != DIRECTORY_TRACK) {
      free += header.bytes[HEADER_ALLOCATION_MAP + (track - 1) * ALLOCATION_ENTRY_SIZE];
    }
  }
  if (&geometry == &D71_GEOMETRY) {
    for (std::size_t track = 0; track < SIDE_TRACKS; ++track) {
      free += header.bytes[SIDE_TWO_COUNTS + track];
    }
  }
  return free;
}

}  // namespace d64marker
