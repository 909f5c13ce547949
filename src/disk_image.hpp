// SPDX-License-Identifier: MIT
// The disk image as d64marker sees it: one buffer that holds the whole source
// file, the track/sector arithmetic of the 1541 layout, loading and storing
// image files, and the directory pass that toggles the name markers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace d64marker {

inline constexpr std::size_t SECTOR_SIZE = 256;
// A directory sector holds eight entries of 32 bytes.
inline constexpr std::size_t ENTRY_SIZE = 32;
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

// Entry t - 1 is the byte offset of sector 0 of track t.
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

// The header sector, track 18 sector 0, starts with the link to the first
// directory sector; the disk name, id and allocation map follow.
inline constexpr Link HEADER_SECTOR{18, 0};

// Byte offset of a sector, for a track from 1 to TRACK_COUNT. The sector is
// not compared with the track's sector count: one past the end of a track
// lands in the next track.
std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector);

// The offset of the sector a link names, or nothing when the link names a
// track outside 1 to TRACK_COUNT or a sector whose bytes are not all in the
// image.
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

// The directory sectors: the chain from the header sector (track 18,
// sector 0), the header itself left out of sectors but counted as visited.
using DirectoryChain = SectorChain;
DirectoryChain read_directory_chain(std::span<const std::uint8_t> image);

// Whether the path opens for reading; nothing is read.
bool source_exists(const std::string& path);

// The whole file, byte for byte; nothing when it cannot be opened, measured,
// held in memory or read completely.
std::optional<std::vector<std::uint8_t>> load_image(const std::string& path);

// Writes the bytes to the path and returns 0, or 1 when they could not all be
// written. A regular file is replaced only once the new contents are on the
// disk, and an interrupt removes the unfinished file, so a failed store leaves
// an existing file as it was. Devices and FIFOs are written directly.
int store_image(std::span<const std::uint8_t> image, const std::string& path);

// The marker rule for one directory entry in use: a name beginning with the
// question mark becomes koala (when to_koala), one beginning with the inverted
// spade becomes std (when to_std), at most one of the two per call.
void update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, bool to_koala, bool to_std);

// Walks the directory chain from the header sector and applies the marker
// rule to every entry in use, printing "Updating: " and a dot per entry to
// out. When a link of the chain cannot be followed (a track outside 1 to
// TRACK_COUNT, a sector not wholly inside the image, a sector already
// visited), returns that link instead, having printed and changed nothing.
std::optional<Link> update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std,
                                     std::FILE* out);

}  // namespace d64marker
