// SPDX-License-Identifier: MIT
#include "source_kind.hpp"

#include <algorithm>

namespace d64marker {
namespace {

using namespace std::string_view_literals;

// The CMD drives' disks: 3,240, 6,480 and 12,960 sectors of 256 bytes, and
// maybe an error byte each after them.
constexpr std::array<std::size_t, 6> cmd_sizes(std::size_t sectors) {
  // Only two of the six sizes are given and the rest are zero, which has_size never matches. For
  // 3,240 sectors they are 829,440 bytes, or 832,680 with the error bytes.
  return {sectors * SECTOR_SIZE, sectors * (SECTOR_SIZE + 1)};
}

// A native partition's header at 1/1: 'H' at byte 2, "1H" at 0x19 and 0x1A.
constexpr std::size_t NATIVE_HEADER_OFFSET = SECTOR_SIZE;
// Both marks are offsets from the partition's start: the header is its second sector, so they fall
// at 0x102 and 0x119.
constexpr std::size_t NATIVE_HEADER_MARK = NATIVE_HEADER_OFFSET + 0x02;
constexpr std::size_t NATIVE_HEADER_VERSION = NATIVE_HEADER_OFFSET + 0x19;

// A 40-track D64 has the length of a 3-track DNP. Its header at 18/0 holds
// the DOS version 'A' at byte 2, where a DNP has data.
constexpr std::size_t D64_HEADER_VERSION = 0x16502;
constexpr std::uint8_t D64_DOS_VERSION = 'A';
// 768 sectors of 256 bytes, which is also three native tracks of 65,536.
constexpr std::size_t FORTY_TRACK_D64 = 196'608;

// Tells a DNP by a length in whole native tracks and by the header marks. first_bytes may be just
// the start of the file, while size is the length of all of it.
bool is_dnp(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  // Zero needs its own test because it passes the modulo. The header is looked at last, once the
  // length fits.
  if (size == 0 || size % NATIVE_TRACK_BYTES != 0 ||
      size / NATIVE_TRACK_BYTES > NATIVE_MOST_TRACKS || !has_native_header(first_bytes)) {
    return false;
  }
  // At the shared length the DOS version byte must be at hand to rule a D64 out. If first_bytes
  // ends at or before 0x16502 the answer is no, so a caller passing only the file's start must
  // pass at least 0x16503 bytes for such a DNP to be found.
  return size != FORTY_TRACK_D64 || (first_bytes.size() > D64_HEADER_VERSION &&
                                     first_bytes[D64_HEADER_VERSION] != D64_DOS_VERSION);
}

constexpr std::string_view X64_SIGNATURE = "\x43\x15\x41\x64"sv;

// Within one rule the first matching row wins, so row order matters where two rows could claim the
// same file. source_kind_info looks rows up by kind, so a kind must not appear twice. The
// X64_OTHER row has no signature and is never matched itself; x64_kind returns its kind.
// Signatures that hold a NUL need the sv suffix, since a plain literal would be cut at the NUL.
constexpr std::array<SourceKindInfo, 19> SOURCE_KINDS = {{
    {.kind = SourceKind::D64,
     .name = "D64",
     .told = Told::LENGTH,
     .sizes = D64_GEOMETRY.sizes,
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::SECTORS,
     .geometry = &D64_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"d64"}},
    {.kind = SourceKind::D71,
     .name = "D71",
     .told = Told::LENGTH,
     .sizes = D71_GEOMETRY.sizes,
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::SECTORS,
     .geometry = &D71_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"d71"}},
    {.kind = SourceKind::D81,
     .name = "D81",
     .told = Told::LENGTH,
     .sizes = D81_GEOMETRY.sizes,
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::SECTORS,
     .geometry = &D81_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"d81"}},
    {.kind = SourceKind::D80,
     .name = "D80",
     .told = Told::LENGTH,
     .sizes = D80_GEOMETRY.sizes,
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::SECTORS,
     .geometry = &D80_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"d80"}},
    {.kind = SourceKind::D82,
     .name = "D82",
     .told = Told::LENGTH,
     .sizes = D82_GEOMETRY.sizes,
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::SECTORS,
     .geometry = &D82_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"d82"}},
    {.kind = SourceKind::X64,
     .name = "X64",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {X64_SIGNATURE},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::X64,
     .geometry = &D64_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"x64"}},
    {.kind = SourceKind::G64,
     .name = "G64",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {"GCR-1541"},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::GCR,
     .geometry = &D64_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"g64"}},
    {.kind = SourceKind::G71,
     .name = "G71",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {"GCR-1571"},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::GCR,
     .geometry = &D71_GEOMETRY,
     .converts = true,
     .refusal = "",
     .extensions = {"g71"}},
    {.kind = SourceKind::DNP,
     .name = "DNP",
     .told = Told::HEADER,
     .sizes = {},
     .signatures = {},
     .has_header = is_dnp,
     .header_rule = "n x 65,536 bytes (1 <= n <= 255 tracks of 256 sectors) whose sector 1/1, at "
                    "0x100, holds a native partition's header: 'H' at 0x102 and \"1H\" at 0x119; "
                    "at 196,608 bytes, the length of a 40-track D64, also no 'A' at 0x16502, "
                    "where a D64's header keeps its DOS version",
     .layout = Layout::NATIVE_PARTITION,
     .geometry = nullptr,
     .converts = true,
     .refusal = "",
     .extensions = {"dnp"}},
    {.kind = SourceKind::D1M,
     .name = "D1M",
     .told = Told::LENGTH,
     .sizes = cmd_sizes(3'240),
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::CMD_PARTITIONS,
     .geometry = nullptr,
     .converts = true,
     .refusal = "",
     .extensions = {"d1m"}},
    {.kind = SourceKind::D2M,
     .name = "D2M",
     .told = Told::LENGTH,
     .sizes = cmd_sizes(6'480),
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::CMD_PARTITIONS,
     .geometry = nullptr,
     .converts = true,
     .refusal = "",
     .extensions = {"d2m"}},
    {.kind = SourceKind::D4M,
     .name = "D4M",
     .told = Told::LENGTH,
     .sizes = cmd_sizes(12'960),
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::CMD_PARTITIONS,
     .geometry = nullptr,
     .converts = true,
     .refusal = "",
     .extensions = {"d4m"}},
    // Found through the X64's signature when its header names no 1541 of
    // version 1.
    {.kind = SourceKind::X64_OTHER,
     .name = "X64",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is an X64 image of another drive or version, not of a 1541 disk: convert it to "
                "a D64 first",
     .extensions = {}},
    {.kind = SourceKind::NIB,
     .name = "NIB",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {"MNIB-1541-RAW"},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a NIB image (the raw tracks of a 1541 disk), which this tool does not "
                "convert: convert it to a G64 or D64 first",
     .extensions = {"nib"}},
    {.kind = SourceKind::P64,
     .name = "P64",
     .told = Told::IMAGE_SIGNATURE,
     .sizes = {},
     .signatures = {"P64-1541"},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a P64 image (the flux pulses of a 1541 disk), which this tool does not "
                "convert: convert it to a G64 or D64 first",
     .extensions = {"p64"}},
    {.kind = SourceKind::ZIP,
     .name = "zip",
     .told = Told::FILE_SIGNATURE,
     .sizes = {},
     .signatures = {"PK\x03\x04"sv},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a zip archive, not a disk image: unpack it first",
     .extensions = {"zip"}},
    {.kind = SourceKind::GZIP,
     .name = "gzip",
     .told = Told::FILE_SIGNATURE,
     .sizes = {},
     .signatures = {"\x1F\x8B"sv},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a gzip file, not a disk image: unpack it first",
     .extensions = {"gz"}},
    {.kind = SourceKind::T64,
     .name = "T64",
     .told = Told::FILE_SIGNATURE,
     .sizes = {},
     .signatures = {"C64 tape image file", "C64S tape"},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a T64 tape image, not a disk image: copy its files to a D64 first",
     .extensions = {"t64"}},
    {.kind = SourceKind::PC64,
     .name = "P00",
     .told = Told::FILE_SIGNATURE,
     .sizes = {},
     .signatures = {"C64File\0"sv},
     .has_header = nullptr,
     .header_rule = "",
     .layout = Layout::NONE,
     .geometry = nullptr,
     .converts = false,
     .refusal = "is a P00 file (a single C64 file, like S00, U00 and R00), not a disk image: "
                "copy it to a D64 first",
     .extensions = {"p00", "s00", "u00", "r00"}},
}};

// A file too short for a D64 is refused, but its sectors are read as far as
// they go as a D64's, so that the pass and the listing name the link that
// runs past its end.
constexpr SourceKindInfo TOO_SHORT_INFO{.kind = SourceKind::TOO_SHORT,
                                        .name = "",
                                        .told = Told::LENGTH,
                                        .sizes = {},
                                        .signatures = {},
                                        .has_header = nullptr,
                                        .header_rule = "",
                                        .layout = Layout::SECTORS,
                                        .geometry = &D64_GEOMETRY,
                                        .converts = false,
                                        .refusal = "",
                                        .extensions = {}};

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  // The length test comes first because std::equal reads as many bytes as the signature has. The
  // cast lets a char such as 0x8B, negative where char is signed, equal the byte 0x8B.
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

bool has_size(const SourceKindInfo& row, std::size_t size) {
  // Unused places in a row's sizes are zero, so without the first test an empty file would match
  // such a row.
  return size != 0 && std::find(row.sizes.begin(), row.sizes.end(), size) != row.sizes.end();
}

bool has_signature(const SourceKindInfo& row, std::span<const std::uint8_t> first_bytes) {
  return std::any_of(row.signatures.begin(), row.signatures.end(), [&](std::string_view signature) {
    // An empty signature is a prefix of any file, so the unused places in a row must be skipped or
    // the row would claim everything.
    return !signature.empty() && begins_with(first_bytes, signature);
  });
}

// Tests a row by its own rule alone: a LENGTH row ignores the bytes, and a signature row ignores
// the length.
bool claims(const SourceKindInfo& row, std::span<const std::uint8_t> first_bytes,
            std::size_t size) {
  switch (row.told) {
    case Told::LENGTH:
      return has_size(row, size);
    case Told::HEADER:
      return row.has_header != nullptr && row.has_header(first_bytes, size);
    case Told::IMAGE_SIGNATURE:
    case Told::FILE_SIGNATURE:
      return has_signature(row, first_bytes);
  }
  return false;
}

// Byte 4 of an X64 header is the major version, byte 6 the drive: 0 and 1
// both stand for a 1541.
constexpr std::size_t X64_MAJOR_VERSION = 4;
constexpr std::size_t X64_DEVICE = 6;

// Settles what a file with the X64 signature is, since the signature covers other drives and
// versions too. Version 1 with drive 0 or 1 is a 1541 disk; version 1 with drive 2, for example,
// is X64_OTHER.
SourceKind x64_kind(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  // The first test also guards the two reads after it: a file of six bytes or fewer ends here as
  // X64_OTHER, not as too short.
  if (first_bytes.size() <= X64_DEVICE || first_bytes[X64_MAJOR_VERSION] != 1 ||
      first_bytes[X64_DEVICE] > 1) {
    return SourceKind::X64_OTHER;
  }
  // Goes by the whole file's size, not by first_bytes, which may hold only its start.
  return size < X64_HEADER_SIZE + IMAGE_SIZE ? SourceKind::TOO_SHORT : SourceKind::X64;
}

// The order settles files that fit two rules. An image signature beats a length that happens to
// match. The native header goes before the length because a three-track DNP is as long as a
// 40-track D64. File signatures come last, so an image of a known length whose first sector
// happens to begin like a zip or gzip file stays a disk image.
constexpr std::array<Told, 4> RULE_ORDER = {Told::IMAGE_SIGNATURE, Told::HEADER, Told::LENGTH,
                                            Told::FILE_SIGNATURE};

}  // namespace

std::span<const SourceKindInfo> source_kinds() { return SOURCE_KINDS; }

// The reference is to a constant table or to TOO_SHORT_INFO, so callers may keep it for as long as
// the program runs.
const SourceKindInfo& source_kind_info(SourceKind kind) {
  const auto* row = std::find_if(SOURCE_KINDS.begin(), SOURCE_KINDS.end(),
                                 [kind](const SourceKindInfo& info) { return info.kind == kind; });
  // TOO_SHORT has no row in the table, which keeps identify_source from matching it and leads its
  // lookup here.
  return row != SOURCE_KINDS.end() ? *row : TOO_SHORT_INFO;
}

bool has_native_header(std::span<const std::uint8_t> partition) {
  // The size must reach past 0x11A, the last byte read, so at least 283 bytes are needed; a
  // shorter partition has no header.
  return partition.size() > NATIVE_HEADER_VERSION + 1 && partition[NATIVE_HEADER_MARK] == 'H' &&
         partition[NATIVE_HEADER_VERSION] == '1' && partition[NATIVE_HEADER_VERSION + 1] == 'H';
}

SourceKind identify_source(std::span<const std::uint8_t> bytes) {
  return identify_source(bytes, bytes.size());
}

// Tries the rules in RULE_ORDER and, within a rule, the rows in table order; the first claim
// decides. size must be the whole file's length even when first_bytes is only its start, because
// the length rules and the too-short test rely on it.
SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  for (const Told told : RULE_ORDER) {
    const auto* row = std::find_if(
        SOURCE_KINDS.begin(), SOURCE_KINDS.end(), [&](const SourceKindInfo& candidate) {
          // The rule is compared first, so a row is tested only in its own turn.
          return candidate.told == told && claims(candidate, first_bytes, size);
        });
    if (row != SOURCE_KINDS.end()) {
      // The X64 signature alone does not settle the kind, so that row gets a second look at the
      // header; the other rows are final.
      return row->kind == SourceKind::X64 ? x64_kind(first_bytes, size) : row->kind;
    }
  }
  // A file no row claims is taken as a D64 if it is long enough, even at an unusual length.
  // is_standard then tells such a file from one of a listed size.
  return size < IMAGE_SIZE ? SourceKind::TOO_SHORT : SourceKind::D64;
}

bool is_disk_image(SourceKind kind) { return source_kind_info(kind).converts; }

// Tells whether the size is one the kind is known to have; a kind that does not convert is never
// standard.
bool is_standard(SourceKind kind, std::size_t size) {
  const SourceKindInfo& row = source_kind_info(kind);
  if (!row.converts) {
    return false;
  }
  switch (row.layout) {
    case Layout::X64:
      // The X64 row lists no sizes, so what follows the header is measured against the D64's. The
      // first test keeps the subtraction from wrapping, and a header with nothing after it leaves
      // 0, which has_size refuses.
      return size >= X64_HEADER_SIZE &&
             has_size(source_kind_info(SourceKind::D64), size - X64_HEADER_SIZE);
    case Layout::GCR:
    case Layout::NATIVE_PARTITION:
      // These rows have no list of sizes to compare with, so any length passes; a DNP's was
      // already checked by is_dnp when the file was identified.
      return true;
    case Layout::SECTORS:
    case Layout::CMD_PARTITIONS:
      // This is where a D64 that identify_source accepted only for being long enough turns out not
      // to be standard.
      return has_size(row, size);
    case Layout::NONE:
      break;
  }
  return false;
}

}  // namespace d64marker
