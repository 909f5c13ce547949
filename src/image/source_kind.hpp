// SPDX-License-Identifier: MIT
// What a source file is, from its length and first bytes: a disk image the
// program converts, or a file of a kind it names when it refuses it. One
// table holds every kind with how it is told, how its sectors are laid out,
// whether it converts, its name, its refusal and the extensions it goes by;
// the program, the page and the tests of the manual page and the completion
// read it. A file is identified once, and what reads its sectors is handed
// that kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "geometry.hpp"

namespace d64marker {

// The images the program converts (D64, D71, D81, D80, D82, the D64 inside
// an X64 file, and the GCR bit streams of a 1541 or 1571 disk in a G64 or
// G71 file); a file too short for any; and the files it refuses: an X64 of
// another drive or version, the raw captures of a 1541 whose tracks are not
// cut into bit cells (NIB, P64), the disks of the CMD drives (a native
// partition alone, DNP; the FD2000 and FD4000 disks, D1M, D2M, D4M),
// archives (zip, gzip), tape images (T64) and single C64 files (P00 and the
// other PC64 files).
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
  DNP,
  D1M,
  D2M,
  D4M,
  ZIP,
  GZIP,
  T64,
  PC64
};

// How a kind is told, in the order the rules are tried: a disk file's own
// signature, whatever its length; a header at a length of the kind's own;
// a length; then the signatures of files that are no disk, at lengths no
// image has. A file no rule claims is a D64 with extra bytes after its
// sectors, or too short for one.
enum class Told { IMAGE_SIGNATURE, HEADER, LENGTH, FILE_SIGNATURE };

// Where a kind keeps its sectors: plain sectors of a geometry, maybe with
// error bytes after them; a D64 after an X64's header; the GCR rings of a
// G64 or G71; a CMD disk's partitions, found through its partition table;
// a CMD native partition of tracks of 256 sectors; or none, for a file that
// is no disk.
enum class Layout { SECTORS, X64, GCR, CMD_PARTITIONS, NATIVE_PARTITION, NONE };

struct SourceKindInfo {
  SourceKind kind;
  // Its usual name: "D64", "zip", "P00".
  std::string_view name;
  Told told;
  // The lengths that make a file this kind; 0 fills the rest.
  std::array<std::size_t, 6> sizes;
  // The first bytes that make a file this kind.
  std::array<std::string_view, 2> signatures;
  // For a kind told by its header: whether the file is one, from its length
  // and as many first bytes as it is given; and the rule in words.
  bool (*has_header)(std::span<const std::uint8_t> first_bytes, std::size_t size);
  std::string_view header_rule;
  Layout layout;
  // The sectors' geometry of a SECTORS, X64 or GCR layout.
  const Geometry* geometry;
  bool converts;
  // What the refusal says after "ERROR: File '<source>' ", without its full
  // stop; empty for a kind the program converts.
  std::string_view refusal;
  // The file name extensions it goes by, in lower case; "" fills the rest.
  std::array<std::string_view, 4> extensions;
};

// Every kind but TOO_SHORT, the converted ones first; the rules of one kind
// of telling are tried in this order.
std::span<const SourceKindInfo> source_kinds();

// The table's row of a kind; TOO_SHORT has a row of its own, with no name,
// size, signature or extension, whose sectors are read as a D64's as far as
// the file goes.
const SourceKindInfo& source_kind_info(SourceKind kind);

// An X64 file: a 64-byte header, then a D64 of any of its lengths. Bytes 0
// to 3 are its signature, byte 4 the major version (1), byte 5 the minor,
// byte 6 the drive (0 or 1, a 1541) and byte 7 the track count, which the
// length after the header overrides.
inline constexpr std::size_t X64_HEADER_SIZE = 64;

// A CMD native partition (NATIVE_GEOMETRY): its header at 1/1 holds 'H' at
// byte 2 and "1H" at 0x19.
bool has_native_header(std::span<const std::uint8_t> partition);

// What a source is, by the rules in the order of Told; see the table.
SourceKind identify_source(std::span<const std::uint8_t> bytes);

// The same from a file's length and its first bytes alone. SIGNATURE_LENGTH
// of them are all the signatures ask for; IDENTIFY_LENGTH all that every
// rule reads, a DNP's header and a 40-track D64's header on track 18
// included. A rule whose bytes are not all given does not claim the file.
inline constexpr std::size_t SIGNATURE_LENGTH = 19;
inline constexpr std::size_t IDENTIFY_LENGTH = 0x16503;
SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size);

// Whether the program converts a source of the kind.
bool is_disk_image(SourceKind kind);

// Whether a file of this kind and length is an image the program converts
// whatever its name: at a length of its kind's images (for an X64, its D64
// at one of a D64's), or for a G64 or G71 by its signature alone.
bool is_standard(SourceKind kind, std::size_t size);

}  // namespace d64marker
