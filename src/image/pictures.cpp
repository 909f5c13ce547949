// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>
#include <numeric>

#include "file_chain.hpp"
#include "koala.hpp"

namespace d64marker {
bool is_koala_chain(const Disk& disk, Link start) {
  const SectorChain chain = follow_chain(disk, start);
  if (chain.damage || chain.sectors.empty()) {
    return false;
  }
  const std::size_t size = std::accumulate(
      chain.sectors.begin(), chain.sectors.end(), std::size_t{0},
      [](std::size_t sum, const Sector& sector) { return sum + sector_data(sector).size(); });
  const std::span<const std::uint8_t> first = sector_data(chain.sectors.front());
  return size == KOALA_FILE_SIZE && first.size() >= 2 && first[0] == (KOALA_LOAD_ADDRESS & 0xFFU) &&
         first[1] == KOALA_LOAD_ADDRESS >> 8U;
}

std::vector<PictureEntry> find_pictures(std::span<const std::uint8_t> image) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
  if (!opened.disk) {
    return {};
  }
  const DirectoryChain directory = read_directory_chain(*opened.disk);
  if (directory.damage) {
    return {};
  }
  return find_pictures(*opened.disk, directory.sectors);
}

std::vector<PictureEntry> find_pictures(const Disk& disk, std::span<const Sector> directory) {
  std::vector<PictureEntry> pictures;
  std::size_t slot = 0;
  for (const Sector& sector : directory) {
    for (std::size_t entry = 0; entry < ENTRIES_PER_SECTOR; ++entry, ++slot) {
      const std::span<const std::uint8_t> bytes =
          std::span(sector.bytes).subspan(entry * ENTRY_SIZE, ENTRY_SIZE);
      const Link start{bytes[ENTRY_START], bytes[ENTRY_START + 1]};
      if (bytes[ENTRY_FILE_TYPE] != 0 && is_koala_chain(disk, start)) {
        PictureEntry picture{slot, {}, start};
        std::copy_n(bytes.begin() + ENTRY_NAME, NAME_LENGTH, picture.name.begin());
        pictures.push_back(picture);
      }
    }
  }
  return pictures;
}

}  // namespace d64marker
