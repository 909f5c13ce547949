// SPDX-License-Identifier: MIT
// A CMD native partition, bytes only: alone as a DNP file, or inside a D1M,
// D2M or D4M. Its tracks hold 256 sectors of 256 bytes each, track 1 first;
// its header at 1/1 links to the root directory, and an entry of type 6 is
// a subdirectory whose own header links to its directory. The pass walks
// every directory, each once, and applies the marker rule to every entry in
// use. Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "disk_image.hpp"
#include "sectors.hpp"
#include "source_kind.hpp"

namespace d64marker {

// The header of a partition and of each of its subdirectories; the
// allocation map starts right after the partition's header.
inline constexpr Link NATIVE_HEADER{1, 1};
inline constexpr Link NATIVE_MAP{1, 2};

// Whether a directory entry is in use and a subdirectory's.
bool is_native_directory_entry(std::span<const std::uint8_t> entry);

// The byte offset of a sector in the partition, or nothing for a link to
// track 0 or to a sector whose bytes are not all inside its length.
std::optional<std::size_t> native_offset(std::size_t partition_size, Link link);

// One directory of the partition: the directory whose entry leads to it
// (its place in the tree; none for the root) and that entry's name, the
// header it was reached through and its sectors in chain order. A path is
// not kept whole for each: a tree as deep as a partition allows would need
// the square of its depth.
struct NativeDirectory {
  std::optional<std::size_t> parent;
  std::array<std::uint8_t, NAME_LENGTH> name{};
  Link header;
  std::vector<Link> sectors;
};

// Every directory of the partition (whose header at 1/1 has_native_header
// tells) in the order the pass takes them: a directory's entries, then its
// subdirectories' in the order of their entries, each subdirectory taken
// whole before the next. Or, with no
// directories, the link at which the walk stopped: a link outside the
// partition, or to a sector already reached as a header or a directory
// sector (a loop, or a directory reached twice). A partition whose 1/1 is
// no header stops at 1/1.
struct NativeTree {
  std::vector<NativeDirectory> directories;
  std::optional<Link> damage;
};
NativeTree read_native_tree(std::span<const std::uint8_t> partition);

// The names that lead from the root to a directory of the tree, none for
// the root.
std::vector<std::array<std::uint8_t, NAME_LENGTH>> native_path(const NativeTree& tree,
                                                               std::size_t directory);

// The pass over a partition: every directory read before the first byte
// changes, then the marker rule applied to every entry in use. The changes'
// offsets are in the partition; with damage, nothing changed.
struct NativePass {
  std::size_t entries_in_use = 0;
  std::size_t names = 0;
  std::vector<MarkerChange> changes;
  std::optional<Link> damage;
};
NativePass update_native_partition(std::span<std::uint8_t> partition, Direction direction);

// The blocks free of the partition: the set bits of its tracks' maps, from
// 1/2 on, 32 bytes per track from byte 0x20 of 1/2, the highest bit of each
// byte its lowest sector. Only the tracks the partition holds whole count.
std::uint32_t native_blocks_free(std::span<const std::uint8_t> partition);

}  // namespace d64marker
