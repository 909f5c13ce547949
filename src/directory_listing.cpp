// SPDX-License-Identifier: MIT
#include "directory_listing.hpp"

#include <algorithm>

namespace d64marker {
namespace {

// Entry bytes 30 and 31 hold the file's size in blocks, low byte first.
constexpr std::size_t ENTRY_BLOCKS = 30;
// The allocation map starts at header byte 4 with four bytes per track, the
// first of them the track's count of free sectors.
constexpr std::size_t HEADER_ALLOCATION_MAP = 4;
constexpr std::size_t ALLOCATION_ENTRY_SIZE = 4;
constexpr std::size_t MAPPED_TRACKS = 35;
constexpr std::size_t DIRECTORY_TRACK = 18;

// The type's low three bits: DEL, SEQ, PRG, USR and REL are 0 to 4.
constexpr std::array<const char*, 8> TYPE_NAMES = {"DEL", "SEQ", "PRG", "USR",
                                                   "REL", "???", "???", "???"};
constexpr std::uint8_t TYPE_MASK = 0x07;
constexpr std::uint8_t CLOSED_BIT = 0x80;
constexpr std::uint8_t LOCKED_BIT = 0x40;

}  // namespace

ListingResult list_directory(std::span<const std::uint8_t> image) {
  const DirectoryChain chain = read_directory_chain(image);
  if (chain.damage) {
    return {std::nullopt, chain.damage};
  }
  // A passed chain has the header sector inside the image.
  const std::size_t header_offset = *offset_inside(image, HEADER_SECTOR);
  const std::span<const std::uint8_t, SECTOR_SIZE> header =
      image.subspan(header_offset).first<SECTOR_SIZE>();

  DirectoryListing listing{};
  std::copy_n(header.begin() + HEADER_DISK_NAME, NAME_LENGTH, listing.disk_name.begin());
  std::copy_n(header.begin() + HEADER_DISK_ID, DISK_ID_LENGTH, listing.disk_id.begin());
  listing.blocks_free = blocks_free(header);
  for (const std::size_t sector : chain.sectors) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::span<const std::uint8_t> entry =
          image.subspan(sector + slot * ENTRY_SIZE, ENTRY_SIZE);
      if (entry[ENTRY_FILE_TYPE] == 0) {
        continue;
      }
      ListedFile file{};
      file.blocks = static_cast<std::uint16_t>(entry[ENTRY_BLOCKS] | entry[ENTRY_BLOCKS + 1] << 8U);
      std::copy_n(entry.begin() + ENTRY_NAME, NAME_LENGTH, file.name.begin());
      file.type = entry[ENTRY_FILE_TYPE];
      file.start = Link{entry[ENTRY_START], entry[ENTRY_START + 1]};
      listing.files.push_back(file);
    }
  }
  return {listing, std::nullopt};
}

std::string file_type_text(std::uint8_t type) {
  std::string text = (type & CLOSED_BIT) != 0 ? "" : "*";
  text += TYPE_NAMES[type & TYPE_MASK];
  if ((type & LOCKED_BIT) != 0) {
    text += '<';
  }
  return text;
}

std::uint32_t blocks_free(std::span<const std::uint8_t, SECTOR_SIZE> header) {
  std::uint32_t free = 0;
  for (std::size_t track = 1; track <= MAPPED_TRACKS; ++track) {
    if (track != DIRECTORY_TRACK) {
      free += header[HEADER_ALLOCATION_MAP + (track - 1) * ALLOCATION_ENTRY_SIZE];
    }
  }
  return free;
}

}  // namespace d64marker
