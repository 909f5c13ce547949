// SPDX-License-Identifier: MIT
// G64 and G71 files: the bit stream a 1541 or 1571 reads from each half
// track, kept as GCR. The file's tables say where each track's ring of bits
// is; a sector on a ring is a header block and a data block, each after a
// sync. This reads a sector's 256 bytes from its ring and writes new bytes
// back into the same bits, leaving every other bit of the file as it was.
// Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace d64marker {

// The header: the signature "GCR-1541" or "GCR-1571", the version (0), the
// number of half-track entries and the largest track size, two bytes low
// first. Then one 4-byte offset per entry (0: no track), and one 4-byte
// speed per entry, both little-endian.
inline constexpr std::size_t GCR_HEADER_SIZE = 12;
// A G64 has entries for half tracks 1 to 42.5; a G71 the same for side
// one, then side two's from entry 84.
inline constexpr std::size_t G64_MAX_ENTRIES = 84;
inline constexpr std::size_t G71_MAX_ENTRIES = 168;
// Full tracks 1 to 42 of side one, and on a G71 tracks 36 to 70 of side
// two.
inline constexpr std::size_t GCR_MAX_TRACK = 70;

// Where one track's ring of bits lies in the file: after the two length
// bytes at its table offset. Length 0: no track.
struct GcrTrack {
  std::size_t offset;
  std::size_t length;
};

// A G64 or G71 file's tables, read and checked: every track inside the file,
// none longer than the largest size, none overlapping another or the
// tables. Entry t - 1 is full track t.
struct GcrLayout {
  std::array<GcrTrack, GCR_MAX_TRACK> tracks;
};

// The layout, or what is wrong with the file: "the track tables run past
// the end of the file" and the like, without a full stop.
struct GcrRead {
  std::optional<GcrLayout> layout;
  std::string damage;
};
GcrRead read_gcr_layout(std::span<const std::uint8_t> file);

// A sector as a ring holds it: its 256 bytes, and where the data block of
// each copy starts, as a bit of the ring (0 is the top bit of its first
// byte), the bit after its sync.
struct GcrSector {
  std::array<std::uint8_t, 256> bytes;
  std::vector<std::size_t> blocks;
};

// The sector whose header names this track and sector, found by its
// header blocks (a sync, 0x08, the checksum, the sector, the track, the two
// id bytes and 0x0F 0x0F, as 10 GCR bytes, the checksum the XOR of the
// sector, track and ids), each followed by its data block (after the next
// sync: 0x07, the 256 bytes, their XOR and two bytes kept as they stand, as
// 325 GCR bytes). Blocks may wrap past the end of the ring. Nothing when no
// header names the sector, when a copy's data block does not decode or has
// a wrong checksum, or when two copies differ: which one a drive reads is
// unknown.
std::optional<GcrSector> find_gcr_sector(std::span<const std::uint8_t> ring, std::uint8_t track,
                                         std::uint8_t sector);

// Writes the bytes and their checksum into the data block that starts at
// the bit, in the same GCR form; the 0x07 before and the two bytes after
// them keep their bits.
void write_gcr_block(std::span<std::uint8_t> ring, std::size_t bit,
                     const std::array<std::uint8_t, 256>& bytes);

}  // namespace d64marker
