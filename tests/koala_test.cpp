// SPDX-License-Identifier: MIT
#include "koala.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace d64marker;

// Where the parts of the picture start in the file, after the load address.
constexpr std::size_t BITMAP = 2;
constexpr std::size_t SCREEN = 8'002;
constexpr std::size_t COLOUR = 9'002;
constexpr std::size_t BACKGROUND = 10'002;

// A file of the right size and load address, every other byte `fill`.
std::vector<std::uint8_t> koala_file(std::uint8_t fill = 0) {
  std::vector<std::uint8_t> file(KOALA_FILE_SIZE, fill);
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

std::vector<std::uint8_t> picture() {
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

TEST(IsKoala, TakesExactlyTheSizeAndLoadAddressOfAPicture) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint8_t low, high;  // the load address, low byte first
    bool koala;
  };
  constexpr Case CASES[] = {
      {"picture", KOALA_FILE_SIZE, 0x00, 0x60, true},
      {"one byte short", KOALA_FILE_SIZE - 1, 0x00, 0x60, false},
      {"one byte over", KOALA_FILE_SIZE + 1, 0x00, 0x60, false},
      {"load address high byte first", KOALA_FILE_SIZE, 0x60, 0x00, false},
      {"loads at $6001", KOALA_FILE_SIZE, 0x01, 0x60, false},
      {"loads at $2000", KOALA_FILE_SIZE, 0x00, 0x20, false},
      {"load address alone", 2, 0x00, 0x60, false},
      {"one byte", 1, 0x00, 0x00, false},
      {"no bytes", 0, 0x00, 0x00, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // A file of exactly its size, so a read past it shows under the
    // sanitizers.
    std::vector<std::uint8_t> file(c.size, 0x11);
    if (c.size >= 2) {
      file[0] = c.low;
      file[1] = c.high;
    }
    EXPECT_EQ(is_koala(file), c.koala);
    EXPECT_EQ(decode_koala(file).has_value(), c.koala);
  }
}

TEST(DecodeKoala, GivesEachBitPairItsColourInTheRightCell) {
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
  const std::optional<std::vector<std::uint8_t>> pixels = decode_koala(picture());
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->size(), KOALA_WIDTH * KOALA_HEIGHT);
  for (const Pixel& p : PIXELS) {
    SCOPED_TRACE(testing::Message() << "pixel " << p.x << ", " << p.y);
    EXPECT_EQ(+(*pixels)[p.y * KOALA_WIDTH + p.x], +p.colour);
  }
  // Six bitmap rows of three coloured pixels each; the rest is background.
  EXPECT_EQ(std::count_if(pixels->begin(), pixels->end(), [](std::uint8_t c) { return c != 6; }),
            18);
}

TEST(DecodeKoala, KeepsOnlyTheLowNibbleOfEveryColour) {
  struct Case {
    std::uint8_t fill;
    std::uint8_t colour;
  };
  // Every pair of 0x55 is 01, the screen's high nibble; of 0xAA 10, its low
  // nibble; of 0xFF 11, the colour byte; of 0x00 the background. 0xF0 gives
  // the colour byte's pairs and the background's, both with a high nibble
  // alone.
  constexpr Case CASES[] = {{0x55, 5}, {0xAA, 10}, {0xFF, 15}, {0xF0, 0}, {0x00, 0}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "every byte " << +c.fill);
    const std::optional<std::vector<std::uint8_t>> pixels = decode_koala(koala_file(c.fill));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, std::vector<std::uint8_t>(KOALA_WIDTH * KOALA_HEIGHT, c.colour));
  }
}

}  // namespace
