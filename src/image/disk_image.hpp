// SPDX-License-Identifier: MIT
// The disk formats as d64marker sees them, bytes only: the geometry of the
// D64, D71 and D81 images, which format a source is from its length and
// first bytes, the walk along a chain of linked sectors, and the directory
// pass that toggles the name markers. Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace d64marker {

inline constexpr std::size_t SECTOR_SIZE = 256;
// A directory sector holds eight entries of 32 bytes.
inline constexpr std::size_t ENTRY_SIZE = 32;
// The tracks of a 1541 image that a link may name.
inline constexpr std::uint8_t TRACK_COUNT = 40;
inline constexpr std::size_t ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;
// Entry byte 2 is the file type, 0 for an empty slot; bytes 3 and 4 link to
// the file's first sector; bytes 5 to 20 are the name, padded with 0xA0, and
// byte 5 is the marker this tool toggles.
inline constexpr std::size_t ENTRY_FILE_TYPE = 2;
inline constexpr std::size_t ENTRY_START = 3;
inline constexpr std::size_t ENTRY_NAME = 5;
inline constexpr std::size_t NAME_LENGTH = 16;

// 683 sectors, tracks 1 to 35: the least length of a source. A longer one
// (40 or 42 tracks, or error bytes after the sectors) is kept whole.
inline constexpr std::size_t IMAGE_SIZE = 174'848;

// The two name markers: the question mark and the inverted spade.
inline constexpr std::uint8_t STD_MARKER = 0x3F;
inline constexpr std::uint8_t KOALA_MARKER = 0x81;

// The 1541 writes fewer sectors on the shorter inner tracks: 21 on tracks
// 1-17, 19 on 18-24, 18 on 25-30 and 17 from track 31 on.
constexpr std::uint8_t sectors_on_track(std::size_t track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// Entry t - 1 is the byte offset of sector 0 of track t of a 1541 image.
inline constexpr std::array<std::int32_t, TRACK_COUNT> TRACK_OFFSETS = [] {
  std::array<std::int32_t, TRACK_COUNT> offsets{};
  std::int32_t offset = 0;
  for (std::size_t track = 1; track <= offsets.size(); ++track) {
    offsets[track - 1] = offset;
    offset += sectors_on_track(track) * static_cast<std::int32_t>(SECTOR_SIZE);
  }
  return offsets;
}();

// A track/sector address as the image's own link bytes hold it.
struct Link {
  std::uint8_t track;
  std::uint8_t sector;
};

// The header sector of a 1541 or 1571 disk, track 18 sector 0, starts with
// the link to the first directory sector; the disk name, id and allocation
// map follow.
inline constexpr Link HEADER_SECTOR{18, 0};

// Byte offset of a sector of a 1541 image, for a track from 1 to
// TRACK_COUNT. The sector is not compared with the track's sector count: one
// past the end of a track lands in the next track.
std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector);

// The disk formats the program converts.
enum class Format { D64, D71, D81 };

inline constexpr std::size_t MAX_TRACKS = 80;

// One format's layout: where its tracks lie in the image, which links it
// accepts, where its header is, and the lengths its images have.
struct Geometry {
  Format format;
  // The highest track a link may name.
  std::uint8_t last_track;
  // Whether a link to a sector past its track's count is damaged. A 1541
  // image has always let it through to the next track's bytes.
  bool counts_sectors;
  Link header;
  // Where the header keeps the disk name and the id with the DOS type.
  std::size_t disk_name;
  std::size_t disk_id;
  // The lengths of its images, without and with one error byte per sector
  // after the sectors; 0 fills the rest.
  std::array<std::size_t, 6> sizes;
  // Entry t - 1: the offset of sector 0 of track t, and its sector count.
  std::array<std::size_t, MAX_TRACKS> track_offsets;
  std::array<std::uint8_t, MAX_TRACKS> sectors;
};

// The geometry of a source of this length: a D71 or D81 at one of their
// lengths, otherwise a D64, whose images come in many lengths and keep
// whatever follows their sectors.
const Geometry& geometry_for(std::size_t image_size);

// What a source is, from its length and first bytes: a disk image the
// program converts, one too short for any, a disk image of a drive the
// program does not convert (D80, D82), or a file of another kind: a GCR
// image (G64, G71), a zip archive, a gzip file, a tape image (T64) or a
// single C64 file (P00 and the other PC64 files).
enum class SourceKind { D64, D71, D81, TOO_SHORT, D80, D82, G64, G71, ZIP, GZIP, T64, PC64 };
SourceKind identify_source(std::span<const std::uint8_t> bytes);

// The same from a file's length and its first bytes alone: SIGNATURE_LENGTH
// of them are all the signatures ask for.
inline constexpr std::size_t SIGNATURE_LENGTH = 19;
SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size);

// Whether the program converts a source of the kind: a D64, D71 or D81.
constexpr bool is_disk_image(SourceKind kind) {
  return kind == SourceKind::D64 || kind == SourceKind::D71 || kind == SourceKind::D81;
}

// Whether the length is one a D64, D71 or D81 image has when it holds just
// its sectors, or its sectors and their error bytes.
bool is_standard_size(std::size_t size);

// The offset of the sector a link names, or nothing when the link names a
// track or sector outside the image's format, or a sector whose bytes are
// not all in the image.
std::optional<std::size_t> offset_inside(std::span<const std::uint8_t> image, Link link);

// A chain of sectors, each linking to the next with its bytes 0 and 1: the
// offsets of its sectors in chain order, from the one the start link names
// to the one whose link track is 0; or the first link that cannot be
// followed: one offset_inside refuses, or one back to a sector already in
// the chain.
struct SectorChain {
  std::vector<std::size_t> sectors;
  std::optional<Link> damage;
};
SectorChain follow_chain(std::span<const std::uint8_t> image, Link start);

// The directory sectors: the chain from the format's header sector, the
// header itself left out of sectors but counted as visited.
using DirectoryChain = SectorChain;
DirectoryChain read_directory_chain(std::span<const std::uint8_t> image);

// The marker rule for one directory entry in use: a name beginning with the
// question mark becomes koala (when to_koala), one beginning with the inverted
// spade becomes std (when to_std), at most one of the two per call. Returns
// whether the marker changed.
bool update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, bool to_koala, bool to_std);

// A marker byte the pass set: its offset in the image and its new value.
struct MarkerChange {
  std::size_t offset;
  std::uint8_t byte;
};

// What the directory pass did: the number of entries in use it visited and
// the marker bytes it changed, in chain order; or, with nothing changed, the
// link at which the chain could not be followed.
struct DirectoryPass {
  std::size_t entries_in_use = 0;
  std::vector<MarkerChange> changes;
  std::optional<Link> damage;
};

// Walks the directory chain from the header sector and applies the marker
// rule to every entry in use, in place. When a link of the chain cannot be
// followed (see offset_inside, or a sector already visited), changes nothing
// and returns that link.
DirectoryPass update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std);

}  // namespace d64marker
