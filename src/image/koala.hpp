// SPDX-License-Identifier: MIT
// Koala Painter pictures: a program file of 10,003 bytes that loads at
// $6000, decoded to the 160x200 picture of 16 colours a C64 shows for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace d64marker {

// After the two-byte load address: 8,000 bytes of multicolour bitmap, 1,000
// of screen memory, 1,000 of colour memory and the background colour.
inline constexpr std::size_t KOALA_FILE_SIZE = 10'003;
inline constexpr std::uint16_t KOALA_LOAD_ADDRESS = 0x6000;
inline constexpr std::size_t KOALA_WIDTH = 160;
inline constexpr std::size_t KOALA_HEIGHT = 200;

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// The 16 colours of the VIC-II in its own order (black, white, red, cyan,
// purple, green, blue, yellow, orange, brown, light red, dark grey, grey,
// light green, light blue, light grey), as measured from a PAL C64 and
// widely published as the "Pepto" palette.
// clang-format off
inline constexpr std::array<Rgb, 16> C64_PALETTE = {{
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x68, 0x37, 0x2B}, {0x70, 0xA4, 0xB2},
    {0x6F, 0x3D, 0x86}, {0x58, 0x8D, 0x43}, {0x35, 0x28, 0x79}, {0xB8, 0xC7, 0x6F},
    {0x6F, 0x4F, 0x25}, {0x43, 0x39, 0x00}, {0x9A, 0x67, 0x59}, {0x44, 0x44, 0x44},
    {0x6C, 0x6C, 0x6C}, {0x9A, 0xD2, 0x84}, {0x6C, 0x5E, 0xB5}, {0x95, 0x95, 0x95},
}};
// clang-format on

// Whether a file's bytes are a Koala picture: exactly KOALA_FILE_SIZE bytes,
// starting with the load address $6000 (0x00, 0x60).
bool is_koala(std::span<const std::uint8_t> file);

// The colour index (0 to 15) of every pixel, row by row, KOALA_WIDTH to a
// row; nothing when the file is not a Koala picture. Each bitmap byte holds
// four pixels, two bits each from the left: 00 is the background, 01 the
// upper and 10 the lower half of the cell's screen byte, 11 the low half of
// its colour byte. Cells are 4x8 pixels, 40 to a row, 25 rows.
std::optional<std::vector<std::uint8_t>> decode_koala(std::span<const std::uint8_t> file);

}  // namespace d64marker
