// SPDX-License-Identifier: MIT
#include "petscii.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using d64marker::Glyph;
using d64marker::petscii_glyph;

// Checks the character and the reversed flag that petscii_glyph gives for a byte. A table ties
// chosen bytes to literal glyphs, and loops then cover whole ranges, partly by comparing one row
// of the mapping with another. Those comparisons cannot notice two rows being wrong alike, so the
// table supplies the fixed points.
std::uint8_t byte_of(unsigned value) { return static_cast<std::uint8_t>(value); }

// GoogleTest prints a char32_t as a number; U+ and hex digits read better.
testing::AssertionResult shows_as(std::uint8_t byte, Glyph expected) {
  const Glyph glyph = petscii_glyph(byte);
  if (glyph.code == expected.code && glyph.reversed == expected.reversed) {
    return testing::AssertionSuccess();
  }
  // The unary plus turns the byte into an int, which the stream prints as a number and not as a
  // raw character.
  return testing::AssertionFailure()
         << std::hex << "byte 0x" << +byte << " shows as U+" << static_cast<unsigned>(glyph.code)
         << (glyph.reversed ? " reversed" : "") << ", not U+"
         << static_cast<unsigned>(expected.code) << (expected.reversed ? " reversed" : "");
}

TEST(PetsciiGlyph, ShowsEachKindOfByteAsTheC64Does) {
  struct Case {
    std::uint8_t byte;
    Glyph glyph;
  };
  constexpr Case CASES[] = {
      // The two name markers.
      {0x3F, {U'?', false}},
      {0x81, {U'\u2660', true}},
      // ASCII where PETSCII agrees with it, and the three where it does not.
      {0x20, {U' ', false}},
      {0x30, {U'0', false}},
      {0x41, {U'A', false}},
      {0x5A, {U'Z', false}},
      {0x5B, {U'[', false}},
      {0x5D, {U']', false}},
      {0x5C, {U'£', false}},
      {0x5E, {U'↑', false}},
      {0x5F, {U'←', false}},
      // Graphics characters, and their copies.
      {0x60, {U'─', false}},
      {0x61, {U'♠', false}},
      {0x7E, {U'π', false}},
      {0xC1, {U'♠', false}},
      {0xA0, {U' ', false}},
      {0xA1, {U'▌', false}},
      {0xE1, {U'▌', false}},
      {0xFF, {U'π', false}},
      // Control codes, reversed.
      {0x00, {U'@', true}},
      {0x0D, {U'M', true}},
      {0x1C, {U'£', true}},
      {0x1F, {U'←', true}},
      {0x80, {U'─', true}},
      {0x9E, {U'π', true}},
  };
  for (const Case& c : CASES) {
    EXPECT_TRUE(shows_as(c.byte, c.glyph));
  }
}

TEST(PetsciiGlyph, ShowsEveryByteAsACharacter) {
  // The counter is wider than a byte because a std::uint8_t would wrap from 0xFF to 0 and never
  // end the loop.
  for (unsigned value = 0; value <= 0xFF; ++value) {
    EXPECT_NE(petscii_glyph(byte_of(value)).code, U'\0') << "byte " << value;
  }
}

TEST(PetsciiGlyph, ShowsOnlyTheControlCodesReversedAsTheirPrintingRows) {
  for (unsigned value = 0; value <= 0xFF; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value);
    const std::uint8_t byte = byte_of(value);
    if (value < 0x20) {
      // 0x0D is compared with 0x4D, so it must be a reversed M.
      EXPECT_TRUE(shows_as(byte, {petscii_glyph(byte_of(value + 0x40)).code, true}));
    } else if (value >= 0x80 && value < 0xA0) {
      // This row lies 0x20 above its printing row: 0x9E takes its character from 0x7E, pi.
      EXPECT_TRUE(shows_as(byte, {petscii_glyph(byte_of(value - 0x20)).code, true}));
    } else {
      EXPECT_FALSE(petscii_glyph(byte).reversed);
    }
  }
}

TEST(PetsciiGlyph, ShowsTheUpperRangeAsCopiesOfTheGraphicsCharacters) {
  // 0xFF is left out because the subtraction would lead to 0xBF, while the table expects pi, as at
  // 0x7E.
  for (unsigned value = 0xC0; value <= 0xFE; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value);
    // Two source rows: 0xC1 copies 0x61, the spade, and 0xE1 copies 0xA1, the left half block.
    const unsigned original = value < 0xE0 ? value - 0x60 : value - 0x40;
    EXPECT_TRUE(shows_as(byte_of(value), petscii_glyph(byte_of(original))));
  }
}

TEST(PetsciiGlyph, ShowsAsciiAsItselfButForPoundAndTheArrows) {
  for (unsigned value = 0x20; value <= 0x5F; ++value) {
    // The table above covers these three bytes.
    if (value != 0x5C && value != 0x5E && value != 0x5F) {
      EXPECT_TRUE(shows_as(byte_of(value), {static_cast<char32_t>(value), false}));
    }
  }
}

}  // namespace
