// SPDX-License-Identifier: MIT
// The directory pass: the marker rule for one entry and the walk that
// applies it to every entry in use of a disk's directory chain. The sectors
// come from sectors.hpp, their layout from geometry.hpp; the one conversion
// of a source file, identify, refuse, pass and its damage, is conversion.hpp.
// Nothing here touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry.hpp"
#include "sectors.hpp"

namespace d64marker {

// The two name markers: the question mark and the inverted spade.
inline constexpr std::uint8_t STD_MARKER = 0x3F;
inline constexpr std::uint8_t KOALA_MARKER = 0x81;

// The direction of a run, decided once from the two choices: what a
// leading question mark becomes (the inverted spade when to_koala) and what
// a leading inverted spade becomes (the question mark when to_std).
struct Direction {
  std::uint8_t std_becomes;
  std::uint8_t koala_becomes;
};
constexpr Direction direction_of(bool to_koala, bool to_std) {
  return {to_koala ? KOALA_MARKER : STD_MARKER, to_std ? STD_MARKER : KOALA_MARKER};
}

// The marker rule for one directory entry in use: a name beginning with the
// question mark or the inverted spade begins with what the direction makes
// of it; any other first byte stays. Returns whether the marker changed.
bool update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, Direction direction);

// What the directory pass did: the number of entries in use it visited, the
// number of names it changed and the file bytes it changed, in chain order
// (on a G64 or G71 one name changes several), and the directory's sectors
// with the bytes it left in them; or, with nothing changed, the link at
// which the chain could not be followed, or for a G64 or G71 whose tables
// cannot be read what is wrong with it.
struct DirectoryPass {
  std::size_t entries_in_use = 0;
  std::vector<MarkerChange> changes;
  std::optional<Link> damage;
  std::size_t names = 0;
  std::string file_damage;
  std::vector<Sector> directory;
};

// Walks the directory chain of a disk opened from the image (a sector
// image, an X64 with its header, or a G64 or G71) from the header sector and
// applies the marker rule to every entry in use, in place: a name's byte in
// a sector image, or the bits of the data blocks of its sector on a GCR
// ring. When a link of the chain cannot be followed (see read_sector, or a
// sector already visited), changes nothing and returns that link.
DirectoryPass update_directory(std::span<std::uint8_t> image, const Disk& disk,
                               Direction direction);

// The same for an image identified and opened here: a file that opens as no
// disk of sectors is returned as file_damage, with nothing changed.
DirectoryPass update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std);
DirectoryPass update_directory(std::span<std::uint8_t> image, Direction direction);

}  // namespace d64marker
