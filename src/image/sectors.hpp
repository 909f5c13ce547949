// SPDX-License-Identifier: MIT
// One view of a disk's sectors for every format: a sector's 256 bytes by
// track and sector, read from its offset in a sector image (D64, D71, D81,
// D80, D82, the D64 of an X64) or from the GCR ring of its track (G64,
// G71), and new bytes written back where they came from. The directory
// pass, the listing and the file chains read every format through it.
// Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gcr.hpp"
#include "geometry.hpp"
#include "source_kind.hpp"

namespace d64marker {

// A source file as a disk: its kind, its geometry, which bounds the links,
// and where the sectors are: from an offset of the file, or on the rings of
// a G64 or G71 (a 1541 or 1571 disk of the D64 or D71 layout).
struct Disk {
  std::span<const std::uint8_t> file;
  SourceKind kind;
  const Geometry* geometry;
  std::size_t start;
  std::optional<GcrLayout> gcr;
};

// The disk of a file identified as this kind, by the layout of its row; or
// what is wrong with it: for a G64 or G71 whose tables cannot be read "the
// track tables run past the end of the file" and the like, and for a kind
// whose sectors are not of one geometry (a CMD disk, or no disk at all)
// that it holds no such sectors.
struct OpenedDisk {
  std::optional<Disk> disk;
  std::string damage;
};
OpenedDisk open_disk(std::span<const std::uint8_t> file, SourceKind kind);

// A CMD native partition's sectors (a DNP, or a partition cut out of a D1M,
// D2M or D4M), of NATIVE_GEOMETRY, its links bounded by its own length.
Disk native_disk(std::span<const std::uint8_t> partition);

// A byte of a source file that a write set: its offset in the file and its
// new value. In a sector image it is a name's marker; on a GCR ring, a byte
// whose bits a new data block changed.
struct MarkerChange {
  std::size_t offset;
  std::uint8_t byte;
};

// One sector as read: the link it was reached by, its bytes, and where they
// are in the file, so that new bytes go back to the same place.
struct Sector {
  Link link;
  // Tells sectors apart when a chain is followed: the same 256 bytes of a
  // sector image reached under two links are one sector.
  std::size_t index;
  std::array<std::uint8_t, SECTOR_SIZE> bytes;
  // The offset of the bytes in a sector image.
  std::size_t offset;
  // On a GCR ring, the bits where each copy's data block starts.
  std::vector<std::size_t> blocks;
};

// The sector a link names, or nothing when the link names a track or
// sector outside the disk's format, a sector whose bytes are not all in the
// file, or, on a GCR ring, a sector that is not found, does not decode, has
// a wrong checksum or has copies that differ.
std::optional<Sector> read_sector(const Disk& disk, Link link);

// The offset of that sector in sectors of a geometry laid one after the
// other over sectors_size bytes, by the same bounds; nothing for a link
// read_sector refuses there.
std::optional<std::size_t> sector_offset_in(const Geometry& geometry, std::size_t sectors_size,
                                            Link link);

// How many different values Sector::index takes on the disk.
std::size_t sector_indexes(const Disk& disk);

// Writes new bytes for a sector read from this disk into the file, and
// returns the file bytes that changed, with their new values: the changed
// bytes at its offset, or on a GCR ring the bytes whose bits change when
// every copy's data block and checksum are written again.
std::vector<MarkerChange> write_sector(std::span<std::uint8_t> file, const Disk& disk,
                                       const Sector& sector,
                                       const std::array<std::uint8_t, SECTOR_SIZE>& bytes);

// A chain of sectors, each linking to the next with its bytes 0 and 1: its
// sectors in chain order, from the one the start link names to the one
// whose link track is 0; or the first link that cannot be followed: one
// read_sector refuses, or one back to a sector already in the chain.
struct SectorChain {
  std::vector<Sector> sectors;
  std::optional<Link> damage;
};
SectorChain follow_chain(const Disk& disk, Link start);

// The same with the sectors flagged in visited (one flag for each of
// sector_indexes) taken as in the chain already, and the chain's own
// flagged: chains that must not share a sector are followed one after the
// other with the same flags.
SectorChain follow_chain(const Disk& disk, Link start, std::vector<bool>& visited);

// The directory sectors: the chain from the sector the format's header
// links to, or from 39/1 on an 8050 or 8250 disk, never through its
// allocation map; the header itself left out of sectors but counted as
// visited.
using DirectoryChain = SectorChain;
DirectoryChain read_directory_chain(const Disk& disk);

}  // namespace d64marker
