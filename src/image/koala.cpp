// SPDX-License-Identifier: MIT
#include "koala.hpp"

namespace d64marker {
namespace {

// Offsets in the file, after the two bytes of the load address.
constexpr std::size_t BITMAP = 2;
// The areas follow one another without gaps: SCREEN is 8,002, COLOUR 9,002 and BACKGROUND 10,002,
// the last byte of a 10,003-byte file.
constexpr std::size_t SCREEN = BITMAP + 8'000;
constexpr std::size_t COLOUR = SCREEN + 1'000;
constexpr std::size_t BACKGROUND = COLOUR + 1'000;

constexpr std::size_t CELL_WIDTH = 4;
constexpr std::size_t CELL_HEIGHT = 8;
constexpr std::size_t CELLS_PER_ROW = KOALA_WIDTH / CELL_WIDTH;
constexpr std::uint8_t NIBBLE = 0x0F;

}  // namespace

// The length is tested first, so that the two address bytes are read only when they exist; the low
// byte comes first.
bool is_koala(std::span<const std::uint8_t> file) {
  return file.size() == KOALA_FILE_SIZE && file[0] == (KOALA_LOAD_ADDRESS & 0xFFU) &&
         file[1] == KOALA_LOAD_ADDRESS >> 8U;
}

std::optional<std::vector<std::uint8_t>> decode_koala(std::span<const std::uint8_t> file) {
  if (!is_koala(file)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(KOALA_WIDTH * KOALA_HEIGHT);
  for (std::size_t y = 0; y < KOALA_HEIGHT; ++y) {
    for (std::size_t x = 0; x < KOALA_WIDTH; ++x) {
      // Integer division picks the cell: x = 5, y = 9 gives 1 * 40 + 1 = 41, whose second row is
      // byte 2 + 41 * 8 + 1 = 331.
      const std::size_t cell = y / CELL_HEIGHT * CELLS_PER_ROW + x / CELL_WIDTH;
      // A cell's eight bitmap bytes are its eight rows, one after the other.
      const std::uint8_t bits = file[BITMAP + cell * CELL_HEIGHT + y % CELL_HEIGHT];
      // The leftmost pixel is in the top two bits: x % 4 of 0 shifts by 6, 3 by 0.
      const unsigned shift = 6 - 2 * static_cast<unsigned>(x % CELL_WIDTH);
      const std::uint8_t screen = file[SCREEN + cell];
      std::uint8_t colour = 0;
      switch ((bits >> shift) & 0x03U) {
        case 0:
          colour = file[BACKGROUND];
          break;
        case 1:
          colour = static_cast<std::uint8_t>(screen >> 4U);
          break;
        case 2:
          // The upper half is still set here; the NIBBLE mask below drops it.
          colour = screen;
          break;
        default:
          colour = file[COLOUR + cell];
          break;
      }
      pixels[y * KOALA_WIDTH + x] = colour & NIBBLE;
    }
  }
  return pixels;
}

}  // namespace d64marker
