// SPDX-License-Identifier: MIT
// The pictures of a disk, found from the directory and the chains of its
// files without copying a file: a chain's length and the load address in
// its first sector tell the format (picture_formats.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "file_chain.hpp"
#include "geometry.hpp"
#include "picture_formats.hpp"
#include "sectors.hpp"

namespace d64marker {

// A picture's entry: its slot in the directory chain, counting every slot
// from 0, empty ones too; its name as the entry holds it; where its chain
// starts; its file type byte; and its format.
struct PictureEntry {
  std::size_t slot;
  std::array<std::uint8_t, NAME_LENGTH> name;
  Link start;
  std::uint8_t type;
  const PictureFormat* format;
};

// The format of the file whose chain starts at the link, measured as
// read_file_chain reads it: 254 bytes in every sector but the last, which
// holds up to the index its link's sector byte names. The directory's block
// count plays no part. A chain that cannot be followed is no picture.
const PictureFormat* chain_picture_format(const Disk& disk, Link start);
const PictureFormat* chain_picture_format(const ChainMeasure& measure);

// Every entry in use whose file is a picture of any format, in chain order;
// none for a disk whose directory or tables cannot be read.
std::vector<PictureEntry> list_pictures(std::span<const std::uint8_t> image);

// The same from a disk's directory sectors as read already, such as those a
// pass returns with the names it left.
std::vector<PictureEntry> list_pictures(const Disk& disk, std::span<const Sector> directory);

}  // namespace d64marker
