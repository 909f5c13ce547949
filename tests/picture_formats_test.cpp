// SPDX-License-Identifier: MIT
#include "picture_formats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "picture_files.hpp"

namespace {

using namespace d64marker;
using picture_files::picture_file;

// The Koala row: after the load address, 8,000 bytes of bitmap, 1,000 of
// screen and 1,000 of colour memory, and the background.
constexpr std::size_t BITMAP = 2;
constexpr std::size_t SCREEN = 8'002;
constexpr std::size_t COLOUR = 9'002;
constexpr std::size_t BACKGROUND = 10'002;
constexpr std::size_t KOALA_LENGTH = 10'003;
constexpr std::size_t MULTICOLOUR_WIDTH = 160;

// A Koala file of the right size and load address, every other byte `fill`.
std::vector<std::uint8_t> koala_file(std::uint8_t fill = 0) {
  std::vector<std::uint8_t> file(KOALA_LENGTH, fill);
  file[0] = 0x00;
  file[1] = 0x60;
  return file;
}

std::size_t cell_index(std::size_t column, std::size_t row) { return row * 40 + column; }

// One cell's screen and colour bytes, and its bitmap bytes for pixel row 0
// and 7 of the cell (the others stay 0, the background).
struct Cell {
  std::size_t column, row;
  std::uint8_t screen, colour, first_row, last_row;
};

// Each bitmap byte of these holds the four bit pairs in another order:
// 0x1B is 00 01 10 11 from the left, 0xE4 11 10 01 00, 0x6C 01 10 11 00.
// The colour bytes and the background carry high nibbles that colour memory
// does not have.
constexpr Cell CELLS[] = {
    {0, 0, 0x12, 0xF3, 0x1B, 0xE4},
    {1, 0, 0x89, 0x5A, 0x1B, 0x00},
    {0, 1, 0xCD, 0x0E, 0x1B, 0x00},
    {39, 24, 0x45, 0xA7, 0x1B, 0x6C},
};
constexpr std::uint8_t BACKGROUND_BYTE = 0xF6;

std::vector<std::uint8_t> koala_picture() {
  std::vector<std::uint8_t> file = koala_file();
  for (const Cell& c : CELLS) {
    const std::size_t cell = cell_index(c.column, c.row);
    file[SCREEN + cell] = c.screen;
    file[COLOUR + cell] = c.colour;
    file[BITMAP + cell * 8] = c.first_row;
    file[BITMAP + cell * 8 + 7] = c.last_row;
  }
  file[BACKGROUND] = BACKGROUND_BYTE;
  return file;
}

// Every format is told by exactly its length and its own load address: a
// byte more or less, or another format's load address, is no picture, nor
// is any other format's length at this one's load address.
TEST(PictureFormat, TellsEachFormatByItsLoadAddressAndExactLength) {
  for (const PictureFormat& format : PICTURE_FORMATS) {
    SCOPED_TRACE(format.key);
    struct Case {
      const char* name;
      std::size_t length;
      std::uint16_t address;
      bool picture;
    };
    std::vector<Case> cases = {
        {"picture", format.length, format.load_address, true},
        {"one byte short", format.length - 1, format.load_address, false},
        {"one byte over", format.length + 1, format.load_address, false},
        {"load address one higher", format.length,
         static_cast<std::uint16_t>(format.load_address + 1), false},
        {"load address bytes swapped", format.length,
         static_cast<std::uint16_t>(format.load_address >> 8U | (format.load_address & 0xFFU)
                                                                    << 8U),
         false},
    };
    for (const PictureFormat& other : PICTURE_FORMATS) {
      // Art Studio and Advanced Art Studio share a load address, Artist 64
      // and Blazing Paddles a length.
      if (other.load_address != format.load_address) {
        cases.push_back(
            {"another format's load address", format.length, other.load_address, false});
      }
      if (other.length != format.length) {
        cases.push_back({"another format's length", other.length, format.load_address, false});
      }
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << ": " << c.length << " bytes at $" << std::hex << c.address);
      // Another format's own load address and length is that format.
      const PictureFormat* expected = find_picture_format(c.address, c.length);
      const bool other_format = expected != nullptr && expected != &format;
      if (other_format) {
        continue;
      }
      // A file of exactly its length, so a read past it shows under the
      // sanitizers.
      const std::vector<std::uint8_t> file = picture_file(c.length, c.address, 0x11);
      EXPECT_EQ(picture_format_of(file), c.picture ? &format : nullptr);
      EXPECT_EQ(expected, c.picture ? &format : nullptr);
      EXPECT_EQ(decode_picture(file).has_value(), c.picture);
    }
  }
  for (const std::size_t length : {0U, 1U, 2U}) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    const std::vector<std::uint8_t> file = picture_file(length, 0x6000, 0);
    EXPECT_EQ(picture_format_of(file), nullptr);
    EXPECT_FALSE(decode_picture(file));
  }
}

TEST(PictureFormat, GivesEachFormatItsSize) {
  struct Case {
    std::string_view key;
    std::size_t width, factor;
  };
  constexpr Case CASES[] = {
      {"art-studio", 320, 1},
      {"doodle", 320, 1},
      {"image-system-hires", 320, 1},
      {"artist-64", 160, 2},
      {"advanced-art-studio", 160, 2},
      {"blazing-paddles", 160, 2},
      {"koala", 160, 2},
      {"image-system", 160, 2},
      {"vidcom-64", 160, 2},
      {"cdu-paint", 160, 2},
  };
  ASSERT_EQ(std::size(CASES), PICTURE_FORMATS.size());
  EXPECT_EQ(picture_format_by_key("koala-painter"), nullptr);
  EXPECT_EQ(picture_format_by_key(""), nullptr);
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.key);
    const PictureFormat* found = picture_format_by_key(c.key);
    ASSERT_NE(found, nullptr);
    const PictureFormat& format = *found;
    EXPECT_EQ(format.key, c.key);
    EXPECT_EQ(picture_width(format), c.width);
    EXPECT_EQ(width_factor(format), c.factor);
    const std::optional<Picture> picture =
        decode_picture(picture_file(format.length, format.load_address, 0));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format, &format);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, PICTURE_HEIGHT);
    EXPECT_EQ(picture->width_factor, c.factor);
    EXPECT_EQ(picture->pixels.size(), c.width * PICTURE_HEIGHT);
  }
}

// Every format's picture, its cells each of their own colours and bit
// patterns, decodes pixel for pixel to the colours it was built with.
TEST(DecodePicture, GivesEveryPixelOfEveryFormatTheColourItWasBuiltWith) {
  for (const PictureFormat& format : PICTURE_FORMATS) {
    SCOPED_TRACE(format.key);
    const picture_files::Built built = picture_files::build_picture(format, 5);
    const std::optional<Picture> picture = decode_picture(built.file);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixels.size(), built.pixels.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < built.pixels.size(); ++i) {
      if (picture->pixels[i] != built.pixels[i] && wrong++ < 5) {
        ADD_FAILURE() << "pixel " << i % picture->width << ", " << i / picture->width << ": "
                      << +picture->pixels[i] << " for " << +built.pixels[i];
      }
    }
    EXPECT_EQ(wrong, 0U);
  }
}

TEST(DecodePicture, GivesEachBitPairOfAKoalaPictureItsColourInTheRightCell) {
  struct Pixel {
    std::size_t x, y;
    std::uint8_t colour;
  };
  constexpr Pixel PIXELS[] = {
      // Cell 0: row 0 is background, screen high and low nibble, colour.
      {0, 0, 6},
      {1, 0, 1},
      {2, 0, 2},
      {3, 0, 3},
      // Its row 7 holds the pairs the other way round; row 1 is empty.
      {0, 7, 3},
      {1, 7, 2},
      {2, 7, 1},
      {3, 7, 6},
      {1, 1, 6},
      // The next cell to the right, and the first of the next cell row.
      {4, 0, 6},
      {5, 0, 8},
      {6, 0, 9},
      {7, 0, 10},
      {0, 8, 6},
      {1, 8, 12},
      {2, 8, 13},
      {3, 8, 14},
      // The last cell, column 39 of row 24.
      {156, 192, 6},
      {157, 192, 4},
      {158, 192, 5},
      {159, 192, 7},
      {156, 199, 4},
      {157, 199, 5},
      {158, 199, 7},
      {159, 199, 6},
  };
  const std::optional<Picture> picture = decode_picture(koala_picture());
  ASSERT_TRUE(picture);
  const std::vector<std::uint8_t>& pixels = picture->pixels;
  ASSERT_EQ(pixels.size(), MULTICOLOUR_WIDTH * PICTURE_HEIGHT);
  for (const Pixel& p : PIXELS) {
    SCOPED_TRACE(testing::Message() << "pixel " << p.x << ", " << p.y);
    EXPECT_EQ(+pixels[p.y * MULTICOLOUR_WIDTH + p.x], +p.colour);
  }
  // Six bitmap rows of three coloured pixels each; the rest is background.
  EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t c) { return c != 6; }), 18);
}

TEST(DecodePicture, KeepsOnlyTheLowNibbleOfEveryColour) {
  struct Case {
    std::uint8_t fill;
    std::uint8_t multicolour;
    std::uint8_t hires;
  };
  // Every multicolour pair of 0x55 is 01, the screen's high nibble; of 0xAA
  // 10, its low nibble; of 0xFF 11, the colour byte; of 0x00 the
  // background. 0xF0 gives the colour byte's pairs and the background's,
  // both with a high nibble alone. A hires bit takes the screen's high
  // nibble when set and its low nibble when clear, the same colour in each
  // of these but 0xF0 (NOT_HIRES), whose bits mix its two nibbles.
  constexpr std::uint8_t NOT_HIRES = 0xFF;
  constexpr Case CASES[] = {
      {0x55, 5, 5}, {0xAA, 10, 10}, {0xFF, 15, 15}, {0xF0, 0, NOT_HIRES}, {0x00, 0, 0},
  };
  for (const PictureFormat& format : PICTURE_FORMATS) {
    for (const Case& c : CASES) {
      const bool hires = format.mode == PictureMode::HIRES;
      if (hires && c.hires == NOT_HIRES) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << format.key << ", every byte " << +c.fill);
      const std::optional<Picture> picture =
          decode_picture(picture_file(format.length, format.load_address, c.fill));
      ASSERT_TRUE(picture);
      const std::uint8_t colour = hires ? c.hires : c.multicolour;
      EXPECT_EQ(picture->pixels,
                std::vector<std::uint8_t>(picture_width(format) * PICTURE_HEIGHT, colour));
    }
  }
}

}  // namespace
