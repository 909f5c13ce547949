// SPDX-License-Identifier: MIT
// The contents of one file: the data bytes of its sector chain, followed
// with the same bounds and loop checks as the directory chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry.hpp"
#include "sectors.hpp"

namespace d64marker {

// A file's bytes, or the first link that cannot be followed (see
// read_sector; a sector already in the chain is a loop).
struct FileContents {
  std::vector<std::uint8_t> bytes;
  std::optional<Link> damage;
};

// Bytes 0 and 1 of each sector link to the next and bytes 2 to 255 are data.
// A link track of 0 ends the chain; its sector byte is then the index of the
// last byte used, so the last sector gives bytes 2 to that index (none when
// it is below 2). A chain never reaches outside the image: a link it cannot
// follow is returned with no bytes. On a G64 or G71 that is also a sector
// that does not decode or has a wrong checksum, and a file whose tables
// cannot be read fails at the start link.
FileContents read_file_chain(std::span<const std::uint8_t> image, Link start);
FileContents read_file_chain(const Disk& disk, Link start);

// The data bytes of one sector of a file's chain by that rule.
std::span<const std::uint8_t> sector_data(const Sector& sector);

// What a file's chain holds, measured by that rule without copying it: its
// length and its first two bytes (a program's load address, zeros where the
// file is shorter), or the first link that cannot be followed.
struct ChainMeasure {
  std::size_t length = 0;
  std::array<std::uint8_t, 2> head{};
  std::optional<Link> damage;
};
ChainMeasure measure_chain(const Disk& disk, Link start);

}  // namespace d64marker
