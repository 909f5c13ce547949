// SPDX-License-Identifier: MIT
#include "petscii.hpp"

#include <array>

namespace d64marker {
namespace {

// The graphics characters of 0x60 to 0x7F (again at 0xC0 to 0xDF). Lines a
// little off the middle of the cell show as the nearest Unicode lines.
constexpr std::array<char32_t, 32> GRAPHICS_60 = {
    U'─', U'♠', U'│', U'─', U'⎻', U'⎺', U'⎼', U'⎸', U'⎹', U'╮', U'╰', U'╯', U'⌊', U'╲', U'╱', U'⌈',
    U'⌉', U'●', U'⎽', U'♥', U'▏', U'╭', U'╳', U'○', U'♣', U'▕', U'♦', U'┼', U'▓', U'│', U'π', U'◥',
};

// The block and box characters of 0xA0 to 0xBF (again at 0xE0 to 0xFE); 0xA0
// is the shifted space that pads names.
// clang-format off
constexpr std::array<char32_t, 32> GRAPHICS_A0 = {
    U' ', U'▌', U'▄', U'▔', U'▁', U'▏', U'▒', U'▕', U'🮏', U'◤', U'🮇', U'├', U'▗', U'└', U'┐', U'▂',
    U'┌', U'┴', U'┬', U'┤', U'▎', U'▍', U'🮈', U'🮂', U'🮃', U'▃', U'🭿', U'▖', U'▝', U'┘', U'▘', U'▚',
};
// clang-format on

constexpr std::uint8_t LAST_BYTE = 0xFF;

// Printing characters, for a byte with no control meaning.
char32_t printing_glyph(std::uint8_t byte) {
  switch (byte) {
    case 0x5C:
      return U'£';
    case 0x5E:
      return U'↑';
    case 0x5F:
      return U'←';
    case LAST_BYTE:
      return U'π';
    default:
      break;
  }
  if (byte < 0x60) {
    return byte;
  }
  if (byte < 0x80) {
    return GRAPHICS_60[byte - 0x60U];
  }
  if (byte >= 0xC0 && byte < 0xE0) {
    return GRAPHICS_60[byte - 0xC0U];
  }
  return GRAPHICS_A0[(byte - 0xA0U) % GRAPHICS_A0.size()];
}

}  // namespace

Glyph petscii_glyph(std::uint8_t byte) {
  if (byte < 0x20) {
    return {printing_glyph(static_cast<std::uint8_t>(byte + 0x40)), true};
  }
  if (byte >= 0x80 && byte < 0xA0) {
    return {printing_glyph(static_cast<std::uint8_t>(byte - 0x20)), true};
  }
  return {printing_glyph(byte), false};
}

}  // namespace d64marker
