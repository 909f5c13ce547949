// SPDX-License-Identifier: MIT
// The directory of a disk image as a C64 lists it: the disk name and id from
// the header sector, one line per file in use with its size in blocks, name
// and type, and the blocks free from the allocation map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry.hpp"
#include "sectors.hpp"

namespace d64marker {

// The disk name is 16 bytes padded with 0xA0; the id is the two id
// characters, a shifted space and the DOS type ("2A", "3D").
inline constexpr std::size_t DISK_ID_LENGTH = 5;

struct ListedFile {
  std::uint16_t blocks;  // entry bytes 30 and 31, low byte first
  std::array<std::uint8_t, NAME_LENGTH> name;
  std::uint8_t type;  // entry byte 2, as it stands
  Link start;         // entry bytes 3 and 4: the file's first sector
  // The entry's slot in the directory chain, counting every slot from 0,
  // empty ones too: eight to a sector.
  std::size_t slot;
};

struct DirectoryListing {
  std::array<std::uint8_t, NAME_LENGTH> disk_name;
  std::array<std::uint8_t, DISK_ID_LENGTH> disk_id;
  std::vector<ListedFile> files;  // every entry in use, in chain order
  std::uint32_t blocks_free;
};

// The listing of every entry the directory pass would visit, or the link at
// which the pass would refuse the image.
// A G64 or G71 whose tables cannot be read has file_damage instead, what is
// wrong with it.
struct ListingResult {
  std::optional<DirectoryListing> listing;
  std::optional<Link> damage;
  std::string file_damage;
};
ListingResult list_directory(std::span<const std::uint8_t> image);
ListingResult list_directory(const Disk& disk);

// The type column of a listing: DEL, SEQ, PRG, USR or REL from the low three
// bits ("???" for the three values no DOS writes), after a "*" for a file
// that was never closed (bit 7 clear) and before a "<" for a locked one
// (bit 6): "PRG", "*SEQ", "USR<". In a CMD native partition, type 6 is a
// subdirectory, "DIR".
std::string file_type_text(std::uint8_t type, bool native = false);

// The blocks free, as the drive counts them from the free-sector counts of
// its allocation map, the directory track left out: for a D64, header byte
// 4 * track over tracks 1 to 35; for a D71 also the counts of tracks 36 to 70
// at header bytes 0xDD to 0xFF; for a D81, byte 0x10 + 6 * track of the
// allocation sectors 40/1 (tracks 1 to 40) and 40/2 (tracks 41 to 80); for a
// D80 or D82, along the map's chain from the header's link up to 39/1, byte
// 6 + 5 * (track - byte 4) of each map sector for the tracks from its byte 4
// up to, not including, its byte 5. Without a header sector, 0.
std::uint32_t blocks_free(std::span<const std::uint8_t> image);
std::uint32_t blocks_free(const Disk& disk, const Sector& header);

}  // namespace d64marker
