// SPDX-License-Identifier: MIT
#include "gcr.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

namespace d64marker {
namespace {

// Each nibble is written as five bits, so that no more than two 0 bits and
// no more than eight 1 bits ever follow one another: ten 1 bits in a row can
// only be a sync.
constexpr std::array<std::uint8_t, 16> GCR_CODES = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                                    0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};
constexpr std::uint8_t NO_NIBBLE = 0xFF;
// The nibble of each five-bit code, NO_NIBBLE for the sixteen codes that
// stand for none.
constexpr std::array<std::uint8_t, 32> nibbles_of_codes() {
  std::array<std::uint8_t, 32> nibbles{};
  for (std::size_t code = 0; code < nibbles.size(); ++code) {
    const auto* found = std::find(GCR_CODES.begin(), GCR_CODES.end(), code);
    nibbles[code] =
        found != GCR_CODES.end() ? static_cast<std::uint8_t>(found - GCR_CODES.begin()) : NO_NIBBLE;
  }
  return nibbles;
}
constexpr std::array<std::uint8_t, 32> NIBBLES = nibbles_of_codes();
constexpr std::size_t CODE_BITS = 5;
constexpr std::size_t BYTE_BITS = 2 * CODE_BITS;

constexpr std::size_t SYNC_BITS = 10;
constexpr std::uint8_t ALL_ONES = 0xFF;
// A header block: 0x08, the checksum, the sector, the track, the two id
// bytes and two 0x0F bytes.
constexpr std::uint8_t HEADER_BLOCK = 0x08;
constexpr std::size_t HEADER_BYTES = 8;
constexpr std::size_t HEADER_CHECKSUM = 1;
constexpr std::size_t HEADER_SECTOR = 2;
constexpr std::size_t HEADER_TRACK = 3;
constexpr std::size_t HEADER_ID2 = 4;
constexpr std::size_t HEADER_ID1 = 5;
// A data block: 0x07, the 256 bytes, their checksum, and two bytes that
// are read but never judged.
constexpr std::uint8_t DATA_BLOCK = 0x07;
constexpr std::size_t DATA_CHECKSUM = 1 + 256;
constexpr std::size_t DATA_JUDGED_BYTES = DATA_CHECKSUM + 1;

// The header's fields, all little-endian.
constexpr std::size_t GCR_VERSION = 8;
constexpr std::size_t GCR_ENTRIES = 9;
constexpr std::size_t GCR_LARGEST = 10;
constexpr std::size_t TABLE_ENTRY_SIZE = 4;
constexpr std::size_t LENGTH_SIZE = 2;
constexpr std::string_view G71_SIGNATURE = "GCR-1571";
// A G71 keeps side two's tracks from entry 84, track 36 first.
constexpr std::size_t SIDE_TWO_ENTRY = 84;
constexpr std::size_t SIDE_TRACKS = 35;
constexpr std::size_t SIDE_ONE_MAX_TRACK = 42;

std::size_t little_endian(std::span<const std::uint8_t> bytes) {
  std::size_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    value = value << 8U | std::size_t{bytes[i - 1]};
  }
  return value;
}

// The bit at a position of the ring, counted from the top bit of its first
// byte and taken round the ring's end.
bool bit_at(std::span<const std::uint8_t> ring, std::size_t position) {
  position %= ring.size() * 8;
  return ((static_cast<unsigned>(ring[position / 8]) >> (7U - position % 8)) & 1U) != 0;
}

void set_bit(std::span<std::uint8_t> ring, std::size_t position, bool one) {
  position %= ring.size() * 8;
  const auto mask = static_cast<std::uint8_t>(0x80U >> (position % 8));
  std::uint8_t& byte = ring[position / 8];
  byte = static_cast<std::uint8_t>(one ? byte | mask : byte & ~mask);
}

// The count bits (at most 10) from a position of the ring, the first the
// highest. Away from the ring's end three bytes hold them.
std::size_t bits_at(std::span<const std::uint8_t> ring, std::size_t position, std::size_t count) {
  position %= ring.size() * 8;
  const std::size_t byte = position / 8;
  if (byte + 2 < ring.size()) {
    const std::size_t window =
        std::size_t{ring[byte]} << 16U | std::size_t{ring[byte + 1]} << 8U | ring[byte + 2];
    return window >> (24 - position % 8 - count) & ((std::size_t{1} << count) - 1);
  }
  std::size_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 1U | (bit_at(ring, position + i) ? 1U : 0U);
  }
  return value;
}

// The bytes of a block from its first bit, or nothing when a code is not
// one of the sixteen.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_block(std::span<const std::uint8_t> ring,
                                                        std::size_t start, std::size_t judged) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t codes = bits_at(ring, start + i * BYTE_BITS, BYTE_BITS);
    const std::uint8_t high = NIBBLES[codes >> CODE_BITS];
    const std::uint8_t low = NIBBLES[codes & ((1U << CODE_BITS) - 1)];
    if (i < judged && (high == NO_NIBBLE || low == NO_NIBBLE)) {
      return std::nullopt;
    }
    bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned>(high) & 0x0FU) << 4U |
                                         (static_cast<unsigned>(low) & 0x0FU));
  }
  return bytes;
}

// Where each block of the ring starts: the first 0 bit after ten or more
// 1 bits, in the order of the ring. A byte holds at most one: the 1 bits
// before its first 0 may end a sync begun in the bytes before it, and the
// runs after are too short for one. The count starts with the 1 bits at the
// ring's end, so that a sync across the end is counted whole.
std::vector<std::size_t> block_starts(std::span<const std::uint8_t> ring) {
  std::vector<std::size_t> starts;
  const auto last =
      std::find_if(ring.rbegin(), ring.rend(), [](std::uint8_t byte) { return byte != ALL_ONES; });
  if (last == ring.rend()) {
    return starts;
  }
  std::size_t ones = static_cast<std::size_t>(last - ring.rbegin()) * 8 +
                     static_cast<std::size_t>(std::countr_one(*last));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const std::uint8_t byte = ring[i];
    if (byte == ALL_ONES) {
      ones += 8;
      continue;
    }
    const auto leading = static_cast<std::size_t>(std::countl_one(byte));
    if (ones + leading >= SYNC_BITS) {
      starts.push_back(i * 8 + leading);
    }
    ones = static_cast<std::size_t>(std::countr_one(byte));
  }
  return starts;
}

// A data block's checksum: the XOR of its 256 bytes.
std::uint8_t checksum_of(const std::array<std::uint8_t, 256>& bytes) {
  return std::accumulate(
      bytes.begin(), bytes.end(), std::uint8_t{0},
      [](std::uint8_t sum, std::uint8_t byte) { return static_cast<std::uint8_t>(sum ^ byte); });
}

bool is_header_of(const std::array<std::uint8_t, HEADER_BYTES>& header, std::uint8_t track,
                  std::uint8_t sector) {
  return header[0] == HEADER_BLOCK && header[HEADER_TRACK] == track &&
         header[HEADER_SECTOR] == sector &&
         header[HEADER_CHECKSUM] == (header[HEADER_SECTOR] ^ header[HEADER_TRACK] ^
                                     header[HEADER_ID2] ^ header[HEADER_ID1]);
}

// The 256 bytes of the data block that starts at the bit, when it decodes
// and its checksum holds.
std::optional<std::array<std::uint8_t, 256>> read_data_block(std::span<const std::uint8_t> ring,
                                                             std::size_t start) {
  const auto block = decode_block<DATA_JUDGED_BYTES>(ring, start, DATA_JUDGED_BYTES);
  if (!block || (*block)[0] != DATA_BLOCK) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 256> bytes{};
  std::copy_n(block->begin() + 1, bytes.size(), bytes.begin());
  if (checksum_of(bytes) != (*block)[DATA_CHECKSUM]) {
    return std::nullopt;
  }
  return bytes;
}

// "track 18", or "track 18.5" for a half track; a G71's side two counts on
// from track 36.
std::string track_name(std::size_t entry, bool two_sides) {
  const bool side_two = two_sides && entry >= SIDE_TWO_ENTRY;
  const std::size_t track =
      side_two ? SIDE_TRACKS + 1 + (entry - SIDE_TWO_ENTRY) / 2 : entry / 2 + 1;
  return "track " + std::to_string(track) + (entry % 2 != 0 ? ".5" : "");
}

// The table entry of full track t, or nothing where the layout has none.
std::optional<std::size_t> entry_of(std::size_t track, bool two_sides) {
  if (two_sides && track > SIDE_TRACKS) {
    return SIDE_TWO_ENTRY + 2 * (track - SIDE_TRACKS - 1);
  }
  return track <= (two_sides ? SIDE_TRACKS : SIDE_ONE_MAX_TRACK)
             ? std::optional<std::size_t>(2 * (track - 1))
             : std::nullopt;
}

struct Span {
  std::size_t begin;
  std::size_t end;
  std::size_t entry;
};

}  // namespace

GcrRead read_gcr_layout(std::span<const std::uint8_t> file) {
  if (file.size() < GCR_HEADER_SIZE) {
    return {std::nullopt, "the header runs past the end of the file"};
  }
  if (file[GCR_VERSION] != 0) {
    return {std::nullopt, "its version is " + std::to_string(file[GCR_VERSION]) + ", not 0"};
  }
  const bool two_sides =
      std::equal(G71_SIGNATURE.begin(), G71_SIGNATURE.end(), file.begin(),
                 [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
  const std::size_t entries = file[GCR_ENTRIES];
  const std::size_t most = two_sides ? G71_MAX_ENTRIES : G64_MAX_ENTRIES;
  if (entries > most) {
    return {std::nullopt, "it has " + std::to_string(entries) + " half-track entries, more than " +
                              std::to_string(most)};
  }
  const std::size_t largest = little_endian(file.subspan(GCR_LARGEST, LENGTH_SIZE));
  const std::size_t tables_end = GCR_HEADER_SIZE + 2 * TABLE_ENTRY_SIZE * entries;
  if (tables_end > file.size()) {
    return {std::nullopt, "the track tables run past the end of the file"};
  }

  std::vector<Span> spans;
  for (std::size_t entry = 0; entry < entries; ++entry) {
    const std::size_t offset =
        little_endian(file.subspan(GCR_HEADER_SIZE + entry * TABLE_ENTRY_SIZE, TABLE_ENTRY_SIZE));
    if (offset == 0) {
      continue;
    }
    const std::string name = track_name(entry, two_sides);
    if (offset > file.size() - LENGTH_SIZE) {
      return {std::nullopt, name + " starts past the end of the file"};
    }
    const std::size_t length = little_endian(file.subspan(offset, LENGTH_SIZE));
    if (length > file.size() - LENGTH_SIZE - offset) {
      return {std::nullopt, name + " runs past the end of the file"};
    }
    if (length > largest) {
      return {std::nullopt, name + " is longer than the largest track size, " +
                                std::to_string(largest) + " bytes"};
    }
    if (offset < tables_end) {
      return {std::nullopt, name + " overlaps the track tables"};
    }
    spans.push_back({offset, offset + LENGTH_SIZE + length, entry});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) {
      return {std::nullopt, track_name(spans[i].entry, two_sides) + " overlaps " +
                                track_name(spans[i - 1].entry, two_sides)};
    }
  }

  GcrLayout layout{};
  for (const Span& span : spans) {
    for (std::size_t track = 1; track <= GCR_MAX_TRACK; ++track) {
      if (entry_of(track, two_sides) == span.entry) {
        layout.tracks[track - 1] = {span.begin + LENGTH_SIZE, span.end - span.begin - LENGTH_SIZE};
      }
    }
  }
  return {layout, ""};
}

std::optional<GcrSector> find_gcr_sector(std::span<const std::uint8_t> ring, std::uint8_t track,
                                         std::uint8_t sector) {
  if (ring.empty()) {
    return std::nullopt;
  }
  const std::vector<std::size_t> starts = block_starts(ring);
  std::optional<GcrSector> found;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto header = decode_block<HEADER_BYTES>(ring, starts[i], HEADER_BYTES);
    if (!header || !is_header_of(*header, track, sector)) {
      continue;
    }
    // The data block follows the header's after the next sync.
    const std::size_t data = starts[(i + 1) % starts.size()];
    const std::optional<std::array<std::uint8_t, 256>> bytes =
        starts.size() > 1 ? read_data_block(ring, data) : std::nullopt;
    if (!bytes) {
      return std::nullopt;
    }
    if (found && found->bytes != *bytes) {
      return std::nullopt;
    }
    if (!found) {
      found = GcrSector{*bytes, {}};
    }
    found->blocks.push_back(data);
  }
  return found;
}

void write_gcr_block(std::span<std::uint8_t> ring, std::size_t bit,
                     const std::array<std::uint8_t, 256>& bytes) {
  const std::uint8_t checksum = checksum_of(bytes);
  // After the block's first byte, 0x07, come the bytes and the checksum.
  std::size_t position = bit + BYTE_BITS;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const std::uint8_t byte = i < bytes.size() ? bytes[i] : checksum;
    for (const std::uint8_t nibble :
         {static_cast<std::uint8_t>(byte >> 4U), static_cast<std::uint8_t>(byte & 0x0FU)}) {
      const std::uint8_t code = GCR_CODES[nibble];
      for (std::size_t b = 0; b < CODE_BITS; ++b) {
        set_bit(ring, position++, ((static_cast<unsigned>(code) >> (CODE_BITS - 1 - b)) & 1U) != 0);
      }
    }
  }
}

}  // namespace d64marker
