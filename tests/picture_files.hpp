// SPDX-License-Identifier: MIT
// Picture files built in code for the tests: a file of any length at any
// load address, and a picture of any format whose every cell has colours
// and bit patterns of its own, with the colour of each pixel it was built
// with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "picture_formats.hpp"

namespace picture_files {

// A file of `length` bytes loading at `address`, low byte first (as much of
// it as fits), every other byte `fill`.
inline std::vector<std::uint8_t> picture_file(std::size_t length, std::uint16_t address,
                                              std::uint8_t fill) {
  std::vector<std::uint8_t> file(length, fill);
  if (length > 0) {
    file[0] = static_cast<std::uint8_t>(address & 0xFFU);
  }
  if (length > 1) {
    file[1] = static_cast<std::uint8_t>(address >> 8U);
  }
  return file;
}

// The format of a key of the table.
inline const d64marker::PictureFormat& format_named(std::string_view key) {
  const d64marker::PictureFormat* format = d64marker::picture_format_by_key(key);
  return format != nullptr ? *format : d64marker::PICTURE_FORMATS.front();
}

struct Built {
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> pixels;  // the colour index of each, row by row
};

// A picture of the format, its colours and patterns varied by `seed`. The
// bytes outside its parts are noise, and the colour bytes and the
// background carry high nibbles that colour memory does not have.
//   Cell c of the 40x25 has screen colours high (c + seed) % 16 and low
//   (5c + seed + 3) % 16, and colour (7c + seed + 9) % 16.
//   Multicolour: the pixel at (x, row) of a cell, 4x8, takes bit pair
//   (x + 3 row + c + seed) % 4: the background, high, low, colour.
//   Hires: the pixel at (x, row) of a cell, 8x8, is set, taking the high
//   colour, when (5x + 3 row + c + seed) % 3 is 0, else the low one.
inline Built build_picture(const d64marker::PictureFormat& format, std::size_t seed) {
  constexpr std::size_t CELLS_ACROSS = 40;
  constexpr std::size_t CELLS_DOWN = 25;
  constexpr std::size_t DATA = d64marker::LOAD_ADDRESS_SIZE;
  const bool hires = format.mode == d64marker::PictureMode::HIRES;
  const std::size_t width = d64marker::picture_width(format);
  const std::size_t cell_width = hires ? 8 : 4;
  Built built{picture_file(format.length, format.load_address, 0), {}};
  for (std::size_t i = DATA; i < built.file.size(); ++i) {
    built.file[i] = static_cast<std::uint8_t>(i * 13 + i / 251 + seed);
  }
  built.pixels.resize(width * d64marker::PICTURE_HEIGHT);
  const auto background = static_cast<std::uint8_t>((seed * 3 + 1) % 16);
  if (!hires) {
    built.file[DATA + format.background] = static_cast<std::uint8_t>(0xA0U | background);
  }
  for (std::size_t c = 0; c < CELLS_ACROSS * CELLS_DOWN; ++c) {
    const auto high = static_cast<std::uint8_t>((c + seed) % 16);
    const auto low = static_cast<std::uint8_t>((5 * c + seed + 3) % 16);
    const auto colour = static_cast<std::uint8_t>((7 * c + seed + 9) % 16);
    built.file[DATA + format.screen + c] = static_cast<std::uint8_t>(high << 4U | low);
    if (!hires) {
      built.file[DATA + format.colour + c] = static_cast<std::uint8_t>(0x50U | colour);
    }
    const std::array<std::uint8_t, 4> by_pair = {background, high, low, colour};
    for (std::size_t row = 0; row < 8; ++row) {
      unsigned byte = 0;
      for (std::size_t x = 0; x < cell_width; ++x) {
        std::uint8_t shown = 0;
        if (hires) {
          const bool set = (5 * x + 3 * row + c + seed) % 3 == 0;
          byte |= (set ? 1U : 0U) << (7 - x);
          shown = set ? high : low;
        } else {
          const std::size_t pair = (x + 3 * row + c + seed) % 4;
          byte |= static_cast<unsigned>(pair) << (6 - 2 * x);
          shown = by_pair[pair];
        }
        const std::size_t y = c / CELLS_ACROSS * 8 + row;
        built.pixels[y * width + c % CELLS_ACROSS * cell_width + x] = shown;
      }
      built.file[DATA + format.bitmap + c * 8 + row] = static_cast<std::uint8_t>(byte);
    }
  }
  return built;
}

}  // namespace picture_files
