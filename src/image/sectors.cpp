// SPDX-License-Identifier: MIT
#include "sectors.hpp"

#include <algorithm>
#include <utility>

namespace d64marker {
namespace {

// Reads and writes a disk's 256-byte sectors in one way, whether they lie one after the other in
// an image or are encoded on GCR rings. open_disk and native_disk build the Disk, whose gcr field
// picks the path: the track's ring when it is set, a plain offset when it is empty. The chain
// functions rest on read_sector and flag each Sector::index in a visited vector, which stops a
// loop. A sector carries its own offset or blocks, so write_sector needs one read from the same
// disk.
std::optional<Sector> read_image_sector(const Disk& disk, Link link) {
  const std::span<const std::uint8_t> sectors = disk.file.subspan(disk.start);
  const std::optional<std::size_t> offset = sector_offset_in(*disk.geometry, sectors.size(), link);
  if (!offset) {
    return std::nullopt;
  }
  // The index counts whole sectors from the disk's start, the offset counts bytes from the file's:
  // 18/0 of a D64, at 0x16500, has index 357, and in an X64 the same index but an offset larger by
  // the header.
  Sector sector{link, *offset / SECTOR_SIZE, {}, disk.start + *offset, {}};
  std::copy_n(sectors.begin() + static_cast<std::ptrdiff_t>(*offset), SECTOR_SIZE,
              sector.bytes.begin());
  return sector;
}

// A sector on a GCR ring is known by its track and sector alone.
std::optional<Sector> read_ring_sector(const Disk& disk, Link link) {
  const Geometry& geometry = *disk.geometry;
  if (link.track < 1 || link.track > geometry.last_track ||
      (geometry.counts_sectors && link.sector >= geometry.sectors[link.track - 1U])) {
    return std::nullopt;
  }
  const GcrTrack& track = disk.gcr->tracks[link.track - 1U];
  std::optional<GcrSector> found =
      find_gcr_sector(disk.file.subspan(track.offset, track.length), link.track, link.sector);
  if (!found) {
    return std::nullopt;
  }
  // A stride of 256, the range of a link's sector byte, keeps the indexes of different tracks
  // apart: 18/1 is 17 * 256 + 1 = 4,353. The offset is 0 because a ring is written by the blocks.
  return Sector{link, (link.track - 1U) * 256U + link.sector, found->bytes, 0,
                std::move(found->blocks)};
}

}  // namespace

std::optional<std::size_t> sector_offset_in(const Geometry& geometry, std::size_t sectors_size,
                                            Link link) {
  if (link.track < 1 || link.track > geometry.last_track) {
    return std::nullopt;
  }
  if (geometry.counts_sectors && link.sector >= geometry.sectors[link.track - 1U]) {
    return std::nullopt;
  }
  const std::size_t offset = geometry.track_offsets[link.track - 1U] + SECTOR_SIZE * link.sector;
  // Comparing with the size less one sector, once the size is known to hold one, keeps the
  // unsigned subtraction from wrapping and refuses a sector cut off by the end.
  if (sectors_size < SECTOR_SIZE || offset > sectors_size - SECTOR_SIZE) {
    return std::nullopt;
  }
  return offset;
}

OpenedDisk open_disk(std::span<const std::uint8_t> file, SourceKind kind) {
  const SourceKindInfo& row = source_kind_info(kind);
  switch (row.layout) {
    case Layout::SECTORS:
      return {Disk{file, kind, row.geometry, 0, std::nullopt}, ""};
    // An X64 holds a 1541 disk, whatever the length after its header.
    case Layout::X64:
      return {Disk{file, kind, row.geometry, X64_HEADER_SIZE, std::nullopt}, ""};
    case Layout::GCR: {
      GcrRead read = read_gcr_layout(file);
      if (!read.layout) {
        return {std::nullopt, std::move(read.damage)};
      }
      return {Disk{file, kind, row.geometry, 0, read.layout}, ""};
    }
    case Layout::CMD_PARTITIONS:
    case Layout::NATIVE_PARTITION:
    case Layout::NONE:
      break;
  }
  return {std::nullopt, "its sectors are not those of a single disk geometry"};
}

Disk native_disk(std::span<const std::uint8_t> partition) {
  return Disk{partition, SourceKind::DNP, &NATIVE_GEOMETRY, 0, std::nullopt};
}

std::optional<Sector> read_sector(const Disk& disk, Link link) {
  return disk.gcr ? read_ring_sector(disk, link) : read_image_sector(disk, link);
}

std::size_t sector_indexes(const Disk& disk) {
  // A ring disk needs 256 flags a track to match read_ring_sector's indexes. In an image a partial
  // last sector is not counted, and the min keeps a start past the end from wrapping to a huge
  // count.
  return disk.gcr ? std::size_t{disk.geometry->last_track} * 256U
                  : (disk.file.size() - std::min(disk.start, disk.file.size())) / SECTOR_SIZE;
}

std::vector<MarkerChange> write_sector(std::span<std::uint8_t> file, const Disk& disk,
                                       const Sector& sector,
                                       const std::array<std::uint8_t, SECTOR_SIZE>& bytes) {
  std::vector<MarkerChange> changes;
  if (!disk.gcr) {
    for (std::size_t i = 0; i < SECTOR_SIZE; ++i) {
      if (file[sector.offset + i] != bytes[i]) {
        file[sector.offset + i] = bytes[i];
        changes.push_back({sector.offset + i, bytes[i]});
      }
    }
    return changes;
  }
  // Every copy is written, and the ring's bytes compared with what they
  // were: a changed nibble changes the bits of one or two file bytes.
  const GcrTrack& track = disk.gcr->tracks[sector.link.track - 1U];
  const std::span<std::uint8_t> ring = file.subspan(track.offset, track.length);
  const std::vector<std::uint8_t> before(ring.begin(), ring.end());
  for (const std::size_t block : sector.blocks) {
    write_gcr_block(ring, block, bytes);
  }
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (ring[i] != before[i]) {
      changes.push_back({track.offset + i, ring[i]});
    }
  }
  return changes;
}

SectorChain follow_chain(const Disk& disk, Link start) {
  // One flag per sector finds a loop in a single pass of the longest chain.
  std::vector<bool> visited(sector_indexes(disk));
  return follow_chain(disk, start, visited);
}

SectorChain follow_chain(const Disk& disk, Link start, std::vector<bool>& visited) {
  SectorChain chain;
  for (Link link = start;;) {
    std::optional<Sector> sector = read_sector(disk, link);
    if (!sector || visited[sector->index]) {
      // The sectors gathered so far are dropped, but their flags stay set in the caller's visited.
      return {{}, link};
    }
    visited[sector->index] = true;
    // A link track of 0 ends the chain.
    link = Link{sector->bytes[0], sector->bytes[1]};
    chain.sectors.push_back(std::move(*sector));
    if (link.track == 0) {
      return chain;
    }
  }
}

DirectoryChain read_directory_chain(const Disk& disk) {
  const Geometry& geometry = *disk.geometry;
  std::vector<bool> visited(sector_indexes(disk));
  const std::optional<Sector> header = read_sector(disk, geometry.header);
  if (!header) {
    return {{}, geometry.header};
  }
  // With the header flagged, a directory link that leads back to it ends in damage instead of
  // listing it as a directory sector.
  visited[header->index] = true;
  // The header's link leads to the directory, or, on an 8050 or 8250, to
  // the allocation map, which the pass must not touch.
  const Link first = geometry.directory.value_or(Link{header->bytes[0], header->bytes[1]});
  // A header that links nowhere gives an empty directory without damage, while follow_chain would
  // report track 0 as a broken link.
  if (first.track == 0) {
    return {};
  }
  return follow_chain(disk, first, visited);
}

}  // namespace d64marker
