// SPDX-License-Identifier: MIT
#include "geometry.hpp"

namespace d64marker {
namespace {

// Checks while compiling that the track tables add up to the lengths the formats state, and turns
// a 1541 track and sector into a byte offset.
static_assert(D64_GEOMETRY.track_offsets[35] == IMAGE_SIZE);
static_assert(D71_GEOMETRY.track_offsets[35] == IMAGE_SIZE &&
              D71_GEOMETRY.track_offsets[69] == 349'696 - 17 * 256);
static_assert(D80_GEOMETRY.track_offsets[76] + 23 * SECTOR_SIZE == D80_GEOMETRY.sizes[0]);
static_assert(D82_GEOMETRY.track_offsets[77] == D80_GEOMETRY.sizes[0] &&
              D82_GEOMETRY.track_offsets[153] + 23 * SECTOR_SIZE == D82_GEOMETRY.sizes[0]);
static_assert(D80_GEOMETRY.sizes[1] == D80_GEOMETRY.sizes[0] / SECTOR_SIZE * (SECTOR_SIZE + 1));

}  // namespace

std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector) {
  // 18/1 gives 17 * 21 * 256 + 256 = 91,648; track 0 has no entry.
  return TRACK_OFFSETS[track - 1U] + static_cast<std::int32_t>(SECTOR_SIZE) * sector;
}

}  // namespace d64marker
