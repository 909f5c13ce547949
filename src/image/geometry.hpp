// SPDX-License-Identifier: MIT
// The sector layouts of the Commodore disks as plain tables: the sectors of
// each track of a D64, D71, D81, D80 and D82 image and where each track
// starts, where the header and the directory are, the directory entry's
// bytes, and the lengths the images have. What a source is comes from
// source_kind.hpp, which points each kind at its geometry. Nothing here
// touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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
// The low three bits of the file type of a subdirectory's entry, in a CMD
// native partition.
inline constexpr std::uint8_t NATIVE_DIRECTORY_TYPE = 6;

// 683 sectors, tracks 1 to 35: the least length of a source. A longer one
// (40 or 42 tracks, or error bytes after the sectors) is kept whole.
inline constexpr std::size_t IMAGE_SIZE = 174'848;

// The 1541 writes fewer sectors on the shorter inner tracks: 21 on tracks
// 1-17, 19 on 18-24, 18 on 25-30 and 17 from track 31 on.
constexpr std::uint8_t sectors_on_track(std::size_t track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// The 8050 and 8250 write 29 sectors on tracks 1-39, 27 on 40-53, 25 on
// 54-64 and 23 on 65-77; the 8250's second side, tracks 78-154, repeats them.
constexpr std::uint8_t sectors_on_8050_track(std::size_t track) {
  return track <= 39 ? 29 : track <= 53 ? 27 : track <= 64 ? 25 : 23;
}

// A track/sector address as the image's own link bytes hold it.
struct Link {
  std::uint8_t track;
  std::uint8_t sector;
};

// The header sector of a 1541 or 1571 disk, track 18 sector 0, starts with
// the link to the first directory sector; the disk name, id and allocation
// map follow.
inline constexpr Link HEADER_SECTOR{18, 0};

// The most tracks of any format: the 255 of a CMD native partition.
inline constexpr std::size_t MAX_TRACKS = 255;

// One format's layout: where its tracks lie in the image, which links it
// accepts, where its header and directory are, and the lengths its images
// have.
struct Geometry {
  // The highest track a link may name.
  std::uint8_t last_track;
  // Whether a link to a sector past its track's count is damaged. A 1541
  // image has always let it through to the next track's bytes.
  bool counts_sectors;
  Link header;
  // Where the directory starts when the header's link leads elsewhere: the
  // header of an 8050 or 8250 links to the allocation map, which links on
  // to the first directory sector, 39/1.
  std::optional<Link> directory;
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

// The layouts of the formats, built from the sectors of each track: one
// side's zones repeated over the disk's tracks.
constexpr Geometry make_geometry(Geometry geometry, std::uint8_t (*zone)(std::size_t),
                                 std::size_t side_tracks) {
  std::size_t offset = 0;
  for (std::size_t track = 1; track <= geometry.last_track; ++track) {
    geometry.sectors[track - 1] = zone((track - 1) % side_tracks + 1);
    geometry.track_offsets[track - 1] = offset;
    offset += geometry.sectors[track - 1] * SECTOR_SIZE;
  }
  return geometry;
}

constexpr std::uint8_t sectors_on_1581_track(std::size_t /*track*/) { return 40; }

// A 1541 and 1571 header keeps the disk name at 0x90 and the id, a shifted
// space and the DOS type at 0xA2; a 1581 header at 0x04 and 0x16; an 8050
// and 8250 header at 0x06 and 0x18. A 1571 writes its second side as tracks
// 36 to 70, laid out as tracks 1 to 35 of the first. A 1541 image of 40
// tracks gives tracks 36 to 40 the 17 sectors of the last zone.
inline constexpr Geometry D64_GEOMETRY = make_geometry(
    {
        .last_track = TRACK_COUNT,
        .counts_sectors = false,
        .header = HEADER_SECTOR,
        .directory = std::nullopt,
        .disk_name = 0x90,
        .disk_id = 0xA2,
        .sizes = {174'848, 175'531, 196'608, 197'376, 205'312, 206'114},
        .track_offsets = {},
        .sectors = {},
    },
    sectors_on_track, TRACK_COUNT);
inline constexpr Geometry D71_GEOMETRY = make_geometry(
    {
        .last_track = 70,
        .counts_sectors = true,
        .header = HEADER_SECTOR,
        .directory = std::nullopt,
        .disk_name = 0x90,
        .disk_id = 0xA2,
        .sizes = {349'696, 351'062},
        .track_offsets = {},
        .sectors = {},
    },
    sectors_on_track, 35);
inline constexpr Geometry D81_GEOMETRY = make_geometry(
    {
        .last_track = 80,
        .counts_sectors = true,
        .header = Link{40, 0},
        .directory = std::nullopt,
        .disk_name = 0x04,
        .disk_id = 0x16,
        .sizes = {819'200, 822'400},
        .track_offsets = {},
        .sectors = {},
    },
    sectors_on_1581_track, 80);
inline constexpr Geometry D80_GEOMETRY = make_geometry(
    {
        .last_track = 77,
        .counts_sectors = true,
        .header = Link{39, 0},
        .directory = Link{39, 1},
        .disk_name = 0x06,
        .disk_id = 0x18,
        .sizes = {533'248, 535'331},
        .track_offsets = {},
        .sectors = {},
    },
    sectors_on_8050_track, 77);
inline constexpr Geometry D82_GEOMETRY = make_geometry(
    {
        .last_track = 154,
        .counts_sectors = true,
        .header = Link{39, 0},
        .directory = Link{39, 1},
        .disk_name = 0x06,
        .disk_id = 0x18,
        .sizes = {1'066'496, 1'070'662},
        .track_offsets = {},
        .sectors = {},
    },
    sectors_on_8050_track, 77);

// A CMD native partition: whole tracks of 256 sectors of 256 bytes, at most
// 255 of them. Its header at 1/1 links to the root directory and keeps the
// disk name at 0x04 and the id, a shifted space and "1H" at 0x16. Every
// sector byte names a sector of its track, so a link is bounded by the
// partition's length alone.
inline constexpr std::size_t NATIVE_TRACK_BYTES = 256 * SECTOR_SIZE;
inline constexpr std::size_t NATIVE_MOST_TRACKS = 255;
inline constexpr Geometry NATIVE_GEOMETRY = [] {
  Geometry geometry{
      .last_track = static_cast<std::uint8_t>(NATIVE_MOST_TRACKS),
      .counts_sectors = false,
      .header = Link{1, 1},
      .directory = std::nullopt,
      .disk_name = 0x04,
      .disk_id = 0x16,
      .sizes = {},
      .track_offsets = {},
      .sectors = {},
  };
  for (std::size_t track = 1; track <= NATIVE_MOST_TRACKS; ++track) {
    geometry.track_offsets[track - 1] = (track - 1) * NATIVE_TRACK_BYTES;
  }
  return geometry;
}();

// Entry t - 1 is the byte offset of sector 0 of track t of a 1541 image:
// the D64 geometry's track table.
inline constexpr std::array<std::int32_t, TRACK_COUNT> TRACK_OFFSETS = [] {
  std::array<std::int32_t, TRACK_COUNT> offsets{};
  for (std::size_t track = 1; track <= offsets.size(); ++track) {
    offsets[track - 1] = static_cast<std::int32_t>(D64_GEOMETRY.track_offsets[track - 1]);
  }
  return offsets;
}();

// Byte offset of a sector of a 1541 image, for a track from 1 to
// TRACK_COUNT. The sector is not compared with the track's sector count: one
// past the end of a track lands in the next track.
std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector);

}  // namespace d64marker
