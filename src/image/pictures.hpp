// SPDX-License-Identifier: MIT
// The Koala pictures of a disk, found from the directory and the chains of
// its files without copying a file: a chain's length gives a file's size
// and its first sector the load address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry.hpp"
#include "sectors.hpp"

namespace d64marker {

// A picture's entry: its slot in the directory chain, counting every slot
// from 0, empty ones too; its name as the entry holds it; where its chain
// starts.
struct PictureEntry {
  std::size_t slot;
  std::array<std::uint8_t, NAME_LENGTH> name;
  Link start;
};

// Whether the file whose chain starts at the link is a Koala picture:
// exactly KOALA_FILE_SIZE bytes, 254 in every sector but the last, which
// holds up to the index its link's sector byte names, and a load address of
// $6000 in the first two. A chain that cannot be followed is no picture.
bool is_koala_chain(const Disk& disk, Link start);

// Every entry in use whose file is a Koala picture, in chain order; none
// for a disk whose directory or tables cannot be read.
std::vector<PictureEntry> find_pictures(std::span<const std::uint8_t> image);

// The same from a disk's directory sectors as read already, such as those a
// pass returns with the names it left.
std::vector<PictureEntry> find_pictures(const Disk& disk, std::span<const Sector> directory);

}  // namespace d64marker
