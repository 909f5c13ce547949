// SPDX-License-Identifier: MIT
// The tests' own reading of the disk layouts and of the chain rule: the
// image builder lays its fixtures out with it, and the unit, end-to-end,
// real-disk and fuzz tests check the program against it. It is worked out
// here on its own terms, apart from the program's geometry: the format from
// constants of its own, offsets summed track by track, visited sectors in a
// set.
//   D64  any length that is not another format's; links to tracks 1 to 40,
//        the sector not held to its track's count (one past the end of a
//        track lies in the next); header 18/0, which links to the directory.
//   D71  1,366 sectors, and maybe an error byte each after them; tracks 36
//        to 70 repeat the layout of tracks 1 to 35; header 18/0.
//   D81  3,200 sectors, and maybe an error byte each; 80 tracks of 40;
//        header 40/0.
//   D80  2,083 sectors, and maybe an error byte each: 29 sectors on tracks
//        1-39, 27 on 40-53, 25 on 54-64, 23 on 65-77; header 39/0, which
//        links to the allocation map; the directory from 39/1.
//   D82  4,166 sectors, and maybe an error byte each: tracks 78 to 154
//        repeat the layout of tracks 1 to 77; as a D80 otherwise.
//   X64  a 64-byte header (43 15 41 64, version 1, drive 0 or 1) before a
//        D64 of any length, at a length that is no other format's.
// A link must name a sector of its format whose 256 bytes are all in the
// disk; a link track of 0 ends a chain.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "disk_image.hpp"

namespace reference {

using d64marker::Link;

inline constexpr std::size_t SECTOR = 256;
inline constexpr std::size_t X64_HEADER = 64;

enum class Format { D64, D71, D81, D80, D82 };

struct FormatSize {
  Format format;
  std::size_t sectors;
};
inline constexpr FormatSize FIXED_SIZES[] = {
    {Format::D71, 1'366}, {Format::D81, 3'200}, {Format::D80, 2'083}, {Format::D82, 4'166}};

inline bool has_sectors(std::size_t image_size, std::size_t sectors) {
  return image_size == sectors * SECTOR || image_size == sectors * (SECTOR + 1);
}

inline Format format_of(std::size_t image_size) {
  const auto* found = std::find_if(
      std::begin(FIXED_SIZES), std::end(FIXED_SIZES),
      [image_size](const FormatSize& fixed) { return has_sectors(image_size, fixed.sectors); });
  return found != std::end(FIXED_SIZES) ? found->format : Format::D64;
}

inline bool is_cbm(Format format) { return format == Format::D80 || format == Format::D82; }

inline Link header_of(Format format) {
  return format == Format::D81 ? Link{40, 0} : is_cbm(format) ? Link{39, 0} : Link{18, 0};
}

inline unsigned last_track(Format format) {
  switch (format) {
    case Format::D64:
      return 40;
    case Format::D71:
      return 70;
    case Format::D81:
      return 80;
    case Format::D80:
      return 77;
    case Format::D82:
      return 154;
  }
  return 0;
}

// The sectors of a track of a 1541's side: fewer on the shorter inner
// tracks.
inline unsigned zone_sectors(unsigned track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// The same for a side of an 8050 or 8250 disk.
inline unsigned cbm_zone_sectors(unsigned track) {
  return track <= 39 ? 29 : track <= 53 ? 27 : track <= 64 ? 25 : 23;
}

// The sectors of a track of the format, counted on its own side.
inline unsigned sectors_of(Format format, unsigned track) {
  switch (format) {
    case Format::D64:
      return zone_sectors(track);
    case Format::D71:
      return zone_sectors(track > 35 ? track - 35 : track);
    case Format::D81:
      return 40;
    case Format::D80:
    case Format::D82:
      return cbm_zone_sectors(track > 77 ? track - 77 : track);
  }
  return 0;
}

// Where a sector lies from the start of the disk, whatever its number: sums
// the tracks below it one by one.
inline std::size_t position(Format format, Link link) {
  std::size_t sectors = link.sector;
  for (unsigned below = 1; below < link.track; ++below) {
    sectors += sectors_of(format, below);
  }
  return sectors * SECTOR;
}

// The offset in a disk of this length of the sector a link names, or
// nothing when the format has no such track or sector (a D64 lets a sector
// past its track's count through), or its bytes are not all in the disk.
inline std::optional<std::size_t> offset(Format format, std::size_t disk_size, Link link) {
  if (link.track < 1 || link.track > last_track(format)) {
    return std::nullopt;
  }
  if (format != Format::D64 && link.sector >= sectors_of(format, link.track)) {
    return std::nullopt;
  }
  const std::size_t at = position(format, link);
  if (at + SECTOR > disk_size) {
    return std::nullopt;
  }
  return at;
}

inline std::optional<std::size_t> offset(std::size_t image_size, Link link) {
  return offset(format_of(image_size), image_size, link);
}

// Where the disk of a file starts, and its format: after the header of an
// X64, whose disk is always a D64; the whole of any other file.
struct Disk {
  Format format;
  std::size_t start;
};

// An X64 is told by its signature before any length: a file that begins
// with it is an X64 at every length that holds a D64 after the header.
inline bool is_x64(std::span<const std::uint8_t> file) {
  constexpr std::uint8_t SIGNATURE[] = {0x43, 0x15, 0x41, 0x64};
  if (file.size() < X64_HEADER + d64marker::IMAGE_SIZE) {
    return false;
  }
  return std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), file.begin()) && file[4] == 1 &&
         file[6] <= 1;
}

inline Disk disk_of(std::span<const std::uint8_t> file) {
  return is_x64(file) ? Disk{Format::D64, X64_HEADER} : Disk{format_of(file.size()), 0};
}

// A chain's sectors in order, as offsets in the file, or the first link
// that names no sector or one already visited.
struct Chain {
  std::optional<Link> damage;
  std::vector<std::size_t> sectors;
};

// The chain from the start link, with the sectors in seen (offsets in the
// file) counted as visited.
inline Chain follow(std::span<const std::uint8_t> file, Link start, std::set<std::size_t> seen) {
  const Disk disk = disk_of(file);
  Chain chain;
  for (Link link = start;;) {
    const std::optional<std::size_t> in_disk = offset(disk.format, file.size() - disk.start, link);
    if (!in_disk || !seen.insert(*in_disk + disk.start).second) {
      return {link, {}};
    }
    const std::size_t at = *in_disk + disk.start;
    chain.sectors.push_back(at);
    if (file[at] == 0) {
      return chain;
    }
    link = Link{file[at], file[at + 1]};
  }
}

// The offset in the file of a sector of its disk, or nothing as offset says.
inline std::optional<std::size_t> offset_in_file(std::span<const std::uint8_t> file, Link link) {
  const Disk disk = disk_of(file);
  const std::optional<std::size_t> at = offset(disk.format, file.size() - disk.start, link);
  return at ? std::optional(*at + disk.start) : std::nullopt;
}

// The directory sectors: the chain from the header's link, or from 39/1 on
// an 8050 or 8250 disk, whose header links to its allocation map first; the
// header itself visited but not among them.
inline Chain directory(std::span<const std::uint8_t> file) {
  const Format format = disk_of(file).format;
  const Link header = header_of(format);
  const std::optional<std::size_t> at = offset_in_file(file, header);
  if (!at) {
    return {header, {}};
  }
  if (is_cbm(format)) {
    return follow(file, Link{39, 1}, {*at});
  }
  if (file[*at] == 0) {
    return {};
  }
  return follow(file, Link{file[*at], file[*at + 1]}, {*at});
}

// The blocks free as the drive counts them: the count of free sectors of
// each track in the allocation map, the directory track left out.
inline std::uint32_t blocks_free(std::span<const std::uint8_t> file) {
  const Format format = disk_of(file).format;
  std::uint32_t free = 0;
  if (format == Format::D81) {
    // Sector 40/1 maps tracks 1 to 40 and 40/2 tracks 41 to 80, six bytes a
    // track from byte 0x10.
    for (std::size_t track = 1; track <= 80; ++track) {
      const Link map{40, static_cast<std::uint8_t>(track <= 40 ? 1 : 2)};
      if (track != 40) {
        free += file[*offset_in_file(file, map) + 0x10 + 6 * ((track - 1) % 40)];
      }
    }
    return free;
  }
  if (is_cbm(format)) {
    // The map sectors from the header's link up to the directory at 39/1:
    // each maps the tracks from its byte 4 up to its byte 5, five bytes a
    // track from byte 6, as far as the sector holds them and the disk has
    // the track.
    const std::size_t header = *offset_in_file(file, Link{39, 0});
    std::set<std::size_t> seen{header};
    Link link{file[header], file[header + 1]};
    while (link.track != 0 && !(link.track == 39 && link.sector == 1)) {
      const std::optional<std::size_t> at = offset_in_file(file, link);
      if (!at || !seen.insert(*at).second) {
        break;
      }
      const unsigned first = file[*at + 4];
      for (unsigned track = first; track < file[*at + 5] && track <= last_track(format); ++track) {
        const std::size_t entry = 6 + std::size_t{5} * (track - first);
        if (entry + 5 > SECTOR) {
          break;
        }
        if (track != 0 && track != 39) {
          free += file[*at + entry];
        }
      }
      link = Link{file[*at], file[*at + 1]};
    }
    return free;
  }
  // The header maps tracks 1 to 35 from byte 4, four bytes a track; a D71's
  // also keeps the counts of tracks 36 to 70 at bytes 0xDD to 0xFF.
  const std::size_t header = *offset_in_file(file, Link{18, 0});
  for (std::size_t track = 1; track <= 35; ++track) {
    if (track != 18) {
      free += file[header + 4 * track];
    }
  }
  if (format == Format::D71) {
    for (std::size_t track = 36; track <= 70; ++track) {
      free += file[header + 0xDD + track - 36];
    }
  }
  return free;
}

}  // namespace reference
