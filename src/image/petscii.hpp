// SPDX-License-Identifier: MIT
// How a C64 shows a name byte between the quotes of a directory listing, as
// a Unicode character, in reverse video or not.
#pragma once

#include <cstdint>

namespace d64marker {

struct Glyph {
  char32_t code;
  bool reversed;
};

// The upper case and graphics character set, which a C64 starts in. Printing
// characters show as themselves: 0x20 to 0x5F as ASCII but for 0x5C (pound),
// 0x5E (up arrow) and 0x5F (left arrow); 0x60 to 0x7F, 0xA0 to 0xBF and their
// copies at 0xC0 to 0xFE as the graphics characters (0xA0, the padding, as a
// space; 0xFF as pi). A control code shows, as inside quotes, in reverse
// video: 0x00 to 0x1F as the characters 0x40 to 0x5F, 0x80 to 0x9F as
// 0x60 to 0x7F. So 0x81, the koala marker, is the inverted spade.
Glyph petscii_glyph(std::uint8_t byte);

}  // namespace d64marker
