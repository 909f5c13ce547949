// SPDX-License-Identifier: MIT
// Builds disk images in code for the tests and the example image: lay a
// directory chain over some sectors, put an entry in a slot, make the image
// this long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "disk_image.hpp"
#include "reference_layout.hpp"

namespace image_builder {

using d64marker::Link;
using Image = std::vector<std::uint8_t>;

inline constexpr Link HEADER{18, 0};
using d64marker::ENTRY_SIZE;
using d64marker::NAME_LENGTH;
// File types as a 1541 writes them: a closed program or sequential file.
inline constexpr std::uint8_t PRG = 0x82;
inline constexpr std::uint8_t SEQ = 0x81;

// The layouts come from the tests' own reading of the formats
// (reference_layout.hpp), not from the program's.
inline std::size_t offset_of(Link sector) {
  return reference::position(reference::Format::D64, sector);
}

// The lengths of a D71, D81, D80 and D82 image without error bytes. A 1571
// lays tracks 36 to 70 out as tracks 1 to 35; a 1581 has 80 tracks of 40
// sectors, its header at 40/0 and its allocation map in 40/1 and 40/2; an
// 8050 has 77 tracks of 29 to 23 sectors, its header at 39/0, and an 8250
// twice as many tracks.
inline constexpr std::size_t D71_SIZE = 2 * d64marker::IMAGE_SIZE;
inline constexpr std::size_t D81_SIZE = std::size_t{80} * 40 * 256;
inline constexpr std::size_t D80_SIZE = 533'248;
inline constexpr std::size_t D82_SIZE = 2 * D80_SIZE;
inline constexpr Link D81_HEADER{40, 0};
inline constexpr Link CBM_HEADER{39, 0};
// The first directory sector of an 8050 or 8250 disk.
inline constexpr Link CBM_DIRECTORY{39, 1};

// With one error byte per sector after the sectors.
inline constexpr std::size_t D71_ERRORS_SIZE = D71_SIZE + 1'366;
inline constexpr std::size_t D81_ERRORS_SIZE = D81_SIZE + 3'200;
inline constexpr std::size_t D80_ERRORS_SIZE = D80_SIZE + 2'083;
inline constexpr std::size_t D82_ERRORS_SIZE = D82_SIZE + 4'166;

inline reference::Format format_of(std::size_t size) { return reference::format_of(size); }
inline bool is_d71(std::size_t size) { return format_of(size) == reference::Format::D71; }
inline bool is_d81(std::size_t size) { return format_of(size) == reference::Format::D81; }
inline bool is_cbm(std::size_t size) { return reference::is_cbm(format_of(size)); }

// The offset of a sector in an image of the given length: a D71, D81, D80 or
// D82 at those lengths, a D64 at any other.
inline std::size_t offset_of(std::size_t image_size, Link sector) {
  return reference::position(format_of(image_size), sector);
}

// The highest track a directory link may name in an image of that length.
inline std::uint8_t last_track_of(std::size_t image_size) {
  return static_cast<std::uint8_t>(reference::last_track(format_of(image_size)));
}

inline Link header_of(std::size_t image_size) {
  return reference::header_of(format_of(image_size));
}

// Offset of entry byte `byte` of slot `slot` (0 to 7) in a directory sector.
inline std::size_t entry_offset(Link sector, std::size_t slot, std::size_t byte = 0) {
  return offset_of(sector) + slot * ENTRY_SIZE + byte;
}

// The offset of a name's first byte, the one the tool toggles.
inline std::size_t marker_offset(Link sector, std::size_t slot) {
  return entry_offset(sector, slot, 5);
}
inline std::size_t marker_offset(const Image& image, Link sector, std::size_t slot) {
  return offset_of(image.size(), sector) + slot * ENTRY_SIZE + 5;
}

inline Image blank_image(std::size_t size = d64marker::IMAGE_SIZE) { return Image(size, 0); }

inline void set_link(Image& image, Link from, Link to) {
  image[offset_of(image.size(), from)] = to.track;
  image[offset_of(image.size(), from) + 1] = to.sector;
}

// The allocation map of an 8050 (38/0 and 38/3) or of an 8250 (and 38/6 and
// 38/9), linked from the header and on to the first directory sector, 39/1,
// as the drives write it. Each map sector holds the first track it maps at
// byte 4 and the track after its last at byte 5: 50 tracks a sector, but
// the 8050's second, which maps tracks 51 to 77.
inline constexpr Link CBM_MAP[] = {{38, 0}, {38, 3}, {38, 6}, {38, 9}};
inline void lay_cbm_map(Image& image) {
  const std::size_t count = format_of(image.size()) == reference::Format::D82 ? 4 : 2;
  const std::uint8_t end_track = count == 4 ? 155 : 78;
  Link from = CBM_HEADER;
  for (std::size_t i = 0; i < count; ++i) {
    set_link(image, from, CBM_MAP[i]);
    const std::size_t at = offset_of(image.size(), CBM_MAP[i]);
    image[at + 4] = static_cast<std::uint8_t>(1 + 50 * i);
    image[at + 5] = static_cast<std::uint8_t>(std::min<std::size_t>(51 + 50 * i, end_track));
    from = CBM_MAP[i];
  }
  set_link(image, from, CBM_DIRECTORY);
}

// Links the header to the first sector, each sector to the next, and ends
// the chain at the last one as a 1541 does (track 0, sector 0xFF). On an
// 8050 or 8250 the header links to the allocation map, which links to the
// first sector, 39/1.
inline void lay_chain(Image& image, std::span<const Link> sectors) {
  Link from = header_of(image.size());
  if (is_cbm(image.size())) {
    lay_cbm_map(image);
    from = CBM_DIRECTORY;
    sectors = sectors.subspan(1);
  }
  for (const Link sector : sectors) {
    set_link(image, from, sector);
    from = sector;
  }
  set_link(image, from, Link{0, 0xFF});
}
inline void lay_chain(Image& image, std::initializer_list<Link> sectors) {
  lay_chain(image, std::span(sectors.begin(), sectors.size()));
}

// A directory chain the pass must refuse: the links from the header on,
// the link at which the chain breaks, and the length of the image.
struct DamagedChain {
  const char* name;
  std::vector<Link> links;  // header, then each sector's link in turn
  Link damaged;
  std::size_t image_size = d64marker::IMAGE_SIZE;
};

inline const std::vector<DamagedChain>& damaged_chains() {
  static const std::vector<DamagedChain> CHAINS = {
      {"track above the table", {{41, 0}}, {41, 0}},
      {"highest track number", {{18, 1}, {255, 255}}, {255, 255}},
      {"track beyond the loaded image", {{36, 0}}, {36, 0}},
      {"sector past the end of the image", {{18, 1}, {35, 17}}, {35, 17}},
      {"last sector cut short", {{35, 16}}, {35, 16}, d64marker::IMAGE_SIZE - 1},
      {"sector linking to itself", {{18, 1}, {18, 1}}, {18, 1}},
      {"loop to an earlier sector", {{18, 1}, {18, 4}, {18, 7}, {18, 4}}, {18, 4}},
      {"link back to the header", {{18, 1}, {18, 0}}, {18, 0}},
      // The same 256 bytes under two names still close a loop.
      {"same sector under another name", {{18, 19}, {19, 0}}, {19, 0}},
      {"no header sector in the image", {}, {18, 0}, 91'392 + 255},
      {"empty image", {}, {18, 0}, 0},
      // A 1571 and a 1581 image hold each link to the tracks and sectors
      // of their disk, where a 1541 image lets a sector past its track's
      // count through.
      {"D71: track above 70", {{18, 1}, {71, 0}}, {71, 0}, D71_SIZE},
      {"D71: sector past track 18", {{18, 19}}, {18, 19}, D71_SIZE},
      {"D71: sector past track 35", {{18, 1}, {35, 17}}, {35, 17}, D71_ERRORS_SIZE},
      {"D71: sector past track 36", {{18, 1}, {36, 21}}, {36, 21}, D71_SIZE},
      {"D71: loop on side two", {{18, 1}, {53, 1}, {53, 2}, {53, 1}}, {53, 1}, D71_SIZE},
      {"D81: track above 80", {{40, 3}, {81, 0}}, {81, 0}, D81_SIZE},
      {"D81: sector past 39", {{40, 3}, {40, 40}}, {40, 40}, D81_ERRORS_SIZE},
      {"D81: link back to the header", {{40, 3}, {40, 0}}, {40, 0}, D81_SIZE},
      {"D81: loop", {{40, 3}, {40, 4}, {40, 5}, {40, 4}}, {40, 4}, D81_SIZE},
      {"D81: sector linking to itself", {{40, 3}, {40, 3}}, {40, 3}, D81_SIZE},
      // An 8050's and 8250's chain runs from 39/1: the links from there on.
      {"D80: track above 77", {{39, 4}, {78, 0}}, {78, 0}, D80_SIZE},
      {"D80: sector past track 39", {{39, 29}}, {39, 29}, D80_ERRORS_SIZE},
      {"D80: sector past track 77", {{39, 4}, {77, 23}}, {77, 23}, D80_SIZE},
      {"D80: link back to the header", {{39, 4}, {39, 0}}, {39, 0}, D80_SIZE},
      {"D80: loop", {{39, 4}, {39, 7}, {39, 4}}, {39, 4}, D80_SIZE},
      {"D82: track above 154", {{39, 4}, {155, 0}}, {155, 0}, D82_SIZE},
      {"D82: sector past track 154", {{39, 4}, {154, 23}}, {154, 23}, D82_ERRORS_SIZE},
      {"D82: sector past track 117", {{117, 27}}, {117, 27}, D82_SIZE},
      {"D82: loop over the far tracks", {{120, 1}, {154, 22}, {120, 1}}, {120, 1}, D82_SIZE},
      {"D82: loop back to 39/1", {{39, 4}, {39, 1}}, {39, 1}, D82_ERRORS_SIZE},
  };
  return CHAINS;
}

// The damaged chain's image: the header and each sector of the chain link
// to the next; the last link is the one that breaks it.
inline Image damaged_image(const DamagedChain& chain) {
  Image image = blank_image(chain.image_size);
  Link from = header_of(chain.image_size);
  if (is_cbm(chain.image_size)) {
    lay_cbm_map(image);
    from = CBM_DIRECTORY;
  }
  for (const Link link : chain.links) {
    set_link(image, from, link);
    from = link;
  }
  return image;
}

// Writes the file type and the name, padded with 0xA0, into a slot; the link
// bytes of the first slot are left alone.
inline void set_entry(Image& image, Link sector, std::size_t slot, std::uint8_t type,
                      std::string_view name) {
  const std::size_t entry = offset_of(image.size(), sector) + slot * ENTRY_SIZE;
  image[entry + 2] = type;
  for (std::size_t i = 0; i < NAME_LENGTH; ++i) {
    image[entry + 5 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0xA0;
  }
}

inline void put_text(Image& image, std::size_t offset, std::string_view text) {
  for (const char c : text) {
    image[offset++] = static_cast<std::uint8_t>(c);
  }
}

// Writes the disk name (header bytes 0x90 to 0x9F) and the two id characters
// (0xA2, 0xA3) as a 1541 formats a disk: padded with 0xA0, the shifted space
// at 0xA4, DOS version 'A' at byte 2 and DOS type "2A" at 0xA5.
inline void set_disk_name(Image& image, std::string_view name, std::string_view id) {
  const std::size_t header = offset_of(HEADER);
  image[header + 2] = 'A';
  for (std::size_t i = 0x90; i <= 0xAA; ++i) {
    image[header + i] = 0xA0;
  }
  put_text(image, header + 0x90, name);
  put_text(image, header + 0xA2, id);
  put_text(image, header + 0xA5, "2A");
}

// Points a slot at its file: the first sector's link in entry bytes 3 and 4,
// the size in blocks in bytes 30 and 31, low byte first.
inline void set_start(Image& image, Link sector, std::size_t slot, Link start,
                      std::uint16_t blocks) {
  const std::size_t entry = offset_of(image.size(), sector) + slot * ENTRY_SIZE;
  image[entry + 3] = start.track;
  image[entry + 4] = start.sector;
  image[entry + 30] = static_cast<std::uint8_t>(blocks & 0xFFU);
  image[entry + 31] = static_cast<std::uint8_t>(blocks >> 8U);
}

// Lays a file's bytes over the sectors in order, 254 after each link, and
// ends the chain as a 1541 does: link track 0, then the index of the last
// byte used in the last sector (1 when it holds none). The last sector takes
// whatever the others leave, at most 254 bytes.
inline void lay_file(Image& image, const std::vector<Link>& sectors,
                     std::span<const std::uint8_t> bytes) {
  constexpr std::size_t DATA_SIZE = d64marker::SECTOR_SIZE - 2;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const bool last = i + 1 == sectors.size();
    const std::span<const std::uint8_t> data =
        bytes.subspan(i * DATA_SIZE, last ? bytes.size() - i * DATA_SIZE : DATA_SIZE);
    std::copy(data.begin(), data.end(),
              image.begin() + static_cast<std::ptrdiff_t>(offset_of(image.size(), sectors[i]) + 2));
    set_link(image, sectors[i],
             last ? Link{0, static_cast<std::uint8_t>(1 + data.size())} : sectors[i + 1]);
  }
}

// The example disk: a header with disk name and allocation map, a directory
// of two sectors (18/1 and 18/4, the 1541's interleave) and one data block
// per file on track 17. Names begin with the inverted spade, the question
// mark and other letters; one slot holds a scratched file, the rest of the
// second sector is empty.
inline Image demo_image() {
  Image image = blank_image();
  const Link first{18, 1};
  const Link second{18, 4};
  lay_chain(image, {first, second});

  set_disk_name(image, "DEMO PICTURES", "DM");

  struct File {
    Link sector;
    std::size_t slot;
    std::uint8_t type;
    std::string_view name;
  };
  const File files[] = {
      {first, 0, PRG, "\x81PIC A SUNSET"}, {first, 1, PRG, "\x81PIC B HARBOUR"},
      {first, 2, PRG, "?PIC C FOREST"},    {first, 3, PRG, "KOALA PAINTER"},
      {first, 4, 0, "\x81PIC D OLD"},      {first, 5, PRG, "?PIC E CASTLE"},
      {first, 6, SEQ, "README"},           {first, 7, PRG, "\x81PIC F ? MOON"},
      {second, 0, PRG, "?PIC G DESERT"},   {second, 1, PRG, "\x81PIC H ISLAND"},
  };
  std::vector<Link> used{HEADER, first, second};
  std::uint8_t data_sector = 0;
  for (const File& file : files) {
    set_entry(image, file.sector, file.slot, file.type, file.name);
    const Link data{17, data_sector++};
    set_start(image, file.sector, file.slot, data, 1);
    // Each file, one block long, holds its own name after a load address of
    // 0x6000.
    Image contents(2 + file.name.size());
    contents[1] = 0x60;
    put_text(contents, 2, file.name);
    lay_file(image, {data}, contents);
    if (file.type != 0) {
      used.push_back(data);
    }
  }

  // Allocation map at header byte 4: per track, the count of free sectors
  // and a bit per sector, set when free.
  const std::size_t header = offset_of(HEADER);
  for (std::uint8_t track = 1; track <= 35; ++track) {
    const auto sectors = static_cast<std::uint8_t>(reference::zone_sectors(track));
    const std::size_t entry = header + 4 * static_cast<std::size_t>(track);
    std::uint8_t free_count = 0;
    for (std::uint8_t sector = 0; sector < sectors; ++sector) {
      bool in_use = false;
      for (const Link u : used) {
        in_use = in_use || (u.track == track && u.sector == sector);
      }
      if (!in_use) {
        image[entry + 1 + sector / 8U] |= static_cast<std::uint8_t>(1U << (sector % 8U));
        ++free_count;
      }
    }
    image[entry] = free_count;
  }
  return image;
}

}  // namespace image_builder
