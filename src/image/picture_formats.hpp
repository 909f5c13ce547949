// SPDX-License-Identifier: MIT
// The common C64 bitmap pictures: one table of their formats, each told by
// a program file's load address and exact length, and one decoder, driven
// by the table, to the picture of 16 colours a C64 shows for the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace d64marker {

// Every picture fills the C64's bitmap screen: 40 by 25 cells of 8x8 screen
// pixels. A hires picture has a pixel per screen pixel, a multicolour one a
// pixel two screen pixels wide.
inline constexpr std::size_t SCREEN_WIDTH = 320;
inline constexpr std::size_t PICTURE_HEIGHT = 200;
inline constexpr std::size_t LOAD_ADDRESS_SIZE = 2;

enum class PictureMode { HIRES, MULTICOLOUR };

// A format's parts, as offsets counted after the load address: 8,000 bytes
// of bitmap (a cell's eight bytes one after the other, its rows from the
// top), 1,000 of screen memory (a byte per cell), and for a multicolour
// picture 1,000 of colour memory and the background colour's byte.
struct PictureFormat {
  std::string_view key;
  std::string_view name;
  PictureMode mode;
  std::uint16_t load_address;
  std::size_t length;  // the whole file's, load address included
  std::size_t bitmap;
  std::size_t screen;
  std::size_t colour;      // multicolour only
  std::size_t background;  // multicolour only
};

// clang-format off
inline constexpr std::array<PictureFormat, 10> PICTURE_FORMATS = {{
    // key                   name                          mode                      load    length  bitmap screen colour background
    {"art-studio",          "Art Studio",                 PictureMode::HIRES,       0x2000, 9'009,  0,     8'000, 0,     0},
    {"doodle",              "Doodle",                     PictureMode::HIRES,       0x5C00, 9'218,  1'024, 0,     0,     0},
    {"image-system-hires",  "Image System (hires)",       PictureMode::HIRES,       0x4000, 9'194,  0,     8'192, 0,     0},
    {"artist-64",           "Artist 64",                  PictureMode::MULTICOLOUR, 0x4000, 10'242, 0,     8'192, 9'216, 10'239},
    {"advanced-art-studio", "Advanced Art Studio",        PictureMode::MULTICOLOUR, 0x2000, 10'018, 0,     8'000, 9'016, 9'001},
    {"blazing-paddles",     "Blazing Paddles",            PictureMode::MULTICOLOUR, 0xA000, 10'242, 0,     8'192, 9'216, 8'064},
    {"koala",               "Koala Painter",              PictureMode::MULTICOLOUR, 0x6000, 10'003, 0,     8'000, 9'000, 10'000},
    {"image-system",        "Image System (multicolour)", PictureMode::MULTICOLOUR, 0x3C00, 10'218, 1'024, 9'216, 0,     9'215},
    {"vidcom-64",           "Vidcom 64",                  PictureMode::MULTICOLOUR, 0x5800, 10'050, 2'048, 1'024, 0,     2'024},
    {"cdu-paint",           "CDU Paint",                  PictureMode::MULTICOLOUR, 0x7EEF, 10'277, 273,   8'273, 9'273, 10'273},
}};
// clang-format on

// A picture's own pixels across (320 hires, 160 multicolour), and how many
// screen pixels wide each is (1 or 2).
constexpr std::size_t width_factor(const PictureFormat& format) {
  return format.mode == PictureMode::HIRES ? 1 : 2;
}
constexpr std::size_t picture_width(const PictureFormat& format) {
  return SCREEN_WIDTH / width_factor(format);
}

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

// The format of a file that loads at the address and is exactly that long,
// load address included; nothing for any other.
const PictureFormat* find_picture_format(std::uint16_t load_address, std::size_t length);

// The format of that key; nothing for a key of none.
const PictureFormat* picture_format_by_key(std::string_view key);

// The format of a file's bytes: its first two the load address, low byte
// first, and its length; nothing when it is no picture.
const PictureFormat* picture_format_of(std::span<const std::uint8_t> file);

// A decoded picture: the colour index (0 to 15) of every pixel, row by row,
// width to a row.
struct Picture {
  const PictureFormat* format;
  std::size_t width;
  std::size_t height;
  std::size_t width_factor;
  std::vector<std::uint8_t> pixels;
};

// The picture a file holds, or nothing when it is no picture. Only colour
// indexes' low nibbles count.
//   Hires: each bitmap byte holds eight pixels from the left, a bit each: 1
//   takes the high nibble of the cell's screen byte, 0 its low nibble.
//   Multicolour: each bitmap byte holds four pixels from the left, two bits
//   each: 00 the background, 01 the high and 10 the low nibble of the cell's
//   screen byte, 11 the cell's colour byte.
std::optional<Picture> decode_picture(std::span<const std::uint8_t> file);

// The picture as the screen shows it: SCREEN_WIDTH by PICTURE_HEIGHT colour
// indexes, row by row, each of its pixels repeated width_factor times
// across.
std::vector<std::uint8_t> screen_pixels(const Picture& picture);

}  // namespace d64marker
