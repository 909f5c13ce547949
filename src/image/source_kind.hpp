// SPDX-License-Identifier: MIT
// What a source file is, from its length and first bytes: a disk image the
// program converts, or a file of a kind it names when it refuses it. One
// table holds every kind with what tells it, its name, its refusal and the
// extensions it goes by; the program, the page and the tests of the manual
// page and the completion read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace d64marker {

// The images the program converts (D64, D71, D81, D80, D82, the D64 inside
// an X64 file, and the GCR bit streams of a 1541 or 1571 disk in a G64 or
// G71 file); a file too short for any; and the files it refuses: an X64 of
// another drive or version, the raw captures of a 1541 whose tracks are not
// cut into bit cells (NIB, P64), the disks of drives it does
// not read (the CMD FD2000 and FD4000: D1M, D2M, D4M), archives (zip,
// gzip), tape images (T64) and single C64 files (P00 and the other PC64
// files).
enum class SourceKind {
  D64,
  D71,
  D81,
  D80,
  D82,
  X64,
  G64,
  G71,
  TOO_SHORT,
  X64_OTHER,
  NIB,
  P64,
  D1M,
  D2M,
  D4M,
  ZIP,
  GZIP,
  T64,
  PC64
};

struct SourceKindInfo {
  SourceKind kind;
  // Its usual name: "D64", "zip", "P00".
  std::string_view name;
  // The lengths that make a file this kind whatever its first bytes; 0
  // fills the rest.
  std::array<std::size_t, 6> sizes;
  // The first bytes that make a file of any other length this kind.
  std::array<std::string_view, 2> signatures;
  // What the refusal says after "ERROR: File '<source>' ", without its full
  // stop; empty for a kind the program converts.
  std::string_view refusal;
  // The file name extensions it goes by, in lower case; "" fills the rest.
  std::array<std::string_view, 4> extensions;
};

// Every kind but TOO_SHORT, the converted ones first; signatures are tried
// in this order.
std::span<const SourceKindInfo> source_kinds();

// The table's row of a kind; TOO_SHORT has a row of its own, with no name,
// size, signature or extension.
const SourceKindInfo& source_kind_info(SourceKind kind);

// An X64 file: a 64-byte header, then a D64 of any of its lengths. Bytes 0
// to 3 are its signature, byte 4 the major version (1), byte 5 the minor,
// byte 6 the drive (0 or 1, a 1541) and byte 7 the track count, which the
// length after the header overrides.
inline constexpr std::size_t X64_HEADER_SIZE = 64;

// What a source is. A length of the table is that kind whatever the first
// bytes hold: a disk image's first sector may hold anything. At any other
// length the signatures decide; a file none claims is a D64, with extra
// bytes after its sectors, or too short for one.
SourceKind identify_source(std::span<const std::uint8_t> bytes);

// The same from a file's length and its first bytes alone: SIGNATURE_LENGTH
// of them are all the signatures ask for.
inline constexpr std::size_t SIGNATURE_LENGTH = 19;
SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size);

// Whether the program converts a source of the kind.
bool is_disk_image(SourceKind kind);

// Whether the length is one that an image the program converts has when it
// holds just its sectors, or its sectors and their error bytes.
bool is_standard_size(std::size_t size);

}  // namespace d64marker
