// SPDX-License-Identifier: MIT
// The fuzz targets' input format, shared by the targets and the program that
// writes their seed corpus. Four bytes, then the payload:
//   byte 0      % 3 is the direction (both, to koala, to std), and
//               / 3 % 3 the format: 0 a D64, 1 a D71, 2 a D81;
//   bytes 1-3   for a D64, its length, 24 bits little-endian, taken modulo
//               REACH + 1 (0 to the end of track 40, sector 255);
//               for a D71 or a D81, bit 0 of byte 1 adds the error bytes
//               after the sectors, and bytes 2 and 3 are not used;
//   the payload laid over the image's sectors from the format's header
//               sector on; what it leaves, and the error bytes, are zero.
// An input whose byte 0 is 0, 1 or 2 is a D64 laid out as the corpus's
// first seeds were, so that those seeds keep their images.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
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

// A D71 or D81 image has one of two lengths: its sectors alone, or one error
// byte per sector after them.
struct FixedFormat {
  std::uint8_t format;  // byte 0 / 3 % 3
  std::size_t header;   // the header sector's offset
  std::size_t sectors;
  std::size_t with_errors;
};
// A 1571's header is 18/0 of its first side; its two sides of 683 sectors.
inline constexpr FixedFormat D71{1, HEADER_OFFSET, 349'696, 351'062};
// A 1581's header is 40/0: 80 tracks of 40 sectors.
inline constexpr FixedFormat D81{2, 399'360, 819'200, 822'400};
inline constexpr const FixedFormat* FIXED_FORMATS[] = {&D71, &D81};
static_assert(D71.sectors == 2 * d64marker::IMAGE_SIZE && D71.with_errors == D71.sectors + 1'366);
static_assert(D81.header == std::size_t{39} * 40 * 256 && D81.with_errors == D81.sectors + 3'200);
// So a D64 input never has the length of a D71 or a D81.
static_assert(REACH < D71.sectors);

// The longest input that still lands inside a format's sectors: the
// -max_len that CI and the README give the fuzzer. A D81 has the most
// sectors after its header.
inline constexpr std::size_t MAX_LENGTH = PREFIX_SIZE + D81.sectors - D81.header;
static_assert(D81.sectors - D81.header > D71.sectors - D71.header &&
              D81.sectors - D81.header > REACH - HEADER_OFFSET);
static_assert(MAX_LENGTH == 419'844);

struct Direction {
  bool to_koala;
  bool to_std;
};

inline constexpr Direction DIRECTIONS[] = {{true, true}, {true, false}, {false, true}};

struct Decoded {
  Direction direction;
  std::vector<std::uint8_t> image;
};

inline Decoded decode(std::span<const std::uint8_t> data) {
  Decoded decoded{DIRECTIONS[0], {}};
  if (data.empty()) {
    return decoded;
  }
  decoded.direction = DIRECTIONS[data[0] % 3];
  const std::size_t format = data[0] / 3 % 3;
  std::size_t header = HEADER_OFFSET;
  std::size_t end = 0;
  if (format == 0) {
    std::size_t length = 0;
    for (std::size_t i = 1; i < PREFIX_SIZE && i < data.size(); ++i) {
      length |= std::size_t{data[i]} << (8 * (i - 1));
    }
    end = length % (REACH + 1);
    decoded.image.assign(end, 0);
  } else {
    const FixedFormat& fixed = *FIXED_FORMATS[format - 1];
    const bool errors = data.size() > 1 && (data[1] & 1U) != 0;
    header = fixed.header;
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
inline std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& image,
                                        std::uint8_t direction) {
  const auto* found = std::find_if(
      std::begin(FIXED_FORMATS), std::end(FIXED_FORMATS), [&](const FixedFormat* candidate) {
        return image.size() == candidate->sectors || image.size() == candidate->with_errors;
      });
  const FixedFormat* fixed = found != std::end(FIXED_FORMATS) ? *found : nullptr;
  const std::size_t start =
      std::min(image.size(), fixed != nullptr ? fixed->header : HEADER_OFFSET);
  std::size_t end = fixed != nullptr ? fixed->sectors : image.size();
  while (end > start && image[end - 1] == 0) {
    --end;
  }
  std::vector<std::uint8_t> data(PREFIX_SIZE + end - start);
  data[0] = static_cast<std::uint8_t>(direction + 3 * (fixed != nullptr ? fixed->format : 0));
  if (fixed != nullptr) {
    data[1] = image.size() == fixed->with_errors ? 1 : 0;
  } else {
    for (std::size_t i = 1; i < PREFIX_SIZE; ++i) {
      data[i] = static_cast<std::uint8_t>(image.size() >> (8 * (i - 1)));
    }
  }
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(start),
            image.begin() + static_cast<std::ptrdiff_t>(end), data.begin() + PREFIX_SIZE);
  return data;
}

}  // namespace fuzz_input
