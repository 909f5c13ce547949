// SPDX-License-Identifier: MIT
// The fuzz targets' second reading of the disk layouts and of the chain
// rule, against which they check the program. It is worked out here on its
// own terms, apart from the program's geometry: the format from constants of
// its own, offsets summed track by track, visited sectors in a set.
//   D64  any length that is not a D71's or a D81's; links to tracks 1 to 40,
//        the sector not held to its track's count (one past the end of a
//        track lies in the next); header 18/0.
//   D71  1,366 sectors, and maybe an error byte each after them; tracks 36
//        to 70 repeat the layout of tracks 1 to 35; header 18/0.
//   D81  3,200 sectors, and maybe an error byte each; 80 tracks of 40;
//        header 40/0.
// A link must name a sector of its format whose 256 bytes are all in the
// image; a link track of 0 ends a chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "disk_image.hpp"

namespace reference {

using d64marker::Link;

inline constexpr std::size_t SECTOR = 256;

enum class Format { D64, D71, D81 };

inline Format format_of(std::size_t image_size) {
  constexpr std::size_t D71_SECTORS = 1'366;
  constexpr std::size_t D81_SECTORS = 3'200;
  if (image_size == D71_SECTORS * SECTOR || image_size == D71_SECTORS * (SECTOR + 1)) {
    return Format::D71;
  }
  if (image_size == D81_SECTORS * SECTOR || image_size == D81_SECTORS * (SECTOR + 1)) {
    return Format::D81;
  }
  return Format::D64;
}

inline Link header_of(Format format) { return format == Format::D81 ? Link{40, 0} : Link{18, 0}; }

// The sectors of a track of a 1541's side: fewer on the shorter inner
// tracks.
inline unsigned zone_sectors(unsigned track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// Where sector 0 of a track lies from the start of its side.
inline std::size_t side_offset(unsigned track) {
  std::size_t sum = 0;
  for (unsigned below = 1; below < track; ++below) {
    sum += zone_sectors(below) * SECTOR;
  }
  return sum;
}

inline std::optional<std::size_t> offset(std::size_t image_size, Link link) {
  const unsigned track = link.track;
  const unsigned sector = link.sector;
  std::size_t at = 0;
  switch (format_of(image_size)) {
    case Format::D64:
      if (track < 1 || track > 40) {
        return std::nullopt;
      }
      at = side_offset(track) + sector * SECTOR;
      break;
    case Format::D71: {
      // The second side follows the first whole, 35 tracks on.
      const bool side_two = track > 35;
      const unsigned on_side = side_two ? track - 35 : track;
      if (track < 1 || track > 70 || sector >= zone_sectors(on_side)) {
        return std::nullopt;
      }
      at = (side_two ? side_offset(36) : 0) + side_offset(on_side) + sector * SECTOR;
      break;
    }
    case Format::D81:
      if (track < 1 || track > 80 || sector >= 40) {
        return std::nullopt;
      }
      at = ((track - 1) * 40 + sector) * SECTOR;
      break;
  }
  if (at + SECTOR > image_size) {
    return std::nullopt;
  }
  return at;
}

// A chain's sectors in order, or the first link that names no sector or one
// already visited.
struct Chain {
  std::optional<Link> damage;
  std::vector<std::size_t> sectors;
};

// The chain from the start link, with the sectors in seen counted as
// visited.
inline Chain follow(std::span<const std::uint8_t> image, Link start, std::set<std::size_t> seen) {
  Chain chain;
  for (Link link = start;;) {
    const std::optional<std::size_t> at = offset(image.size(), link);
    if (!at || !seen.insert(*at).second) {
      return {link, {}};
    }
    chain.sectors.push_back(*at);
    if (image[*at] == 0) {
      return chain;
    }
    link = Link{image[*at], image[*at + 1]};
  }
}

// The directory sectors: the chain from the header's link, the header
// itself visited but not among them.
inline Chain directory(std::span<const std::uint8_t> image) {
  const Link header = header_of(format_of(image.size()));
  const std::optional<std::size_t> at = offset(image.size(), header);
  if (!at) {
    return {header, {}};
  }
  if (image[*at] == 0) {
    return {};
  }
  return follow(image, Link{image[*at], image[*at + 1]}, {*at});
}

}  // namespace reference
