// SPDX-License-Identifier: MIT
#include "source_kind.hpp"

#include <algorithm>

#include "disk_image.hpp"

namespace d64marker {
namespace {

using namespace std::string_view_literals;

// The CMD drives' disks: 3,240, 6,480 and 12,960 sectors of 256 bytes, and
// maybe an error byte each after them.
constexpr std::array<std::size_t, 6> cmd_sizes(std::size_t sectors) {
  return {sectors * SECTOR_SIZE, sectors * (SECTOR_SIZE + 1)};
}

constexpr std::string_view X64_SIGNATURE = "\x43\x15\x41\x64"sv;

constexpr std::array<SourceKindInfo, 18> SOURCE_KINDS = {{
    {SourceKind::D64, "D64", D64_GEOMETRY.sizes, {}, "", {"d64"}},
    {SourceKind::D71, "D71", D71_GEOMETRY.sizes, {}, "", {"d71"}},
    {SourceKind::D81, "D81", D81_GEOMETRY.sizes, {}, "", {"d81"}},
    {SourceKind::D80, "D80", D80_GEOMETRY.sizes, {}, "", {"d80"}},
    {SourceKind::D82, "D82", D82_GEOMETRY.sizes, {}, "", {"d82"}},
    {SourceKind::X64, "X64", {}, {X64_SIGNATURE}, "", {"x64"}},
    {SourceKind::G64, "G64", {}, {"GCR-1541"}, "", {"g64"}},
    {SourceKind::G71, "G71", {}, {"GCR-1571"}, "", {"g71"}},
    // Found through the X64's signature when its header names no 1541 of
    // version 1.
    {SourceKind::X64_OTHER,
     "X64",
     {},
     {},
     "is an X64 image of another drive or version, not of a 1541 disk: convert it to a D64 first",
     {}},
    {SourceKind::NIB,
     "NIB",
     {},
     {"MNIB-1541-RAW"},
     "is a NIB image (the raw tracks of a 1541 disk), which this tool does not convert: "
     "convert it to a G64 or D64 first",
     {"nib"}},
    {SourceKind::P64,
     "P64",
     {},
     {"P64-1541"},
     "is a P64 image (the flux pulses of a 1541 disk), which this tool does not convert: "
     "convert it to a G64 or D64 first",
     {"p64"}},
    {SourceKind::D1M,
     "D1M",
     cmd_sizes(3'240),
     {},
     "has the size of a D1M image (CMD FD2000 drive), which this tool does not convert: it "
     "converts D64, D71, D81, D80, D82, X64, G64 and G71 images",
     {"d1m"}},
    {SourceKind::D2M,
     "D2M",
     cmd_sizes(6'480),
     {},
     "has the size of a D2M image (CMD FD2000 drive), which this tool does not convert: it "
     "converts D64, D71, D81, D80, D82, X64, G64 and G71 images",
     {"d2m"}},
    {SourceKind::D4M,
     "D4M",
     cmd_sizes(12'960),
     {},
     "has the size of a D4M image (CMD FD4000 drive), which this tool does not convert: it "
     "converts D64, D71, D81, D80, D82, X64, G64 and G71 images",
     {"d4m"}},
    {SourceKind::ZIP,
     "zip",
     {},
     {"PK\x03\x04"sv},
     "is a zip archive, not a disk image: unpack it first",
     {"zip"}},
    {SourceKind::GZIP,
     "gzip",
     {},
     {"\x1F\x8B"sv},
     "is a gzip file, not a disk image: unpack it first",
     {"gz"}},
    {SourceKind::T64,
     "T64",
     {},
     {"C64 tape image file", "C64S tape"},
     "is a T64 tape image, not a disk image: copy its files to a D64 first",
     {"t64"}},
    {SourceKind::PC64,
     "P00",
     {},
     {"C64File\0"sv},
     "is a P00 file (a single C64 file, like S00, U00 and R00), not a disk image: copy it to a "
     "D64 first",
     {"p00", "s00", "u00", "r00"}},
}};

constexpr SourceKindInfo TOO_SHORT_INFO{SourceKind::TOO_SHORT, "", {}, {}, "", {}};

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

bool has_size(const SourceKindInfo& row, std::size_t size) {
  return size != 0 && std::find(row.sizes.begin(), row.sizes.end(), size) != row.sizes.end();
}

bool has_signature(const SourceKindInfo& row, std::span<const std::uint8_t> first_bytes) {
  return std::any_of(row.signatures.begin(), row.signatures.end(), [&](std::string_view signature) {
    return !signature.empty() && begins_with(first_bytes, signature);
  });
}

// Byte 4 of an X64 header is the major version, byte 6 the drive: 0 and 1
// both stand for a 1541.
constexpr std::size_t X64_MAJOR_VERSION = 4;
constexpr std::size_t X64_DEVICE = 6;

SourceKind x64_kind(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  if (first_bytes.size() <= X64_DEVICE || first_bytes[X64_MAJOR_VERSION] != 1 ||
      first_bytes[X64_DEVICE] > 1) {
    return SourceKind::X64_OTHER;
  }
  return size < X64_HEADER_SIZE + IMAGE_SIZE ? SourceKind::TOO_SHORT : SourceKind::X64;
}

}  // namespace

std::span<const SourceKindInfo> source_kinds() { return SOURCE_KINDS; }

const SourceKindInfo& source_kind_info(SourceKind kind) {
  const auto* row = std::find_if(SOURCE_KINDS.begin(), SOURCE_KINDS.end(),
                                 [kind](const SourceKindInfo& info) { return info.kind == kind; });
  return row != SOURCE_KINDS.end() ? *row : TOO_SHORT_INFO;
}

SourceKind identify_source(std::span<const std::uint8_t> bytes) {
  return identify_source(bytes, bytes.size());
}

SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  // An image of a known length is one whatever its first sector holds.
  const auto* by_size =
      std::find_if(SOURCE_KINDS.begin(), SOURCE_KINDS.end(),
                   [size](const SourceKindInfo& row) { return has_size(row, size); });
  if (by_size != SOURCE_KINDS.end()) {
    return by_size->kind;
  }
  const auto* by_signature = std::find_if(
      SOURCE_KINDS.begin(), SOURCE_KINDS.end(),
      [first_bytes](const SourceKindInfo& row) { return has_signature(row, first_bytes); });
  if (by_signature != SOURCE_KINDS.end()) {
    return by_signature->kind == SourceKind::X64 ? x64_kind(first_bytes, size) : by_signature->kind;
  }
  return size < IMAGE_SIZE ? SourceKind::TOO_SHORT : SourceKind::D64;
}

bool is_disk_image(SourceKind kind) {
  return kind != SourceKind::TOO_SHORT && source_kind_info(kind).refusal.empty();
}

bool is_standard_size(std::size_t size) {
  return std::any_of(SOURCE_KINDS.begin(), SOURCE_KINDS.end(), [size](const SourceKindInfo& row) {
    return row.refusal.empty() && has_size(row, size);
  });
}

}  // namespace d64marker
