// SPDX-License-Identifier: MIT
#include "disk_image.hpp"

#include <algorithm>
#include <string_view>

namespace d64marker {
namespace {

// A 1571 writes its second side as tracks 36 to 70, laid out as tracks 1 to
// 35 of the first.
constexpr std::uint8_t SIDE_TRACKS = 35;
// A 1581 disk has 80 tracks of 40 sectors.
constexpr std::uint8_t D81_TRACKS = 80;
constexpr std::uint8_t D81_SECTORS = 40;

// Fills the track table from the sectors of each track.
constexpr Geometry with_tracks(Geometry geometry) {
  std::size_t offset = 0;
  for (std::size_t track = 1; track <= geometry.last_track; ++track) {
    geometry.track_offsets[track - 1] = offset;
    offset += geometry.sectors[track - 1] * SECTOR_SIZE;
  }
  return geometry;
}

constexpr std::array<std::uint8_t, MAX_TRACKS> zone_sectors(std::size_t side_tracks) {
  std::array<std::uint8_t, MAX_TRACKS> sectors{};
  for (std::size_t track = 1; track <= sectors.size(); ++track) {
    sectors[track - 1] = sectors_on_track((track - 1) % side_tracks + 1);
  }
  return sectors;
}

constexpr std::array<std::uint8_t, MAX_TRACKS> same_sectors(std::uint8_t count) {
  std::array<std::uint8_t, MAX_TRACKS> sectors{};
  sectors.fill(count);
  return sectors;
}

// A 1541 and 1571 header keeps the disk name at 0x90 and the id, a shifted
// space and the DOS type at 0xA2; a 1581 header at 0x04 and 0x16.
constexpr Geometry D64 = with_tracks({
    .format = Format::D64,
    .last_track = TRACK_COUNT,
    .counts_sectors = false,
    .header = HEADER_SECTOR,
    .disk_name = 0x90,
    .disk_id = 0xA2,
    .sizes = {174'848, 175'531, 196'608, 197'376, 205'312, 206'114},
    .track_offsets = {},
    .sectors = zone_sectors(TRACK_COUNT),
});
constexpr Geometry D71 = with_tracks({
    .format = Format::D71,
    .last_track = 2 * SIDE_TRACKS,
    .counts_sectors = true,
    .header = HEADER_SECTOR,
    .disk_name = 0x90,
    .disk_id = 0xA2,
    .sizes = {349'696, 351'062},
    .track_offsets = {},
    .sectors = zone_sectors(SIDE_TRACKS),
});
constexpr Geometry D81 = with_tracks({
    .format = Format::D81,
    .last_track = D81_TRACKS,
    .counts_sectors = true,
    .header = Link{40, 0},
    .disk_name = 0x04,
    .disk_id = 0x16,
    .sizes = {819'200, 822'400},
    .track_offsets = {},
    .sectors = same_sectors(D81_SECTORS),
});

static_assert(D64.track_offsets[35] == IMAGE_SIZE);
static_assert(D71.track_offsets[35] == IMAGE_SIZE && D71.track_offsets[69] == 349'696 - 17 * 256);

bool has_size(const Geometry& geometry, std::size_t size) {
  return size != 0 &&
         std::find(geometry.sizes.begin(), geometry.sizes.end(), size) != geometry.sizes.end();
}

// The images of the 8050 and 8250 drives, whose tracks differ from all the
// above: converting them as a D64 would change bytes of their files.
constexpr std::size_t D80_SIZE = 533'248;
constexpr std::size_t D82_SIZE = 1'066'496;

// The first bytes of files that people keep beside their disk images.
struct Signature {
  std::string_view bytes;
  SourceKind kind;
};
constexpr std::array<Signature, 7> SIGNATURES = {{
    {"GCR-1541", SourceKind::G64},
    {"GCR-1571", SourceKind::G71},
    {std::string_view("PK\x03\x04", 4), SourceKind::ZIP},
    {"\x1F\x8B", SourceKind::GZIP},
    {"C64 tape image file", SourceKind::T64},
    {"C64S tape", SourceKind::T64},
    {std::string_view("C64File\0", 8), SourceKind::PC64},
}};

static_assert(std::all_of(SIGNATURES.begin(), SIGNATURES.end(), [](const Signature& signature) {
  return signature.bytes.size() <= SIGNATURE_LENGTH;
}));

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

// offset_inside for an image whose geometry is known already.
std::optional<std::size_t> offset_in(const Geometry& geometry, std::span<const std::uint8_t> image,
                                     Link link) {
  if (link.track < 1 || link.track > geometry.last_track) {
    return std::nullopt;
  }
  if (geometry.counts_sectors && link.sector >= geometry.sectors[link.track - 1U]) {
    return std::nullopt;
  }
  const std::size_t offset = geometry.track_offsets[link.track - 1U] + SECTOR_SIZE * link.sector;
  if (image.size() < SECTOR_SIZE || offset > image.size() - SECTOR_SIZE) {
    return std::nullopt;
  }
  return offset;
}

}  // namespace

std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector) {
  return TRACK_OFFSETS[track - 1U] + static_cast<std::int32_t>(SECTOR_SIZE) * sector;
}

const Geometry& geometry_for(std::size_t image_size) {
  if (has_size(D71, image_size)) {
    return D71;
  }
  if (has_size(D81, image_size)) {
    return D81;
  }
  return D64;
}

bool is_standard_size(std::size_t size) {
  return has_size(D64, size) || has_size(D71, size) || has_size(D81, size);
}

SourceKind identify_source(std::span<const std::uint8_t> bytes) {
  return identify_source(bytes, bytes.size());
}

SourceKind identify_source(std::span<const std::uint8_t> first_bytes, std::size_t size) {
  // An image of a known length is one whatever its first sector holds.
  if (is_standard_size(size)) {
    const Format format = geometry_for(size).format;
    return format == Format::D71   ? SourceKind::D71
           : format == Format::D81 ? SourceKind::D81
                                   : SourceKind::D64;
  }
  if (size == D80_SIZE) {
    return SourceKind::D80;
  }
  if (size == D82_SIZE) {
    return SourceKind::D82;
  }
  for (const Signature& signature : SIGNATURES) {
    // cppcheck-suppress useStlAlgorithm ; with find_if it sees the kind as never read
    if (begins_with(first_bytes, signature.bytes)) {
      return signature.kind;
    }
  }
  return size < IMAGE_SIZE ? SourceKind::TOO_SHORT : SourceKind::D64;
}

std::optional<std::size_t> offset_inside(std::span<const std::uint8_t> image, Link link) {
  return offset_in(geometry_for(image.size()), image, link);
}

SectorChain follow_chain(std::span<const std::uint8_t> image, Link start) {
  // Every sector starts at a multiple of SECTOR_SIZE, so one flag per sector
  // of the image finds a loop in a single pass of the longest chain, and the
  // same 256 bytes reached under two names count as one sector.
  std::vector<bool> visited(image.size() / SECTOR_SIZE);
  const Geometry& geometry = geometry_for(image.size());
  SectorChain chain;
  for (Link link = start;;) {
    const std::optional<std::size_t> offset = offset_in(geometry, image, link);
    if (!offset || visited[*offset / SECTOR_SIZE]) {
      return {{}, link};
    }
    visited[*offset / SECTOR_SIZE] = true;
    chain.sectors.push_back(*offset);
    // A link track of 0 ends the chain.
    link = Link{image[*offset], image[*offset + 1]};
    if (link.track == 0) {
      return chain;
    }
  }
}

DirectoryChain read_directory_chain(std::span<const std::uint8_t> image) {
  DirectoryChain chain = follow_chain(image, geometry_for(image.size()).header);
  if (!chain.damage) {
    chain.sectors.erase(chain.sectors.begin());
  }
  return chain;
}

bool update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, bool to_koala, bool to_std) {
  std::uint8_t& marker = entry[ENTRY_NAME];
  if (marker == STD_MARKER && to_koala) {
    marker = KOALA_MARKER;
    return true;
  }
  if (marker == KOALA_MARKER && to_std) {
    marker = STD_MARKER;
    return true;
  }
  return false;
}

DirectoryPass update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std) {
  // The whole chain is checked before the first byte changes, so a damaged
  // image is refused untouched.
  const DirectoryChain chain = read_directory_chain(image);
  DirectoryPass pass;
  if (chain.damage) {
    pass.damage = chain.damage;
    return pass;
  }
  for (const std::size_t sector : chain.sectors) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::size_t offset = sector + slot * ENTRY_SIZE;
      const std::span<std::uint8_t, ENTRY_SIZE> entry = image.subspan(offset).first<ENTRY_SIZE>();
      if (entry[ENTRY_FILE_TYPE] != 0) {
        ++pass.entries_in_use;
        if (update_entry(entry, to_koala, to_std)) {
          pass.changes.push_back({offset + ENTRY_NAME, entry[ENTRY_NAME]});
        }
      }
    }
  }
  return pass;
}

}  // namespace d64marker
