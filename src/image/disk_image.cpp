// SPDX-License-Identifier: MIT
#include "disk_image.hpp"

#include <algorithm>

#include "sectors.hpp"

namespace d64marker {
namespace {

static_assert(D64_GEOMETRY.track_offsets[35] == IMAGE_SIZE);
static_assert(D71_GEOMETRY.track_offsets[35] == IMAGE_SIZE &&
              D71_GEOMETRY.track_offsets[69] == 349'696 - 17 * 256);
static_assert(D80_GEOMETRY.track_offsets[76] + 23 * SECTOR_SIZE == D80_GEOMETRY.sizes[0]);
static_assert(D82_GEOMETRY.track_offsets[77] == D80_GEOMETRY.sizes[0] &&
              D82_GEOMETRY.track_offsets[153] + 23 * SECTOR_SIZE == D82_GEOMETRY.sizes[0]);
static_assert(D80_GEOMETRY.sizes[1] == D80_GEOMETRY.sizes[0] / SECTOR_SIZE * (SECTOR_SIZE + 1));

// Every format a length may pick; a length none of them has is a D64's.
constexpr std::array<const Geometry*, 4> FIXED_LENGTH_GEOMETRIES = {&D71_GEOMETRY, &D81_GEOMETRY,
                                                                    &D80_GEOMETRY, &D82_GEOMETRY};

bool has_size(const Geometry& geometry, std::size_t size) {
  return size != 0 &&
         std::find(geometry.sizes.begin(), geometry.sizes.end(), size) != geometry.sizes.end();
}

}  // namespace

std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector) {
  return TRACK_OFFSETS[track - 1U] + static_cast<std::int32_t>(SECTOR_SIZE) * sector;
}

const Geometry& geometry_for(std::size_t image_size) {
  const auto* found = std::find_if(
      FIXED_LENGTH_GEOMETRIES.begin(), FIXED_LENGTH_GEOMETRIES.end(),
      [image_size](const Geometry* geometry) { return has_size(*geometry, image_size); });
  return found != FIXED_LENGTH_GEOMETRIES.end() ? **found : D64_GEOMETRY;
}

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
  DirectoryPass pass;
  const OpenedDisk opened = open_disk(image);
  if (!opened.disk) {
    pass.file_damage = opened.damage;
    return pass;
  }
  // The whole chain is read before the first byte changes, so a damaged
  // image is refused untouched.
  const DirectoryChain chain = read_directory_chain(*opened.disk);
  if (chain.damage) {
    pass.damage = chain.damage;
    return pass;
  }
  for (const Sector& sector : chain.sectors) {
    std::array<std::uint8_t, SECTOR_SIZE> bytes = sector.bytes;
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::span<std::uint8_t, ENTRY_SIZE> entry =
          std::span(bytes).subspan(slot * ENTRY_SIZE).first<ENTRY_SIZE>();
      if (entry[ENTRY_FILE_TYPE] != 0) {
        ++pass.entries_in_use;
        pass.names += update_entry(entry, direction) ? 1U : 0U;
      }
    }
    if (bytes != sector.bytes) {
      const std::vector<MarkerChange> changes = write_sector(image, *opened.disk, sector, bytes);
      pass.changes.insert(pass.changes.end(), changes.begin(), changes.end());
    }
  }
  return pass;
}

}  // namespace d64marker
