// SPDX-License-Identifier: MIT
#include "picture_formats.hpp"

#include <algorithm>

namespace d64marker {
namespace {

// Recognises a C64 picture file by its load address and length, then turns its bitmap and colour
// bytes into one colour index per pixel. decode_picture gets the format through picture_format_of,
// which asks find_picture_format; screen_pixels then widens the decoded picture. The compile-time
// checks on the format table are what let the decoder read at the table's offsets without testing
// bounds.
constexpr std::size_t CELL_HEIGHT = 8;
constexpr std::size_t CELLS_PER_ROW = 40;
constexpr std::size_t CELL_COUNT = CELLS_PER_ROW * 25;
constexpr std::size_t BITMAP_SIZE = CELL_COUNT * CELL_HEIGHT;
constexpr std::uint8_t NIBBLE = 0x0F;

// Every part of every format lies inside its file, and no two formats share
// a load address and a length, so that a file is told by them alone.
constexpr bool parts_fit(const PictureFormat& format) {
  // Wraps to a huge value when the length is below the load address size; the first test of the
  // return rejects that case.
  const std::size_t data = format.length - LOAD_ADDRESS_SIZE;
  const bool multicolour = format.mode == PictureMode::MULTICOLOUR;
  return format.length > LOAD_ADDRESS_SIZE && format.bitmap + BITMAP_SIZE <= data &&
         format.screen + CELL_COUNT <= data &&
         (!multicolour || (format.colour + CELL_COUNT <= data && format.background < data));
}
constexpr bool told_apart(const PictureFormat& format) {
  // The count includes the format itself, so 1 means no other entry matches.
  return std::count_if(
             PICTURE_FORMATS.begin(), PICTURE_FORMATS.end(), [&](const PictureFormat& other) {
               return other.load_address == format.load_address && other.length == format.length;
             }) == 1;
}
static_assert(std::all_of(PICTURE_FORMATS.begin(), PICTURE_FORMATS.end(), parts_fit));
static_assert(std::all_of(PICTURE_FORMATS.begin(), PICTURE_FORMATS.end(), told_apart));

}  // namespace

const PictureFormat* find_picture_format(std::uint16_t load_address, std::size_t length) {
  const auto* found = std::find_if(
      PICTURE_FORMATS.begin(), PICTURE_FORMATS.end(),
      [&](const PictureFormat& f) { return f.load_address == load_address && f.length == length; });
  // The pointer leads into PICTURE_FORMATS itself, so the caller has nothing to free.
  return found == PICTURE_FORMATS.end() ? nullptr : found;
}

const PictureFormat* picture_format_by_key(std::string_view key) {
  const auto* found = std::find_if(PICTURE_FORMATS.begin(), PICTURE_FORMATS.end(),
                                   [&](const PictureFormat& f) { return f.key == key; });
  return found == PICTURE_FORMATS.end() ? nullptr : found;
}

const PictureFormat* picture_format_of(std::span<const std::uint8_t> file) {
  // The two address bytes must exist before they are read below.
  if (file.size() < LOAD_ADDRESS_SIZE) {
    return nullptr;
  }
  // Low byte first: 0x00, 0x60 gives 0x6000. The length compared includes these two bytes.
  return find_picture_format(static_cast<std::uint16_t>(file[0] | file[1] << 8U), file.size());
}

std::optional<Picture> decode_picture(std::span<const std::uint8_t> file) {
  const PictureFormat* format = picture_format_of(file);
  if (format == nullptr) {
    return std::nullopt;
  }
  // The format's offsets count from the byte after the load address.
  const std::span<const std::uint8_t> data = file.subspan(LOAD_ADDRESS_SIZE);
  const bool hires = format->mode == PictureMode::HIRES;
  // A bitmap byte is a row of a cell: eight pixels of one bit, or four of
  // two bits.
  const std::size_t bits = hires ? 1 : 2;
  const std::size_t cell_width = 8 / bits;
  const unsigned mask = (1U << bits) - 1;
  Picture picture{format, picture_width(*format), PICTURE_HEIGHT, width_factor(*format), {}};
  picture.pixels.resize(picture.width * picture.height);
  for (std::size_t y = 0; y < picture.height; ++y) {
    for (std::size_t x = 0; x < picture.width; ++x) {
      // In multicolour, x = 5, y = 9 falls in cell 1 * 40 + 1 = 41, whose second row is bitmap
      // byte 41 * 8 + 1 = 329; the shift is 8 - 2 * 2 = 4, which picks bits 5 and 4.
      const std::size_t cell = y / CELL_HEIGHT * CELLS_PER_ROW + x / cell_width;
      const std::uint8_t row = data[format->bitmap + cell * CELL_HEIGHT + y % CELL_HEIGHT];
      const auto shift = static_cast<unsigned>(8 - bits * (x % cell_width + 1));
      const unsigned value = (row >> shift) & mask;
      const std::uint8_t screen = data[format->screen + cell];
      std::uint8_t colour = 0;
      if (hires) {
        // The unshifted byte still carries its upper half, as do the multicolour cases below; the
        // NIBBLE mask drops it when the pixel is stored, so 0xE6 gives 6.
        colour = value == 1 ? static_cast<std::uint8_t>(screen >> 4U) : screen;
      } else {
        switch (value) {
          case 0:
            colour = data[format->background];
            break;
          case 1:
            colour = static_cast<std::uint8_t>(screen >> 4U);
            break;
          case 2:
            colour = screen;
            break;
          default:
            colour = data[format->colour + cell];
            break;
        }
      }
      picture.pixels[y * picture.width + x] = colour & NIBBLE;
    }
  }
  return picture;
}

std::vector<std::uint8_t> screen_pixels(const Picture& picture) {
  std::vector<std::uint8_t> screen;
  screen.reserve(picture.pixels.size() * picture.width_factor);
  for (const std::uint8_t pixel : picture.pixels) {
    // With a factor of 2, pixels 3, 7 become 3, 3, 7, 7, so rows stay in order.
    screen.insert(screen.end(), picture.width_factor, pixel);
  }
  return screen;
}

}  // namespace d64marker
