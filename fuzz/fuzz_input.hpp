// SPDX-License-Identifier: MIT
// The fuzz targets' input format, shared by the targets and the program that
// writes their seed corpus. Four bytes, then the payload:
//   byte 0      % 3 is the direction (both, to koala, to std), and
//               / 3 % 8 the format: 0 a D64, 1 a D71, 2 a D81, 3 a D80,
//               4 a D82, 5 an X64 (a D64 after an X64 header of a 1541),
//               6 a G64, 7 a G71;
//   bytes 1-3   for a D64, and the D64 of an X64, its length, 24 bits
//               little-endian, taken modulo REACH + 1 (0 to the end of
//               track 40, sector 255);
//               for a D71, D81, D80 or D82, bit 0 of byte 1 adds the error
//               bytes after the sectors, and bytes 2 and 3 are not used;
//               for a G64 or G71, bytes 1-3 are not used;
//   the payload laid over the image's sectors from the format's header
//               sector on (from the allocation map's track 38 on a D80 or
//               D82, so that the map comes from the input too); what it
//               leaves, and the error bytes, are zero. A G64 or G71 is the
//               payload itself after its signature, so that its tables and
//               its rings of bits come straight from the input.
// An input whose byte 0 is 0, 1 or 2 is a D64 laid out as the corpus's
// first seeds were, and one whose byte 0 is 3 to 8 a D71 or D81 as before,
// so that those seeds keep their images; byte 0 from 18 to 23 is a G64 or
// G71.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "disk_image.hpp"

namespace fuzz_input {

// Where the header sector of a D64, track 18 sector 0, starts.
inline constexpr std::size_t HEADER_OFFSET = 91'392;
// The end of track 40, sector 255: the farthest byte a D64 link can name.
inline constexpr std::size_t REACH = 257'792;
inline constexpr std::size_t PREFIX_SIZE = 4;
static_assert(HEADER_OFFSET == d64marker::TRACK_OFFSETS[17]);
static_assert(REACH == d64marker::TRACK_OFFSETS[39] + 256 * d64marker::SECTOR_SIZE);

// A D71, D81, D80 or D82 image has one of two lengths: its sectors alone,
// or one error byte per sector after them.
struct FixedFormat {
  std::uint8_t format;  // byte 0 / 3 % 6
  std::size_t start;    // where the payload starts: the header sector, or track 38
  std::size_t sectors;
  std::size_t with_errors;
};
// A 1571's header is 18/0 of its first side; its two sides of 683 sectors.
inline constexpr FixedFormat D71{1, HEADER_OFFSET, 349'696, 351'062};
// A 1581's header is 40/0: 80 tracks of 40 sectors.
inline constexpr FixedFormat D81{2, 399'360, 819'200, 822'400};
// An 8050's map starts at 38/0, after 37 tracks of 29 sectors; its header is
// 39/0. An 8250 has twice the tracks.
inline constexpr FixedFormat D80{3, 274'688, 533'248, 535'331};
inline constexpr FixedFormat D82{4, 274'688, 1'066'496, 1'070'662};
inline constexpr const FixedFormat* FIXED_FORMATS[] = {&D71, &D81, &D80, &D82};
static_assert(D71.sectors == 2 * d64marker::IMAGE_SIZE && D71.with_errors == D71.sectors + 1'366);
static_assert(D81.start == std::size_t{39} * 40 * 256 && D81.with_errors == D81.sectors + 3'200);
static_assert(D80.start == std::size_t{37} * 29 * 256 && D80.with_errors == D80.sectors + 2'083);
static_assert(D82.sectors == 2 * D80.sectors && D82.with_errors == D82.sectors + 4'166);

// An X64's format number, and its 64-byte header: the signature, version
// 1.2, a 1541 (drive 1), 35 tracks; the rest zero.
inline constexpr std::uint8_t X64_FORMAT = 5;
inline constexpr std::size_t X64_HEADER_SIZE = 64;
inline constexpr std::uint8_t X64_HEADER_START[] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x01, 35};
// The GCR formats' numbers and the signatures the decoder writes before
// their payload.
inline constexpr std::uint8_t G64_FORMAT = 6;
inline constexpr std::uint8_t G71_FORMAT = 7;
inline constexpr std::uint8_t FORMATS = 8;
inline constexpr std::string_view GCR_SIGNATURES[] = {"GCR-1541", "GCR-1571"};
// So a D64 input, and the D64 of an X64, never has the length of another
// format's image.
static_assert(X64_HEADER_SIZE + REACH < D71.sectors);

// The longest input that still lands inside a format's sectors: the
// -max_len that CI and CONTRIBUTING.md give the fuzzer. A D82 has the most
// sectors after its map's track.
inline constexpr std::size_t MAX_LENGTH = PREFIX_SIZE + D82.sectors - D82.start;
static_assert(D82.sectors - D82.start > D81.sectors - D81.start &&
              D82.sectors - D82.start > REACH - HEADER_OFFSET);
static_assert(MAX_LENGTH == 791'812);

struct Direction {
  bool to_koala;
  bool to_std;
};

inline constexpr Direction DIRECTIONS[] = {{true, true}, {true, false}, {false, true}};

struct Decoded {
  Direction direction;
  std::vector<std::uint8_t> image;
  bool gcr = false;
};

inline Decoded decode(std::span<const std::uint8_t> data) {
  Decoded decoded{DIRECTIONS[0], {}};
  if (data.empty()) {
    return decoded;
  }
  decoded.direction = DIRECTIONS[data[0] % 3];
  const std::size_t format = data[0] / 3 % FORMATS;
  if (format >= G64_FORMAT) {
    const std::string_view signature = GCR_SIGNATURES[format - G64_FORMAT];
    decoded.gcr = true;
    decoded.image.assign(signature.begin(), signature.end());
    if (data.size() > PREFIX_SIZE) {
      decoded.image.insert(decoded.image.end(), data.begin() + PREFIX_SIZE, data.end());
    }
    return decoded;
  }
  std::size_t header = HEADER_OFFSET;
  std::size_t end = 0;
  if (format == 0 || format == X64_FORMAT) {
    std::size_t length = 0;
    for (std::size_t i = 1; i < PREFIX_SIZE && i < data.size(); ++i) {
      length |= std::size_t{data[i]} << (8 * (i - 1));
    }
    end = length % (REACH + 1);
    if (format == X64_FORMAT) {
      header += X64_HEADER_SIZE;
      end += X64_HEADER_SIZE;
    }
    decoded.image.assign(end, 0);
    if (format == X64_FORMAT) {
      std::copy(std::begin(X64_HEADER_START), std::end(X64_HEADER_START), decoded.image.begin());
    }
  } else {
    const FixedFormat& fixed = *FIXED_FORMATS[format - 1];
    const bool errors = data.size() > 1 && (data[1] & 1U) != 0;
    header = fixed.start;
    end = fixed.sectors;
    decoded.image.assign(errors ? fixed.with_errors : fixed.sectors, 0);
  }
  if (data.size() > PREFIX_SIZE && end > header) {
    const std::span<const std::uint8_t> payload = data.subspan(PREFIX_SIZE);
    const std::size_t count = std::min(payload.size(), end - header);
    std::copy_n(payload.begin(), count,
                decoded.image.begin() + static_cast<std::ptrdiff_t>(header));
  }
  return decoded;
}

// The input that decodes to this image and direction (index into
// DIRECTIONS), as far as the image is zero before its header and in its
// error bytes; zeros at the end are left to the decoder.
// An X64 is told by the start of its header, as the decoder writes it, and
// a G64 or G71 by its signature.
inline std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& image,
                                        std::uint8_t direction) {
  for (std::uint8_t gcr = 0; gcr < 2; ++gcr) {
    const std::string_view signature = GCR_SIGNATURES[gcr];
    if (image.size() >= signature.size() &&
        std::equal(signature.begin(), signature.end(), image.begin())) {
      std::vector<std::uint8_t> data(PREFIX_SIZE);
      data[0] = static_cast<std::uint8_t>(direction + 3 * (G64_FORMAT + gcr));
      data.insert(data.end(), image.begin() + static_cast<std::ptrdiff_t>(signature.size()),
                  image.end());
      return data;
    }
  }
  const auto* found = std::find_if(
      std::begin(FIXED_FORMATS), std::end(FIXED_FORMATS), [&](const FixedFormat* candidate) {
        return image.size() == candidate->sectors || image.size() == candidate->with_errors;
      });
  const FixedFormat* fixed = found != std::end(FIXED_FORMATS) ? *found : nullptr;
  const bool x64 =
      fixed == nullptr && image.size() > X64_HEADER_SIZE &&
      std::equal(std::begin(X64_HEADER_START), std::end(X64_HEADER_START), image.begin());
  const std::size_t skipped = x64 ? X64_HEADER_SIZE : 0;
  const std::size_t start =
      std::min(image.size(), fixed != nullptr ? fixed->start : skipped + HEADER_OFFSET);
  std::size_t end = fixed != nullptr ? fixed->sectors : image.size();
  while (end > start && image[end - 1] == 0) {
    --end;
  }
  std::vector<std::uint8_t> data(PREFIX_SIZE + end - start);
  data[0] = static_cast<std::uint8_t>(direction + 3 * (fixed != nullptr ? fixed->format
                                                       : x64            ? X64_FORMAT
                                                                        : 0));
  if (fixed != nullptr) {
    data[1] = image.size() == fixed->with_errors ? 1 : 0;
  } else {
    for (std::size_t i = 1; i < PREFIX_SIZE; ++i) {
      data[i] = static_cast<std::uint8_t>((image.size() - skipped) >> (8 * (i - 1)));
    }
  }
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(start),
            image.begin() + static_cast<std::ptrdiff_t>(end), data.begin() + PREFIX_SIZE);
  return data;
}

}  // namespace fuzz_input
