// SPDX-License-Identifier: MIT
// The fuzz target's input format, shared by the target and the program that
// writes its seed corpus: a direction byte, a 24-bit little-endian image
// length, then the image's bytes from the header sector on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "disk_image.hpp"

namespace fuzz_input {

// Where the header sector, track 18 sector 0, starts.
inline constexpr std::size_t HEADER_OFFSET = 91'392;
// The end of track 40, sector 255: the farthest byte a link can name.
inline constexpr std::size_t REACH = 257'792;
inline constexpr std::size_t PREFIX_SIZE = 4;
// The longest input that still lands inside REACH: the -max_len that CI and
// the README give the fuzzer.
inline constexpr std::size_t MAX_LENGTH = PREFIX_SIZE + REACH - HEADER_OFFSET;
static_assert(MAX_LENGTH == 166'404);
static_assert(HEADER_OFFSET == d64marker::TRACK_OFFSETS[17]);
static_assert(REACH == d64marker::TRACK_OFFSETS[39] + 256 * d64marker::SECTOR_SIZE);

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
  std::size_t length = 0;
  for (std::size_t i = 1; i < PREFIX_SIZE && i < data.size(); ++i) {
    length |= std::size_t{data[i]} << (8 * (i - 1));
  }
  decoded.image.assign(length % (REACH + 1), 0);
  if (data.size() > PREFIX_SIZE && decoded.image.size() > HEADER_OFFSET) {
    const std::span<const std::uint8_t> payload = data.subspan(PREFIX_SIZE);
    const std::size_t count = std::min(payload.size(), decoded.image.size() - HEADER_OFFSET);
    std::copy_n(payload.begin(), count, decoded.image.begin() + HEADER_OFFSET);
  }
  return decoded;
}

// The input that decodes to this image and direction (index into
// DIRECTIONS); zeros at the end are left to the decoder.
inline std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& image,
                                        std::uint8_t direction) {
  const std::size_t start = std::min(image.size(), HEADER_OFFSET);
  std::size_t end = image.size();
  while (end > start && image[end - 1] == 0) {
    --end;
  }
  std::vector<std::uint8_t> data(PREFIX_SIZE + end - start);
  data[0] = direction;
  for (std::size_t i = 1; i < PREFIX_SIZE; ++i) {
    data[i] = static_cast<std::uint8_t>(image.size() >> (8 * (i - 1)));
  }
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(start),
            image.begin() + static_cast<std::ptrdiff_t>(end), data.begin() + PREFIX_SIZE);
  return data;
}

}  // namespace fuzz_input
