// SPDX-License-Identifier: MIT
// The functions the web page calls, compiled to WebAssembly with the image
// code. The page copies a file into the module's memory, calls one of these
// and copies the result out; every byte-level decision is made here, by the
// same code as the command-line program. Texts are returned in memory from
// malloc, which the page frees.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "directory_listing.hpp"
#include "disk_image.hpp"
#include "file_chain.hpp"
#include "petscii.hpp"
#include "picture_formats.hpp"
#include "pictures.hpp"
#include "refusal.hpp"

namespace {

using namespace d64marker;

// The directions the page offers, in the order of its choices.
enum PageDirection : int { BOTH_WAYS = 0, TO_KOALA = 1, TO_STD = 2 };

constexpr std::size_t RGBA = 4;
constexpr std::uint32_t REVERSED_BIT = 1U << 31U;

// A copy of the text in memory from malloc, for the page to read and free;
// nothing when there is no memory for it.
char* to_page(std::string_view text) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the page frees it with free
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

template <std::size_t N>
void append_bytes(std::string& json, const std::array<std::uint8_t, N>& bytes) {
  json += '[';
  for (std::size_t i = 0; i < N; ++i) {
    json += (i == 0 ? "" : ",") + std::to_string(bytes[i]);
  }
  json += ']';
}

void append_string(std::string& json, std::string_view text) {
  json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr std::string_view HEX = "0123456789abcdef";
      json += "\\u00";
      json += HEX[static_cast<unsigned char>(c) >> 4U];
      json += HEX[static_cast<unsigned char>(c) & 0xFU];
    } else {
      json += c;
    }
  }
  json += '"';
}

// A list of the table's strings or lengths as a JSON array, the fillers
// left out.
template <typename T, std::size_t N>
void append_list(std::string& json, const std::array<T, N>& items) {
  json += '[';
  bool first = true;
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, std::string_view>) {
      if (!item.empty()) {
        json += first ? "" : ",";
        append_string(json, item);
        first = false;
      }
    } else if (item != 0) {
      json += (first ? "" : ",") + std::to_string(item);
      first = false;
    }
  }
  json += ']';
}

// The page's choice of direction, 0 to 2 in the order of its choices (both
// ways, to koala, to std), as the pass takes it.
Direction direction_from_page(int choice) {
  return direction_of(choice != TO_STD, choice != TO_KOALA);
}

// The Koala Painter row of the picture formats, which the page's gallery
// alone draws until it reads every format.
bool is_koala(const PictureFormat* format) {
  return format != nullptr && format == picture_format_by_key("koala");
}

// A picture's colour indexes as four bytes a pixel, each the palette's
// colour, fully opaque.
void to_rgba(std::span<const std::uint8_t> pixels, std::uint8_t* rgba) {
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgb colour = C64_PALETTE[pixels[i]];
    rgba[i * RGBA] = colour.red;
    rgba[i * RGBA + 1] = colour.green;
    rgba[i * RGBA + 2] = colour.blue;
    rgba[i * RGBA + 3] = 0xFF;
  }
}

void append_link(std::string& json, Link link) {
  json += "{\"track\":" + std::to_string(link.track) +
          ",\"sector\":" + std::to_string(link.sector) + "}";
}

}  // namespace

extern "C" {

// Converts the image in place as the program does for a source of that
// name, and returns as JSON what the pass did: {"ok":true,"entries":N,
// "names":N,"changes":[[offset,byte],...]}, "names" the names it changed and
// "changes" the file bytes (on a G64 or G71 one name changes several), or
// {"ok":false,"message":"ERROR: ..."} with the program's refusal. With them
// "pictures":[{"slot":N,"name":[...],"start":{"track":T,"sector":S}},...],
// the Koala pictures of the converted image (pictures.hpp), their names as
// the conversion left them.
char* d64_convert_changes(std::uint8_t* data, std::size_t size, int direction, const char* name) {
  const std::span<std::uint8_t> image(data, size);
  const SourceKind kind = identify_source(image);
  std::string json;
  if (!is_disk_image(kind)) {
    json = "{\"ok\":false,\"message\":";
    append_string(json, refusal_message(name, kind));
    return to_page(json + "}");
  }
  const DirectoryPass pass = update_directory(image, direction_from_page(direction));
  if (!pass.file_damage.empty() || pass.damage) {
    json = "{\"ok\":false,\"message\":";
    append_string(json, pass.file_damage.empty()
                            ? damaged_message(name, *pass.damage)
                            : damaged_file_message(name, kind, pass.file_damage));
    return to_page(json + "}");
  }
  json = "{\"ok\":true,\"entries\":" + std::to_string(pass.entries_in_use) +
         ",\"names\":" + std::to_string(pass.names) + ",\"changes\":[";
  for (std::size_t i = 0; i < pass.changes.size(); ++i) {
    json += (i == 0 ? "[" : ",[") + std::to_string(pass.changes[i].offset) + "," +
            std::to_string(pass.changes[i].byte) + "]";
  }
  json += "],\"pictures\":[";
  const std::vector<PictureEntry> pictures = find_pictures(image);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    json += (i == 0 ? "{\"slot\":" : ",{\"slot\":") + std::to_string(pictures[i].slot);
    json += ",\"name\":";
    append_bytes(json, pictures[i].name);
    json += ",\"start\":";
    append_link(json, pictures[i].start);
    json += "}";
  }
  return to_page(json + "]}");
}

// The kinds of file the page names, as JSON: {"signature_length":N,
// "kinds":[{"name":"D64","converted":true,"extensions":["d64"],
// "sizes":[174848,...]},...]}. "converted" is true for the disk images the
// program converts; "sizes" lists the lengths that make a file that kind
// whatever its first bytes.
char* d64_source_kinds() {
  std::string json = "{\"signature_length\":" + std::to_string(SIGNATURE_LENGTH) + ",\"kinds\":[";
  bool first = true;
  for (const SourceKindInfo& row : source_kinds()) {
    // An X64 of another drive has no name, extension or length of its own:
    // the page knows it as an X64, which the program then refuses.
    if (row.kind == SourceKind::X64_OTHER) {
      continue;
    }
    json += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    append_string(json, row.name);
    json += std::string(",\"converted\":") + (is_disk_image(row.kind) ? "true" : "false");
    json += ",\"extensions\":";
    append_list(json, row.extensions);
    json += ",\"sizes\":";
    append_list(json, row.sizes);
    json += "}";
  }
  return to_page(json + "]}");
}

// What a file of size bytes is, from its first head_size bytes (up to
// SIGNATURE_LENGTH are read), by its usual name ("D64", "zip", ...; "" for a
// file too short for any image), and in *standard whether it is a disk image
// of its format whatever its name: by a length the format's images have, or
// for a G64 or G71 by its signature.
const char* d64_identify(const std::uint8_t* head, std::size_t head_size, std::size_t size,
                         int* standard) {
  const SourceKind kind = identify_source(std::span(head, head_size), size);
  // An X64 has the length of one when its D64 has. A G64 or G71 has no
  // length of its own: its signature is enough, for the page as for the
  // program.
  const auto& d64_sizes = D64_GEOMETRY.sizes;
  const bool x64_of_d64 =
      kind == SourceKind::X64 &&
      std::find(d64_sizes.begin(), d64_sizes.end(), size - X64_HEADER_SIZE) != d64_sizes.end();
  const bool gcr = kind == SourceKind::G64 || kind == SourceKind::G71;
  *standard = is_standard_size(size) || x64_of_d64 || gcr ? 1 : 0;
  // The names are constants with their own terminating zero.
  return kind_name(kind).data();
}

// How many first bytes d64_identify reads.
std::size_t d64_signature_length() { return SIGNATURE_LENGTH; }

// The directory listing as JSON: names and ids as arrays of their bytes;
// or the link at which the directory chain breaks, {"ok":false,"damage":
// {"track":T,"sector":S}}, or for a G64 or G71 whose tables cannot be read
// what is wrong with it, {"ok":false,"file_damage":"..."}.
char* d64_list(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  const ListingResult result = list_directory(image);
  std::string json;
  if (!result.file_damage.empty()) {
    json = "{\"ok\":false,\"file_damage\":";
    append_string(json, result.file_damage);
    return to_page(json + "}");
  }
  if (!result.listing) {
    json = "{\"ok\":false,\"damage\":";
    append_link(json, *result.damage);
    return to_page(json + "}");
  }
  const DirectoryListing& listing = *result.listing;
  // A listed image opens as a disk.
  const std::optional<Disk> disk = open_disk(image).disk;
  json = "{\"ok\":true,\"disk_name\":";
  append_bytes(json, listing.disk_name);
  json += ",\"disk_id\":";
  append_bytes(json, listing.disk_id);
  json += ",\"blocks_free\":" + std::to_string(listing.blocks_free) + ",\"files\":[";
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ListedFile& file = listing.files[i];
    json += (i == 0 ? "{\"blocks\":" : ",{\"blocks\":") + std::to_string(file.blocks);
    json += ",\"name\":";
    append_bytes(json, file.name);
    json += ",\"type\":" + std::to_string(file.type) + ",\"type_text\":\"" +
            file_type_text(file.type) + "\",\"start\":";
    append_link(json, file.start);
    // A file whose chain is damaged does not read, and is no picture.
    const ChainMeasure measure = measure_chain(*disk, file.start);
    const PictureFormat* format = chain_picture_format(measure);
    json += ",\"slot\":" + std::to_string(file.slot);
    json += std::string(",\"reads\":") + (measure.damage ? "false" : "true");
    json += ",\"format\":";
    if (format != nullptr) {
      append_string(json, format->key);
    } else {
      json += "null";
    }
    // Kept for the page until it reads "format".
    json += std::string(",\"koala\":") + (is_koala(format) ? "true}" : "false}");
  }
  return to_page(json + "]}");
}

// The size of a Koala picture as d64_koala_rgba draws it, 160 by 200 pixels,
// each pixel two screen pixels wide: width << 16 | height. Kept for the page
// until it takes each picture's size from d64_picture_formats.
std::uint32_t d64_koala_size() {
  const PictureFormat& koala = *picture_format_by_key("koala");
  return static_cast<std::uint32_t>(picture_width(koala) << 16U | PICTURE_HEIGHT);
}

// Draws the Koala picture whose file starts at the link into rgba, 160 by
// 200 pixels of four bytes; returns 0 when that file is not one. Kept for
// the page until it draws every format with d64_picture_rgba.
int d64_koala_rgba(const std::uint8_t* data, std::size_t size, int track, int sector,
                   std::uint8_t* rgba) {
  const Link start{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
  const std::optional<Picture> picture =
      decode_picture(read_file_chain(std::span(data, size), start).bytes);
  if (!picture || !is_koala(picture->format)) {
    return 0;
  }
  to_rgba(picture->pixels, rgba);
  return 1;
}

// The glyph of a name byte: its Unicode character, with the top bit set for
// reverse video.
std::uint32_t d64_glyph(int byte) {
  const Glyph glyph = petscii_glyph(static_cast<std::uint8_t>(byte));
  return static_cast<std::uint32_t>(glyph.code) | (glyph.reversed ? REVERSED_BIT : 0U);
}

// The picture formats, as JSON: {"screen_width":320,"screen_height":200,
// "formats":[{"key":"art-studio","name":"Art Studio","multicolour":false,
// "load_address":8192,"length":9009,"width":320,"height":200,
// "width_factor":1},...]}, in the order d64_picture_rgba numbers them from
// 1. "width" is the picture's own pixels across, each "width_factor"
// screen pixels wide; every picture fills the screen's width.
char* d64_picture_formats() {
  std::string json = "{\"screen_width\":" + std::to_string(SCREEN_WIDTH) +
                     ",\"screen_height\":" + std::to_string(PICTURE_HEIGHT) + ",\"formats\":[";
  bool first = true;
  for (const PictureFormat& format : PICTURE_FORMATS) {
    json += first ? "{\"key\":" : ",{\"key\":";
    first = false;
    append_string(json, format.key);
    json += ",\"name\":";
    append_string(json, format.name);
    json += std::string(",\"multicolour\":") +
            (format.mode == PictureMode::MULTICOLOUR ? "true" : "false");
    json += ",\"load_address\":" + std::to_string(format.load_address) +
            ",\"length\":" + std::to_string(format.length) +
            ",\"width\":" + std::to_string(picture_width(format)) +
            ",\"height\":" + std::to_string(PICTURE_HEIGHT) +
            ",\"width_factor\":" + std::to_string(width_factor(format)) + "}";
  }
  return to_page(json + "]}");
}

// Draws the picture whose file starts at the link into rgba, its format's
// width by height pixels of four bytes (rgba holds screen_width by
// screen_height of them, enough for any), and returns its format's number
// in d64_picture_formats from 1; 0, drawing nothing, when that file is no
// picture.
int d64_picture_rgba(const std::uint8_t* data, std::size_t size, int track, int sector,
                     std::uint8_t* rgba) {
  const Link start{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
  const std::optional<Picture> picture =
      decode_picture(read_file_chain(std::span(data, size), start).bytes);
  if (!picture) {
    return 0;
  }
  to_rgba(picture->pixels, rgba);
  return static_cast<int>(picture->format - PICTURE_FORMATS.data()) + 1;
}

// The bytes of the file in a slot of the directory chain (d64_list's
// "slot"), exactly those its chain holds, in memory from malloc that the
// page frees, their count in *length; nothing when the slot holds no entry
// in use or its chain does not read (d64_list's "reads"), or when there is
// no memory for them.
std::uint8_t* d64_file_bytes(const std::uint8_t* data, std::size_t size, std::size_t slot,
                             std::size_t* length) {
  *length = 0;
  const std::optional<FileContents> file = read_file_in_slot(std::span(data, size), slot);
  if (!file || file->damage) {
    return nullptr;
  }
  // An empty file is still a file: one spare byte, so that it is not taken
  // for none.
  const std::size_t room = std::max<std::size_t>(file->bytes.size(), 1);
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the page frees it with free
  auto* copy = static_cast<std::uint8_t*>(std::malloc(room));
  if (copy != nullptr) {
    std::copy(file->bytes.begin(), file->bytes.end(), copy);
    *length = file->bytes.size();
  }
  return copy;
}

}  // extern "C"
