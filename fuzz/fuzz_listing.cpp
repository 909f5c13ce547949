// SPDX-License-Identifier: MIT
// Drives the directory listing, the file chains it links to, the files
// taken out by slot and the picture decoder on images shaped by the fuzzer,
// and checks what they give.
//
// Input: as for the directory pass (fuzz_input.hpp): a D64, D71, D81, D80,
// D82 or X64 image laid from its header sector on (from track 38 on a D80
// or D82), or a G64 or G71 file; the direction is not used. The
// image sits in a vector of exactly its length, so a read past its end shows
// under the address sanitizer.
//
// The header, the allocation map and every chain are found again apart from
// the program, through reference_layout.hpp, and the listing and the files
// are checked byte by byte against what lies there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directory_listing.hpp"
#include "disk_files.hpp"
#include "disk_image.hpp"
#include "file_chain.hpp"
#include "fuzz_input.hpp"
#include "fuzz_require.hpp"
#include "petscii.hpp"
#include "picture_formats.hpp"
#include "pictures.hpp"
#include "reference_layout.hpp"
#include "sectors.hpp"

namespace {

using d64marker::ENTRIES_PER_SECTOR;
using d64marker::ENTRY_SIZE;
using d64marker::FileContents;
using d64marker::Link;
using d64marker::ListedFile;
using d64marker::SECTOR_SIZE;

constexpr std::size_t DATA_SIZE = SECTOR_SIZE - 2;

using fuzz_require::require;

bool same_link(std::optional<Link> a, std::optional<Link> b) {
  return a.has_value() == b.has_value() && (!a || (a->track == b->track && a->sector == b->sector));
}

bool same_file(const ListedFile& a, const ListedFile& b) {
  return a.blocks == b.blocks && a.name == b.name && a.type == b.type &&
         same_link(a.start, b.start) && a.slot == b.slot;
}

bool same_listing(const d64marker::ListingResult& a, const d64marker::ListingResult& b) {
  if (!same_link(a.damage, b.damage) || a.listing.has_value() != b.listing.has_value()) {
    return false;
  }
  return !a.listing || (a.listing->disk_name == b.listing->disk_name &&
                        a.listing->disk_id == b.listing->disk_id &&
                        a.listing->blocks_free == b.listing->blocks_free &&
                        std::equal(a.listing->files.begin(), a.listing->files.end(),
                                   b.listing->files.begin(), b.listing->files.end(), same_file));
}

// The listing, checked byte by byte against the header and the entries of
// the chain's sectors, read here from their offsets.
void check_listing(std::span<const std::uint8_t> image, const reference::Chain& chain,
                   const d64marker::DirectoryListing& listing) {
  const reference::Format format = reference::disk_of(image).format;
  const std::size_t header = *reference::offset_in_file(image, reference::header_of(format));
  // A 1581 keeps the disk name at header byte 0x04 and the id at 0x16, an
  // 8050 and 8250 at 0x06 and 0x18; the others at 0x90 and 0xA2.
  const bool d81 = format == reference::Format::D81;
  const bool cbm = reference::is_cbm(format);
  const std::size_t name = d81 ? 0x04 : cbm ? 0x06 : 0x90;
  const std::size_t id = d81 ? 0x16 : cbm ? 0x18 : 0xA2;
  require(std::equal(listing.disk_name.begin(), listing.disk_name.end(),
                     image.begin() + static_cast<std::ptrdiff_t>(header + name)),
          "the disk name is the 16 header bytes from 0x90, 0x04 on a D81, 0x06 on a D80 or D82");
  require(std::equal(listing.disk_id.begin(), listing.disk_id.end(),
                     image.begin() + static_cast<std::ptrdiff_t>(header + id)),
          "the disk id is the 5 header bytes from 0xA2, 0x16 on a D81, 0x18 on a D80 or D82");
  require(listing.blocks_free == reference::blocks_free(image),
          "blocks free sum the free counts of the allocation map but the directory track's");

  std::size_t listed = 0;
  std::size_t slot = 0;
  for (const std::size_t sector : chain.sectors) {
    for (std::size_t entry = sector; entry < sector + ENTRIES_PER_SECTOR * ENTRY_SIZE;
         entry += ENTRY_SIZE, ++slot) {
      if (image[entry + 2] == 0) {
        continue;
      }
      require(listed < listing.files.size(), "every entry in use is listed");
      const ListedFile& file = listing.files[listed++];
      require(file.slot == slot, "the slot counts every entry of the chain before it");
      require(file.type == image[entry + 2], "the type is entry byte 2");
      require(file.start.track == image[entry + 3] && file.start.sector == image[entry + 4],
              "the start is entry bytes 3 and 4");
      require(std::equal(file.name.begin(), file.name.end(),
                         image.begin() + static_cast<std::ptrdiff_t>(entry + 5)),
              "the name is entry bytes 5 to 20");
      require(file.blocks == (image[entry + 30] | image[entry + 31] << 8U),
              "the blocks are entry bytes 30 and 31, low byte first");
    }
  }
  require(listed == listing.files.size(), "only entries in use are listed, in chain order");
}

// The type's text: an optional "*" exactly for bit 7 clear, a name of three
// letters, an optional "<" exactly for bit 6.
void check_type_text(std::uint8_t type) {
  const std::string full = d64marker::file_type_text(type);
  std::string_view text = full;
  const bool open = !text.empty() && text.front() == '*';
  const bool locked = !text.empty() && text.back() == '<';
  require(open == ((type & 0x80U) == 0), "a \"*\" marks a file never closed");
  require(locked == ((type & 0x40U) != 0), "a \"<\" marks a locked file");
  text.remove_prefix(open ? 1 : 0);
  text.remove_suffix(locked ? 1 : 0);
  constexpr std::string_view NAMES[] = {"DEL", "SEQ", "PRG", "USR", "REL", "???", "???", "???"};
  require(text == NAMES[type & 0x07U], "the low three bits name the type");
}

void check_glyphs(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    const d64marker::Glyph glyph = d64marker::petscii_glyph(byte);
    require(glyph.code != 0, "every byte shows as a character");
    require(glyph.reversed == ((byte & 0x7FU) < 0x20), "exactly the control codes are reversed");
  }
}

// The file as the chain rule reads it, data bytes taken sector by sector
// from the reference chain.
FileContents reference_file(std::span<const std::uint8_t> image, Link start) {
  const reference::Chain chain = reference::follow(image, start, {});
  if (chain.damage) {
    return {{}, chain.damage};
  }
  FileContents contents;
  for (const std::size_t offset : chain.sectors) {
    const std::span<const std::uint8_t> sector = image.subspan(offset, SECTOR_SIZE);
    // A link track of 0 ends the chain; its sector byte is then the index
    // of the last byte used.
    const std::size_t last_used = sector[1];
    const std::size_t count = sector[0] != 0 ? DATA_SIZE : last_used < 2 ? 0 : last_used - 1;
    contents.bytes.insert(contents.bytes.end(), sector.begin() + 2,
                          sector.begin() + 2 + static_cast<std::ptrdiff_t>(count));
  }
  return contents;
}

// A copy of exactly the file's length: the reads past its end that the
// chain's spare capacity would hide show under the address sanitizer.
void check_picture(std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
  const auto* row =
      std::find_if(d64marker::PICTURE_FORMATS.begin(), d64marker::PICTURE_FORMATS.end(),
                   [&](const d64marker::PictureFormat& f) {
                     return file.size() == f.length && file[0] == (f.load_address & 0xFFU) &&
                            file[1] == f.load_address >> 8U;
                   });
  const d64marker::PictureFormat* format = row == d64marker::PICTURE_FORMATS.end() ? nullptr : row;
  require(d64marker::picture_format_of(file) == format,
          "a picture is a format's exact length that starts with its load address");
  if (format == nullptr) {
    require(!d64marker::decode_picture(file), "only a picture decodes");
    return;
  }
  const std::optional<d64marker::Picture> picture = d64marker::decode_picture(file);
  require(picture.has_value() && picture->format == format, "a picture decodes as its format");
  const bool hires = format->mode == d64marker::PictureMode::HIRES;
  require(picture->width == (hires ? 320U : 160U) && picture->height == 200 &&
              picture->width_factor == (hires ? 1U : 2U) &&
              picture->pixels.size() == picture->width * picture->height,
          "a hires picture has 320x200 pixels, a multicolour one 160x200 two wide");
  require(std::all_of(picture->pixels.begin(), picture->pixels.end(),
                      [](std::uint8_t c) { return c < 16; }),
          "every pixel is one of the 16 colours");
  require(d64marker::decode_picture(file)->pixels == picture->pixels,
          "a picture decodes the same twice");

  // The fuzzer seldom makes a chain end one byte off a picture's length, so
  // each picture is tried so: a byte short (read to its end, which the
  // sanitizer would show), and a byte over.
  const std::vector<std::uint8_t> shorter(file.begin(), file.end() - 1);
  std::vector<std::uint8_t> longer = file;
  longer.push_back(0);
  require(d64marker::picture_format_of(shorter) == nullptr && !d64marker::decode_picture(shorter) &&
              d64marker::picture_format_of(longer) == nullptr && !d64marker::decode_picture(longer),
          "a byte fewer or more is no picture");
}

void check_file(std::span<const std::uint8_t> image, Link start) {
  const FileContents contents = d64marker::read_file_chain(image, start);
  const FileContents again = d64marker::read_file_chain(image, start);
  require(contents.bytes == again.bytes && same_link(contents.damage, again.damage),
          "a file reads the same twice");
  const FileContents expected = reference_file(image, start);
  require(same_link(contents.damage, expected.damage), "a file is refused at the link that fails");
  require(contents.bytes == expected.bytes, "a file gives the data bytes of its chain");
  require(!contents.damage || contents.bytes.empty(), "a refused file gives no bytes");
  require(contents.bytes.size() <= DATA_SIZE * (image.size() / SECTOR_SIZE),
          "a file gives at most 254 bytes per sector of the image");

  const d64marker::ChainMeasure measure = d64marker::measure_chain(
      *d64marker::open_disk(image, d64marker::identify_source(image)).disk, start);
  require(same_link(measure.damage, contents.damage) && measure.length == contents.bytes.size() &&
              measure.head[0] == (contents.bytes.empty() ? 0 : contents.bytes[0]) &&
              measure.head[1] == (contents.bytes.size() < 2 ? 0 : contents.bytes[1]),
          "a chain's measure is its file's length and first two bytes");
  check_picture(contents.bytes);
}

// Each file taken out by its slot is what its chain holds, and the
// pictures found on the disk are exactly the files in use of a picture's
// format. Taking a file out reads the directory again, so only the first
// files are taken out, to keep the pace of the longest directories.
void check_slots_and_pictures(std::span<const std::uint8_t> image,
                              const d64marker::DirectoryListing& listing) {
  constexpr std::size_t TAKEN_OUT = 16;
  const d64marker::Disk disk = *d64marker::open_disk(image, d64marker::identify_source(image)).disk;
  std::vector<std::size_t> picture_slots;
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ListedFile& file = listing.files[i];
    if (i < TAKEN_OUT) {
      const std::optional<FileContents> taken = d64marker::read_placed_file(image, 0, 0, file.slot);
      const FileContents chain = d64marker::read_file_chain(disk, file.start);
      require(taken && taken->bytes == chain.bytes && same_link(taken->damage, chain.damage),
              "a file taken out by its slot is what its chain holds");
    }
    if (d64marker::chain_picture_format(disk, file.start) != nullptr) {
      picture_slots.push_back(file.slot);
    }
  }
  const std::size_t past = listing.files.empty() ? 0 : listing.files.back().slot + 1;
  require(!d64marker::read_placed_file(image, 0, 0, past),
          "no file is taken out of a slot not in use");
  const std::vector<d64marker::PictureEntry> pictures = d64marker::list_pictures(image);
  std::vector<std::size_t> found;
  std::transform(pictures.begin(), pictures.end(), std::back_inserter(found),
                 [](const d64marker::PictureEntry& picture) { return picture.slot; });
  require(found == picture_slots, "the pictures found are the files of a picture's format");
}

// A G64 or G71 has no second reading of its rings here: the listing and
// its files are held to reading the same twice, leaving the file as it was
// and never refusing and listing at once.
void check_gcr(const std::vector<std::uint8_t>& image) {
  const d64marker::ListingResult result = d64marker::list_directory(image);
  const int answers =
      (result.listing ? 1 : 0) + (result.damage ? 1 : 0) + (result.file_damage.empty() ? 0 : 1);
  require(answers == 1, "a GCR file is listed, refused at a link, or named damaged");
  require(same_listing(result, d64marker::list_directory(image)) &&
              result.file_damage == d64marker::list_directory(image).file_damage,
          "a GCR file lists the same twice");
  if (!result.listing) {
    return;
  }
  check_glyphs(result.listing->disk_name);
  for (const ListedFile& file : result.listing->files) {
    check_type_text(file.type);
    const FileContents contents = d64marker::read_file_chain(image, file.start);
    const FileContents again = d64marker::read_file_chain(image, file.start);
    require(contents.bytes == again.bytes && same_link(contents.damage, again.damage),
            "a file of a GCR file reads the same twice");
    require(!contents.damage || contents.bytes.empty(), "a refused file gives no bytes");
    check_picture(contents.bytes);
  }
  check_slots_and_pictures(image, *result.listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The functions take the image as a const span; the copy shows that none
  // of them writes to it all the same, which the analysers take as given.
  const fuzz_input::Decoded input = fuzz_input::decode(std::span(data, size));
  std::vector<std::uint8_t> image = input.image;
  const std::vector<std::uint8_t> original = image;
  if (input.gcr) {
    check_gcr(image);
    // cppcheck-suppress knownConditionTrueFalse
    require(image == original, "the GCR file is unchanged");
    return 0;
  }

  const d64marker::ListingResult result = d64marker::list_directory(image);
  const d64marker::DirectoryChain chain = d64marker::read_directory_chain(
      *d64marker::open_disk(image, d64marker::identify_source(image)).disk);
  const reference::Chain expected = reference::directory(image);
  require(result.listing.has_value() != result.damage.has_value(),
          "either a listing or the link that fails");
  require(same_link(result.damage, chain.damage),
          "the listing refuses exactly where the directory chain does");
  require(same_link(result.damage, expected.damage), "the listing refuses at the link that fails");
  require(same_listing(result, d64marker::list_directory(image)), "the listing is the same twice");
  if (!result.listing) {
    // cppcheck-suppress knownConditionTrueFalse
    require(image == original, "the image is unchanged");
    return 0;
  }
  check_listing(image, expected, *result.listing);
  check_glyphs(result.listing->disk_name);
  check_glyphs(result.listing->disk_id);

  // Many entries may start in one sector; each chain is read once, so that
  // the longest images keep their pace. A start link that names no sector
  // fails at once and is read every time.
  std::vector<bool> read(image.size() / SECTOR_SIZE);
  for (const ListedFile& file : result.listing->files) {
    check_type_text(file.type);
    check_glyphs(file.name);
    const std::optional<std::size_t> start = reference::offset_in_file(image, file.start);
    if (start && read[*start / SECTOR_SIZE]) {
      continue;
    }
    if (start) {
      read[*start / SECTOR_SIZE] = true;
    }
    check_file(image, file.start);
  }
  check_slots_and_pictures(image, *result.listing);
  // cppcheck-suppress knownConditionTrueFalse
  require(image == original, "the image is unchanged");
  return 0;
}
