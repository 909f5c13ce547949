// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>

#include "koala.hpp"

namespace d64marker {
namespace {

// Bytes 0 and 1 of a file's sector are its link; the rest is data.
constexpr std::size_t DATA_START = 2;
constexpr std::size_t DATA_SIZE = SECTOR_SIZE - DATA_START;

}  // namespace

bool is_koala_chain(const Disk& disk, Link start) {
  const SectorChain chain = follow_chain(disk, start);
  if (chain.damage || chain.sectors.empty()) {
    return false;
  }
  // The last sector's link sector byte is the index of its last byte used.
  const std::size_t last_used = chain.sectors.back().bytes[1];
  const std::size_t in_last = last_used < DATA_START ? 0 : last_used - 1;
  const std::size_t size = DATA_SIZE * (chain.sectors.size() - 1) + in_last;
  const std::array<std::uint8_t, SECTOR_SIZE>& first = chain.sectors.front().bytes;
  return size == KOALA_FILE_SIZE && first[DATA_START] == (KOALA_LOAD_ADDRESS & 0xFFU) &&
         first[DATA_START + 1] == KOALA_LOAD_ADDRESS >> 8U;
}

std::vector<PictureEntry> find_pictures(std::span<const std::uint8_t> image) {
  std::vector<PictureEntry> pictures;
  const OpenedDisk opened = open_disk(image);
  if (!opened.disk) {
    return pictures;
  }
  const DirectoryChain directory = read_directory_chain(*opened.disk);
  if (directory.damage) {
    return pictures;
  }
  std::size_t slot = 0;
  for (const Sector& sector : directory.sectors) {
    for (std::size_t entry = 0; entry < ENTRIES_PER_SECTOR; ++entry, ++slot) {
      const std::span<const std::uint8_t> bytes =
          std::span(sector.bytes).subspan(entry * ENTRY_SIZE, ENTRY_SIZE);
      const Link start{bytes[ENTRY_START], bytes[ENTRY_START + 1]};
      if (bytes[ENTRY_FILE_TYPE] != 0 && is_koala_chain(*opened.disk, start)) {
        PictureEntry picture{slot, {}, start};
        std::copy_n(bytes.begin() + ENTRY_NAME, NAME_LENGTH, picture.name.begin());
        pictures.push_back(picture);
      }
    }
  }
  return pictures;
}

}  // namespace d64marker
