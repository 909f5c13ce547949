// SPDX-License-Identifier: MIT
// G64 and G71 files for the tests, and the tests' own reading of them. A
// sector image made by the image builder is laid out track by track as a
// 1541 or 1571 writes it: for each sector a sync, the header block, a gap,
// a second sync, the data block and a gap, all in GCR, each ring as long as
// its speed zone's tracks. The reading finds syncs bit by bit, wherever a
// ring has been turned to, and decodes the blocks after them. Both are
// written here apart from the program's own GCR code, so that a fault there
// is not repeated by the tests that check it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "disk_image.hpp"
#include "reference_layout.hpp"

namespace gcr_builder {

using Bytes = std::vector<std::uint8_t>;
using d64marker::Link;

// The file's header: signature, version 0, the entry count at byte 9 and
// the largest track size at bytes 10 and 11; then the offset table and the
// speed table, four bytes an entry, low byte first.
inline constexpr std::size_t HEADER_SIZE = 12;
inline constexpr std::size_t ENTRY_COUNT_BYTE = 9;
inline constexpr std::size_t LARGEST_SIZE_BYTE = 10;
inline constexpr std::size_t G64_ENTRIES = 84;
inline constexpr std::size_t G71_ENTRIES = 168;
// A G71 keeps side two's tracks, 36 to 70, from entry 84 on.
inline constexpr std::size_t SIDE_TWO_ENTRY = 84;
// What the files kept beside the project give as the largest track size.
inline constexpr std::size_t LARGEST_TRACK = 7'928;
inline constexpr std::size_t D71_SIZE = 2 * d64marker::IMAGE_SIZE;

// A block before GCR: the header block is 0x08, its checksum, the sector,
// the track and the two id bytes, then 0x0F 0x0F; the data block is 0x07,
// the 256 bytes, their checksum and two bytes after it. Four bytes become
// five in GCR.
inline constexpr std::size_t HEADER_BLOCK = 8;
inline constexpr std::size_t DATA_BLOCK = 260;
inline constexpr std::size_t SECTOR = 256;
inline constexpr std::size_t gcr_size(std::size_t bytes) { return bytes / 4 * 5; }
// In the data block's GCR bits: the 256 bytes and their checksum lie after
// the ten bits of 0x07 and before the twenty of the last two bytes.
inline constexpr std::size_t DATA_BITS_FROM = 10;
inline constexpr std::size_t DATA_BITS_TO = gcr_size(DATA_BLOCK) * 8 - 20;

// Each sector as laid here: five 0xFF of sync, the header block, nine 0x55
// of gap, five 0xFF, the data block and eight 0x55; the ring's end is
// padded with 0x55.
inline constexpr std::size_t SYNC = 5;
inline constexpr std::size_t HEADER_GAP = 9;
inline constexpr std::size_t TAIL_GAP = 8;
inline constexpr std::uint8_t GAP_BYTE = 0x55;
inline constexpr std::size_t DATA_START = SYNC + gcr_size(HEADER_BLOCK) + HEADER_GAP + SYNC;
inline constexpr std::size_t SECTOR_SPAN = DATA_START + gcr_size(DATA_BLOCK) + TAIL_GAP;

// The four speed zones of a side: sectors, the speed in the speed table,
// and the length of a ring.
struct Zone {
  unsigned sectors;
  std::uint8_t speed;
  std::size_t ring;
};
inline Zone zone_of(unsigned side_track) {
  return side_track <= 17   ? Zone{21, 3, 7'692}
         : side_track <= 24 ? Zone{19, 2, 7'142}
         : side_track <= 30 ? Zone{18, 1, 6'666}
                            : Zone{17, 0, 6'250};
}

inline constexpr std::array<std::uint8_t, 16> GCR_CODES = {
    0b01010, 0b01011, 0b10010, 0b10011, 0b01110, 0b01111, 0b10110, 0b10111,
    0b01001, 0b11001, 0b11010, 0b11011, 0b01101, 0b11101, 0b11110, 0b10101};

// Four bytes at a time, high nibble first, five bits a nibble.
inline Bytes encode_gcr(std::span<const std::uint8_t> bytes) {
  Bytes out;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint64_t bits = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      bits = bits << 10U | std::uint64_t{GCR_CODES[bytes[i] >> 4U]} << 5U |
             GCR_CODES[bytes[i] & 0x0FU];
    }
    for (int shift = 32; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(bits >> static_cast<unsigned>(shift)));
    }
  }
  return out;
}

// Bit 0 of a ring is the top bit of its first byte; bits past the end wrap
// to its start.
inline bool bit_of(std::span<const std::uint8_t> ring, std::size_t bit) {
  bit %= ring.size() * 8;
  return ((static_cast<unsigned>(ring[bit / 8]) >> (7U - bit % 8)) & 1U) != 0;
}
inline void put_bit(std::span<std::uint8_t> ring, std::size_t bit, bool on) {
  bit %= ring.size() * 8;
  const auto mask = static_cast<std::uint8_t>(0x80U >> (bit % 8));
  ring[bit / 8] = static_cast<std::uint8_t>(on ? ring[bit / 8] | mask : ring[bit / 8] & ~mask);
}
inline void put_bits(std::span<std::uint8_t> ring, std::size_t bit,
                     std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
    put_bit(ring, bit + i, ((static_cast<unsigned>(bytes[i / 8]) >> (7U - i % 8)) & 1U) != 0);
  }
}

// The ring turned on by `bits`: what was at bit b is at bit b + bits.
inline void rotate_ring(std::span<std::uint8_t> ring, std::size_t bits) {
  const Bytes before(ring.begin(), ring.end());
  for (std::size_t bit = 0; bit < ring.size() * 8; ++bit) {
    put_bit(ring, bit + bits, bit_of(before, bit));
  }
}

// The id bytes every header of a disk holds. A disk's headers keep the id
// it was formatted with, which need not be the id its header sector shows.
struct Ids {
  std::uint8_t id1;
  std::uint8_t id2;
};

struct GcrOptions {
  // Half-track entries in the tables; 0 for 84 in a G64 and 168 in a G71.
  // Some writers give a G64 70.
  std::size_t entries = 0;
  Ids ids{'6', '4'};
  // One track whose ring is turned on by `rotation` bits; 0 for none.
  unsigned rotated_track = 0;
  std::size_t rotation = 0;
};

inline std::array<std::uint8_t, HEADER_BLOCK> header_block(Link link, Ids ids) {
  return {0x08,        static_cast<std::uint8_t>(link.sector ^ link.track ^ ids.id2 ^ ids.id1),
          link.sector, link.track,
          ids.id2,     ids.id1,
          0x0F,        0x0F};
}

// The data block of 256 bytes: the checksum is their XOR; the two bytes
// after it are the track and sector, which no conversion may touch.
inline Bytes data_block(std::span<const std::uint8_t> bytes, Link link) {
  Bytes block{0x07};
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < SECTOR; ++i) {
    block.push_back(bytes[i]);
    sum ^= bytes[i];
  }
  block.insert(block.end(), {sum, link.track, link.sector});
  return block;
}

// Writes one sector's sync, header, gap, sync, data block and gap at the
// `place`th sector's room of a ring.
inline void lay_sector(std::span<std::uint8_t> ring, std::size_t place, Link link,
                       std::span<const std::uint8_t> bytes, Ids ids) {
  Bytes span(SYNC, 0xFF);
  const Bytes header = encode_gcr(header_block(link, ids));
  span.insert(span.end(), header.begin(), header.end());
  span.insert(span.end(), HEADER_GAP, GAP_BYTE);
  span.insert(span.end(), SYNC, 0xFF);
  const Bytes data = encode_gcr(data_block(bytes, link));
  span.insert(span.end(), data.begin(), data.end());
  span.insert(span.end(), TAIL_GAP, GAP_BYTE);
  std::copy(span.begin(), span.end(),
            ring.begin() + static_cast<std::ptrdiff_t>(place * SECTOR_SPAN));
}

// Where the data block of the sector laid at `place` begins, as a bit of a
// ring not turned.
inline constexpr std::size_t data_bit(std::size_t place) {
  return (place * SECTOR_SPAN + DATA_START) * 8;
}

inline bool is_g71(std::span<const std::uint8_t> file) { return file.size() > 6 && file[6] == '7'; }

// The table entry of a full track: 2 (t - 1), side two of a G71 from 84.
inline std::size_t entry_of(bool g71, unsigned track) {
  return g71 && track > 35 ? SIDE_TWO_ENTRY + 2 * std::size_t{track - 36}
                           : 2 * std::size_t{track - 1};
}

// A track counted on its side: a 1571 lays tracks 36 to 70 out as 1 to 35,
// where a 1541's tracks 36 to 42 stay in the last zone.
inline unsigned side_track(bool g71, unsigned track) {
  return g71 && track > 35 ? track - 35 : track;
}

inline std::uint32_t read_le(std::span<const std::uint8_t> file, std::size_t at, std::size_t n) {
  std::uint32_t value = 0;
  for (std::size_t i = n; i-- > 0;) {
    value = value << 8U | file[at + i];
  }
  return value;
}
inline void write_le(Bytes& file, std::size_t at, std::size_t n, std::size_t value) {
  for (std::size_t i = 0; i < n; ++i) {
    file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline reference::Format format_of(std::size_t image_size) {
  return image_size == D71_SIZE ? reference::Format::D71 : reference::Format::D64;
}

// The tracks of a D64 of this length (35 or 40) or of a D71 (70).
inline unsigned tracks_of(std::size_t image_size) {
  unsigned tracks = 0;
  while (reference::position(format_of(image_size),
                             Link{static_cast<std::uint8_t>(tracks + 2), 0}) <= image_size &&
         tracks < 70) {
    ++tracks;
  }
  return tracks;
}

// The G64 of a D64 image (35 or 40 tracks), or the G71 of a D71 image:
// the tracks one after another from the end of the tables, in track order.
inline Bytes make_gcr(std::span<const std::uint8_t> image, const GcrOptions& options = {}) {
  const bool g71 = image.size() == D71_SIZE;
  const std::size_t entries = options.entries != 0 ? options.entries
                              : g71                ? G71_ENTRIES
                                                   : G64_ENTRIES;
  constexpr std::string_view G64 = "GCR-1541";
  constexpr std::string_view G71 = "GCR-1571";
  Bytes file(HEADER_SIZE + 8 * entries, 0);
  const std::string_view signature = g71 ? G71 : G64;
  std::copy(signature.begin(), signature.end(), file.begin());
  file[ENTRY_COUNT_BYTE] = static_cast<std::uint8_t>(entries);
  write_le(file, LARGEST_SIZE_BYTE, 2, LARGEST_TRACK);
  for (unsigned track = 1; track <= tracks_of(image.size()); ++track) {
    const Zone zone = zone_of(side_track(g71, track));
    Bytes ring(zone.ring, GAP_BYTE);
    for (unsigned sector = 0; sector < zone.sectors; ++sector) {
      const Link link{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
      const std::size_t at = reference::position(format_of(image.size()), link);
      lay_sector(ring, sector, link, image.subspan(at, SECTOR), options.ids);
    }
    if (track == options.rotated_track) {
      rotate_ring(ring, options.rotation);
    }
    const std::size_t entry = entry_of(g71, track);
    write_le(file, HEADER_SIZE + 4 * entry, 4, file.size());
    write_le(file, HEADER_SIZE + 4 * (entries + entry), 4, zone.speed);
    file.push_back(static_cast<std::uint8_t>(zone.ring & 0xFFU));
    file.push_back(static_cast<std::uint8_t>(zone.ring >> 8U));
    file.insert(file.end(), ring.begin(), ring.end());
  }
  return file;
}

// Where a track's ring lies in a file, by its tables: the offset of the
// ring's first byte, after the two length bytes. Nothing for a track the
// tables do not hold or that is not all in the file.
struct RingPlace {
  std::size_t offset;
  std::size_t length;
};
inline std::optional<RingPlace> ring_place(std::span<const std::uint8_t> file, unsigned track) {
  if (file.size() < HEADER_SIZE) {
    return std::nullopt;
  }
  const std::size_t entry = entry_of(is_g71(file), track);
  const std::size_t cell = HEADER_SIZE + 4 * entry;
  if (entry >= file[ENTRY_COUNT_BYTE] || cell + 4 > file.size()) {
    return std::nullopt;
  }
  const std::size_t offset = read_le(file, cell, 4);
  if (offset == 0 || offset + 2 > file.size()) {
    return std::nullopt;
  }
  const std::size_t length = read_le(file, offset, 2);
  if (offset + 2 + length > file.size()) {
    return std::nullopt;
  }
  return RingPlace{offset + 2, length};
}
inline std::span<std::uint8_t> ring_of(Bytes& file, unsigned track) {
  const std::optional<RingPlace> place = ring_place(file, track);
  return place ? std::span(file).subspan(place->offset, place->length) : std::span<std::uint8_t>();
}
inline std::span<const std::uint8_t> ring_of(std::span<const std::uint8_t> file, unsigned track) {
  const std::optional<RingPlace> place = ring_place(file, track);
  return place ? file.subspan(place->offset, place->length) : std::span<const std::uint8_t>();
}

// `count` bytes decoded from the GCR bits from `bit` on, or nothing when a
// five-bit group is no GCR code.
inline std::optional<Bytes> decode_gcr(std::span<const std::uint8_t> ring, std::size_t bit,
                                       std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      unsigned code = 0;
      for (std::size_t b = 0; b < 5; ++b) {
        code = code << 1U | (bit_of(ring, bit++) ? 1U : 0U);
      }
      const auto* found = std::find(GCR_CODES.begin(), GCR_CODES.end(), code);
      if (found == GCR_CODES.end()) {
        return std::nullopt;
      }
      byte = static_cast<std::uint8_t>(byte << 4U | (found - GCR_CODES.begin()));
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// The bits that follow each sync (ten or more 1 bits) of a ring, in ring
// order, however the ring is turned.
inline std::vector<std::size_t> block_starts(std::span<const std::uint8_t> ring) {
  const std::size_t bits = ring.size() * 8;
  std::size_t zero = 0;
  while (zero < bits && bit_of(ring, zero)) {
    ++zero;
  }
  std::vector<std::size_t> starts;
  std::size_t ones = 0;
  for (std::size_t i = 1; i <= bits && zero < bits; ++i) {
    const std::size_t bit = (zero + i) % bits;
    if (bit_of(ring, bit)) {
      ++ones;
      continue;
    }
    if (ones >= 10) {
      starts.push_back(bit);
    }
    ones = 0;
  }
  std::ranges::sort(starts);
  return starts;
}

// A sector found on a ring: the link its header names, the bit its data
// block starts at (the block after the next sync), and that block's 260
// bytes, when all its codes are GCR.
struct FoundSector {
  Link link;
  std::size_t data;
  std::optional<Bytes> block;
};

inline std::vector<FoundSector> find_sectors(std::span<const std::uint8_t> ring) {
  const std::vector<std::size_t> starts = block_starts(ring);
  std::vector<FoundSector> found;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::optional<Bytes> header = decode_gcr(ring, starts[i], HEADER_BLOCK);
    if (!header || (*header)[0] != 0x08 || starts.size() < 2) {
      continue;
    }
    const std::size_t data = starts[(i + 1) % starts.size()];
    found.push_back({{(*header)[3], (*header)[2]}, data, decode_gcr(ring, data, DATA_BLOCK)});
  }
  return found;
}

// A sector's 256 bytes, when its data block begins with 0x07 and its
// checksum holds.
inline std::optional<Bytes> sector_bytes(const FoundSector& sector) {
  if (!sector.block || (*sector.block)[0] != 0x07) {
    return std::nullopt;
  }
  const Bytes bytes(sector.block->begin() + 1, sector.block->begin() + 1 + SECTOR);
  const std::uint8_t sum = std::accumulate(
      bytes.begin(), bytes.end(), std::uint8_t{0},
      [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); });
  return sum == (*sector.block)[1 + SECTOR] ? std::optional(bytes) : std::nullopt;
}

// The copies of one sector a ring holds.
inline std::vector<FoundSector> copies_of(std::span<const std::uint8_t> ring, Link link) {
  const std::vector<FoundSector> found = find_sectors(ring);
  std::vector<FoundSector> copies;
  std::copy_if(found.begin(), found.end(), std::back_inserter(copies),
               [link](const FoundSector& sector) {
                 return sector.link.track == link.track && sector.link.sector == link.sector;
               });
  return copies;
}

// Writes a whole data block of 260 bytes as GCR from the bit on.
inline void write_block(std::span<std::uint8_t> ring, std::size_t bit,
                        std::span<const std::uint8_t> block) {
  put_bits(ring, bit, encode_gcr(block));
}

// New bytes for a data block found on a ring, with their checksum; the
// 0x07 and the two bytes after the checksum stay.
inline void rewrite_block(std::span<std::uint8_t> ring, const FoundSector& sector,
                          std::span<const std::uint8_t> bytes) {
  Bytes block = *sector.block;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < SECTOR; ++i) {
    block[1 + i] = bytes[i];
    sum ^= bytes[i];
  }
  block[1 + SECTOR] = sum;
  write_block(ring, sector.data, block);
}

// The sector image of a G64 (a D64 of 35 tracks, or 40 where the file holds
// track 36) or of a G71 (a D71), each sector read from the one copy its
// track holds; nothing when a sector is missing, unreadable or held twice.
inline std::optional<Bytes> sector_image(std::span<const std::uint8_t> file) {
  const bool g71 = is_g71(file);
  const std::size_t size = g71                         ? D71_SIZE
                           : ring_of(file, 36).empty() ? d64marker::IMAGE_SIZE
                                                       : std::size_t{196'608};
  Bytes image(size, 0);
  for (unsigned track = 1; track <= tracks_of(size); ++track) {
    const std::vector<FoundSector> found = find_sectors(ring_of(file, track));
    for (unsigned sector = 0; sector < zone_of(side_track(g71, track)).sectors; ++sector) {
      const Link link{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
      const auto is_link = [link](const FoundSector& f) {
        return f.link.track == link.track && f.link.sector == link.sector;
      };
      const auto copy = std::ranges::find_if(found, is_link);
      const std::optional<Bytes> bytes =
          std::ranges::count_if(found, is_link) == 1 ? sector_bytes(*copy) : std::nullopt;
      if (!bytes) {
        return std::nullopt;
      }
      std::ranges::copy(*bytes, image.begin() + static_cast<std::ptrdiff_t>(
                                                    reference::position(format_of(size), link)));
    }
  }
  return image;
}

}  // namespace gcr_builder
