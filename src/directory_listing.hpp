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

#include "disk_image.hpp"

namespace d64marker {

// Header bytes 0x90 to 0x9F hold the disk name, padded with 0xA0; bytes 0xA2
// to 0xA6 the two id characters, a shifted space and the DOS type ("2A").
inline constexpr std::size_t HEADER_DISK_NAME = 0x90;
inline constexpr std::size_t HEADER_DISK_ID = 0xA2;
inline constexpr std::size_t DISK_ID_LENGTH = 5;

struct ListedFile {
  std::uint16_t blocks;  // entry bytes 30 and 31, low byte first
  std::array<std::uint8_t, NAME_LENGTH> name;
  std::uint8_t type;  // entry byte 2, as it stands
  Link start;         // entry bytes 3 and 4: the file's first sector
};

struct DirectoryListing {
  std::array<std::uint8_t, NAME_LENGTH> disk_name;
  std::array<std::uint8_t, DISK_ID_LENGTH> disk_id;
  std::vector<ListedFile> files;  // every entry in use, in chain order
  std::uint32_t blocks_free;
};

// The listing of every entry the directory pass would visit, or the link at
// which the pass would refuse the image.
struct ListingResult {
  std::optional<DirectoryListing> listing;
  std::optional<Link> damage;
};
ListingResult list_directory(std::span<const std::uint8_t> image);

// The type column of a listing: DEL, SEQ, PRG, USR or REL from the low three
// bits ("???" for the three values no DOS writes), after a "*" for a file
// that was never closed (bit 7 clear) and before a "<" for a locked one
// (bit 6): "PRG", "*SEQ", "USR<".
std::string file_type_text(std::uint8_t type);

// The sum of the free-sector counts of the allocation map (header byte 4 *
// track) over tracks 1 to 35 but the directory track, 18, as the 1541 counts
// them.
std::uint32_t blocks_free(std::span<const std::uint8_t, SECTOR_SIZE> header);

}  // namespace d64marker
