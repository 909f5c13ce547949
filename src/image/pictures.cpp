// SPDX-License-Identifier: MIT
#include "pictures.hpp"

#include <algorithm>

namespace d64marker {

// Finds a disk's picture files by measuring the chain of every directory entry in use, without
// decoding a picture. The image overload opens the disk and reads its directory, giving an empty
// list if either fails, then hands both to the overload that scans the slots. That one asks
// chain_picture_format for a row of the format table and keeps the entries that get one.
const PictureFormat* chain_picture_format(const Disk& disk, Link start) {
  return chain_picture_format(measure_chain(disk, start));
}

const PictureFormat* chain_picture_format(const ChainMeasure& measure) {
  if (measure.damage) {
    return nullptr;
  }
  // Low byte first: head bytes 0x00 and 0x60 give 0x6000, which with a length of 10,003 is Koala
  // Painter.
  return find_picture_format(static_cast<std::uint16_t>(measure.head[0] | measure.head[1] << 8U),
                             measure.length);
}

std::vector<PictureEntry> list_pictures(std::span<const std::uint8_t> image) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
  if (!opened.disk) {
    return {};
  }
  const DirectoryChain directory = read_directory_chain(*opened.disk);
  if (directory.damage) {
    return {};
  }
  return list_pictures(*opened.disk, directory.sectors);
}

std::vector<PictureEntry> list_pictures(const Disk& disk, std::span<const Sector> directory) {
  std::vector<PictureEntry> pictures;
  std::size_t slot = 0;
  for (const Sector& sector : directory) {
    // The slot advances in the loop header, so an entry skipped by continue is still counted.
    for (std::size_t entry = 0; entry < ENTRIES_PER_SECTOR; ++entry, ++slot) {
      const std::span<const std::uint8_t> bytes =
          std::span(sector.bytes).subspan(entry * ENTRY_SIZE, ENTRY_SIZE);
      if (bytes[ENTRY_FILE_TYPE] == 0) {
        continue;
      }
      const Link start{bytes[ENTRY_START], bytes[ENTRY_START + 1]};
      if (const PictureFormat* format = chain_picture_format(disk, start)) {
        PictureEntry picture{slot, {}, start, bytes[ENTRY_FILE_TYPE], format};
        std::copy_n(bytes.begin() + ENTRY_NAME, NAME_LENGTH, picture.name.begin());
        pictures.push_back(picture);
      }
    }
  }
  return pictures;
}

}  // namespace d64marker
