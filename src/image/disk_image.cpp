// SPDX-License-Identifier: MIT
#include "disk_image.hpp"

#include <utility>

namespace d64marker {

// The two cases exclude each other, so with both directions on a name is swapped once: 0x3F
// becomes 0x81 and is not turned back. A direction that maps a marker to itself returns false.
bool update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, Direction direction) {
  std::uint8_t& marker = entry[ENTRY_NAME];
  const std::uint8_t before = marker;
  if (marker == STD_MARKER) {
    marker = direction.std_becomes;
  } else if (marker == KOALA_MARKER) {
    marker = direction.koala_becomes;
  }
  return marker != before;
}

DirectoryPass update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std) {
  return update_directory(image, direction_of(to_koala, to_std));
}

DirectoryPass update_directory(std::span<std::uint8_t> image, Direction direction) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
  if (!opened.disk) {
    // Only file_damage is set here. The damage link stays empty, since no chain was walked.
    DirectoryPass pass;
    pass.file_damage = opened.damage;
    return pass;
  }
  return update_directory(image, *opened.disk, direction);
}

DirectoryPass update_directory(std::span<std::uint8_t> image, const Disk& disk,
                               Direction direction) {
  DirectoryPass pass;
  // The whole chain is read before the first byte changes, so a damaged
  // image is refused untouched.
  DirectoryChain chain = read_directory_chain(disk);
  if (chain.damage) {
    pass.damage = chain.damage;
    return pass;
  }
  for (Sector& sector : chain.sectors) {
    // The edits go to a copy, so write_sector receives the sector as it was read along with the
    // new bytes.
    std::array<std::uint8_t, SECTOR_SIZE> bytes = sector.bytes;
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::span<std::uint8_t, ENTRY_SIZE> entry =
          std::span(bytes).subspan(slot * ENTRY_SIZE).first<ENTRY_SIZE>();
      if (entry[ENTRY_FILE_TYPE] != 0) {
        ++pass.entries_in_use;
        pass.names += update_entry(entry, direction) ? 1U : 0U;
      }
    }
    // A sector in which no name changed is not written at all.
    if (bytes != sector.bytes) {
      const std::vector<MarkerChange> changes = write_sector(image, disk, sector, bytes);
      pass.changes.insert(pass.changes.end(), changes.begin(), changes.end());
      // Keeps the sectors handed back in pass.directory equal to what the image now holds.
      sector.bytes = bytes;
    }
  }
  pass.directory = std::move(chain.sectors);
  return pass;
}

}  // namespace d64marker
