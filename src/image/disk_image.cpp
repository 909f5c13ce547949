// SPDX-License-Identifier: MIT
#include "disk_image.hpp"

#include <algorithm>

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

// The offset in the disk of the sector a link names, for a disk whose
// geometry is known already.
std::optional<std::size_t> offset_in(const Geometry& geometry, std::span<const std::uint8_t> disk,
                                     Link link) {
  if (link.track < 1 || link.track > geometry.last_track) {
    return std::nullopt;
  }
  if (geometry.counts_sectors && link.sector >= geometry.sectors[link.track - 1U]) {
    return std::nullopt;
  }
  const std::size_t offset = geometry.track_offsets[link.track - 1U] + SECTOR_SIZE * link.sector;
  if (disk.size() < SECTOR_SIZE || offset > disk.size() - SECTOR_SIZE) {
    return std::nullopt;
  }
  return offset;
}

// follow_chain over the disk alone, its offsets counted from the disk's
// start; visited holds the sectors counted as visited already.
SectorChain follow_in(const Geometry& geometry, std::span<const std::uint8_t> disk, Link start,
                      std::vector<bool>& visited) {
  SectorChain chain;
  for (Link link = start;;) {
    const std::optional<std::size_t> offset = offset_in(geometry, disk, link);
    if (!offset || visited[*offset / SECTOR_SIZE]) {
      return {{}, link};
    }
    visited[*offset / SECTOR_SIZE] = true;
    chain.sectors.push_back(*offset);
    // A link track of 0 ends the chain.
    link = Link{disk[*offset], disk[*offset + 1]};
    if (link.track == 0) {
      return chain;
    }
  }
}

// The offsets of a chain of the disk as offsets of the file.
SectorChain in_file(SectorChain chain, std::size_t start) {
  std::transform(chain.sectors.begin(), chain.sectors.end(), chain.sectors.begin(),
                 [start](std::size_t offset) { return offset + start; });
  return chain;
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

DiskLayout disk_layout(std::span<const std::uint8_t> file) {
  // An X64 holds a 1541 disk, whatever the length after its header.
  if (identify_source(file) == SourceKind::X64) {
    return {X64_HEADER_SIZE, &D64_GEOMETRY};
  }
  return {0, &geometry_for(file.size())};
}

std::optional<std::size_t> offset_inside(std::span<const std::uint8_t> image, Link link) {
  const DiskLayout layout = disk_layout(image);
  const std::optional<std::size_t> offset =
      offset_in(*layout.geometry, image.subspan(layout.start), link);
  return offset ? std::optional(*offset + layout.start) : std::nullopt;
}

SectorChain follow_chain(std::span<const std::uint8_t> image, Link start) {
  // Every sector starts at a multiple of SECTOR_SIZE, so one flag per sector
  // of the disk finds a loop in a single pass of the longest chain, and the
  // same 256 bytes reached under two names count as one sector.
  const DiskLayout layout = disk_layout(image);
  const std::span<const std::uint8_t> disk = image.subspan(layout.start);
  std::vector<bool> visited(disk.size() / SECTOR_SIZE);
  return in_file(follow_in(*layout.geometry, disk, start, visited), layout.start);
}

DirectoryChain read_directory_chain(std::span<const std::uint8_t> image) {
  const DiskLayout layout = disk_layout(image);
  const Geometry& geometry = *layout.geometry;
  const std::span<const std::uint8_t> disk = image.subspan(layout.start);
  std::vector<bool> visited(disk.size() / SECTOR_SIZE);
  const std::optional<std::size_t> header = offset_in(geometry, disk, geometry.header);
  if (!header) {
    return {{}, geometry.header};
  }
  visited[*header / SECTOR_SIZE] = true;
  // The header's link leads to the directory, or, on an 8050 or 8250, to
  // the allocation map, which the pass must not touch.
  const Link first = geometry.directory.value_or(Link{disk[*header], disk[*header + 1]});
  if (first.track == 0) {
    return {};
  }
  return in_file(follow_in(geometry, disk, first, visited), layout.start);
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
  // The whole chain is checked before the first byte changes, so a damaged
  // image is refused untouched.
  const DirectoryChain chain = read_directory_chain(image);
  DirectoryPass pass;
  if (chain.damage) {
    pass.damage = chain.damage;
    return pass;
  }
  for (const std::size_t sector : chain.sectors) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::size_t offset = sector + slot * ENTRY_SIZE;
      const std::span<std::uint8_t, ENTRY_SIZE> entry = image.subspan(offset).first<ENTRY_SIZE>();
      if (entry[ENTRY_FILE_TYPE] != 0) {
        ++pass.entries_in_use;
        if (update_entry(entry, direction)) {
          pass.changes.push_back({offset + ENTRY_NAME, entry[ENTRY_NAME]});
        }
      }
    }
  }
  return pass;
}

}  // namespace d64marker
