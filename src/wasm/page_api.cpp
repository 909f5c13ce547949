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

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "conversion.hpp"
#include "directory_listing.hpp"
#include "disk_files.hpp"
#include "disk_image.hpp"
#include "file_chain.hpp"
#include "native_partition.hpp"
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

void append_bytes(std::string& json, std::span<const std::uint8_t> bytes) {
  json += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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

// The same over the whole screen, each of the picture's pixels drawn as
// many screen pixels wide as its format's are.
void to_screen_rgba(const Picture& picture, std::uint8_t* rgba) {
  to_rgba(screen_pixels(picture), rgba);
}

void append_link(std::string& json, Link link) {
  json += "{\"track\":" + std::to_string(link.track) +
          ",\"sector\":" + std::to_string(link.sector) + "}";
}

// A listing's fields: "disk_name", "disk_id", "blocks_free" and "files",
// each file with its blocks, name, type, type_text, start, its slot, whether
// its chain reads and its picture format, read on the partition's disk (none
// for a partition that has no files to read).
void append_listing(std::string& json, const DirectoryListing& listing, const Disk* disk) {
  const bool native = disk != nullptr && disk->geometry == &NATIVE_GEOMETRY;
  json += "\"disk_name\":";
  append_bytes(json, listing.disk_name);
  json += ",\"disk_id\":";
  append_bytes(json, listing.disk_id);
  json += ",\"blocks_free\":" + std::to_string(listing.blocks_free) + ",\"files\":[";
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ListedFile& file = listing.files[i];
    json += (i == 0 ? "{\"blocks\":" : ",{\"blocks\":") + std::to_string(file.blocks);
    json += ",\"name\":";
    append_bytes(json, file.name);
    json += ",\"type\":" + std::to_string(file.type) + ",\"type_text\":";
    append_string(json, file_type_text(file.type, native));
    json += ",\"start\":";
    append_link(json, file.start);
    // A file whose chain is damaged does not read, and is no picture; nor
    // does a subdirectory, whose entry leads to its header.
    const bool subdirectory = native && (file.type & 7U) == NATIVE_DIRECTORY_TYPE;
    const ChainMeasure measure = disk != nullptr && !subdirectory
                                     ? measure_chain(*disk, file.start)
                                     : ChainMeasure{.damage = file.start};
    const PictureFormat* format = chain_picture_format(measure);
    json += ",\"slot\":" + std::to_string(file.slot);
    json += std::string(",\"reads\":") + (measure.damage ? "false" : "true");
    json += ",\"format\":";
    if (format != nullptr) {
      append_string(json, format->key);
    } else {
      json += "null";
    }
    json += "}";
  }
  json += "]";
}

// The directories of a partition, each by its path (its names joined by
// '/', as bytes) with its listing.
void append_directories(std::string& json, const std::vector<ListedDirectory>& directories,
                        const Disk* disk) {
  json += "\"directories\":[";
  for (std::size_t i = 0; i < directories.size(); ++i) {
    json += i == 0 ? "{\"path\":" : ",{\"path\":";
    append_bytes(json, path_text(directories[i].path));
    json += ",";
    append_listing(json, directories[i].listing, disk);
    json += "}";
  }
  json += "]";
}

// A DNP: its root's listing as any disk's, with every directory after it.
std::string native_listing_json(std::span<const std::uint8_t> image) {
  const NativeListing listing = list_native_partition(image);
  const Disk disk = native_disk(image);
  std::string json;
  if (listing.damage) {
    json = "{\"ok\":false,\"damage\":";
    append_link(json, *listing.damage);
    return json + "}";
  }
  json = "{\"ok\":true,";
  append_listing(json, listing.directories.front().listing, &disk);
  json += ",";
  append_directories(json, listing.directories, &disk);
  return json + "}";
}

// A D1M, D2M or D4M: the first partition's first directory as the disk's
// listing, then every partition with its number, name, type, blocks free
// and directories; or the table's damage as file_damage, or a partition's
// damaged link with its number.
std::string cmd_listing_json(std::span<const std::uint8_t> image) {
  const PartitionListing listing = list_cmd_disk(image);
  std::string json;
  if (!listing.table_damage.empty()) {
    json = "{\"ok\":false,\"file_damage\":";
    append_string(json, listing.table_damage);
    return json + "}";
  }
  if (listing.damage) {
    json = "{\"ok\":false,\"damage\":";
    append_link(json, *listing.damage);
    return json + ",\"partition\":" + std::to_string(listing.damaged_partition.value_or(0)) + "}";
  }
  // Each partition's files are read on its own disk.
  std::vector<std::optional<Disk>> disks;
  for (const ListedPartition& partition : listing.partitions) {
    disks.push_back(cmd_partition_disk(image, partition.type, partition.start, partition.size));
  }
  json = "{\"ok\":true,";
  const auto first = std::find_if(listing.partitions.begin(), listing.partitions.end(),
                                  [](const ListedPartition& p) { return !p.directories.empty(); });
  if (first != listing.partitions.end()) {
    const auto& disk = disks[static_cast<std::size_t>(first - listing.partitions.begin())];
    append_listing(json, first->directories.front().listing, disk ? &*disk : nullptr);
  } else {
    append_listing(json, DirectoryListing{}, nullptr);
  }
  json += ",\"partitions\":[";
  for (std::size_t i = 0; i < listing.partitions.size(); ++i) {
    const ListedPartition& partition = listing.partitions[i];
    json += (i == 0 ? "{\"number\":" : ",{\"number\":") + std::to_string(partition.number);
    json += ",\"name\":";
    append_bytes(json, partition.name);
    json += ",\"type\":" + std::to_string(partition.type) +
            ",\"blocks_free\":" + std::to_string(partition.blocks_free) + ",";
    append_directories(json, partition.directories, disks[i] ? &*disks[i] : nullptr);
    json += "}";
  }
  return json + "]}";
}

}  // namespace

extern "C" {

// Converts the image in place as the program does for a source of that
// name, and returns as JSON what the pass did: {"ok":true,"entries":N,
// "names":N,"changes":[[offset,byte],...]}, "names" the names it changed and
// "changes" the file bytes (on a G64 or G71 one name changes several), or
// {"ok":false,"message":"ERROR: ..."} with the program's refusal. With them
// "pictures":[{"partition":P,"directory":D,"path":[...],"slot":N,"name":[...],
// "start":{"track":T,"sector":S},"type":T,"format":"koala"},...], the pictures of
// every format in every partition and directory of the converted image
// (disk_files.hpp), their names as the conversion left them, the path's
// bytes the directory's names joined by '/'.
char* d64_convert_changes(std::uint8_t* data, std::size_t size, int direction, const char* name) {
  const std::span<std::uint8_t> image(data, size);
  const Conversion conversion = convert_image(image, name, direction_from_page(direction));
  std::string json;
  if (!conversion.refusal.empty()) {
    json = "{\"ok\":false,\"message\":";
    append_string(json, conversion.refusal);
    return to_page(json + "}");
  }
  const DirectoryPass& pass = conversion.pass;
  json = "{\"ok\":true,\"entries\":" + std::to_string(pass.entries_in_use) +
         ",\"names\":" + std::to_string(pass.names) + ",\"changes\":[";
  for (std::size_t i = 0; i < pass.changes.size(); ++i) {
    json += (i == 0 ? "[" : ",[") + std::to_string(pass.changes[i].offset) + "," +
            std::to_string(pass.changes[i].byte) + "]";
  }
  json += "],\"pictures\":[";
  // A disk of sectors' pictures are found in the directory sectors the
  // pass left; a native partition's and a CMD disk's are read again from
  // the bytes it left.
  const std::vector<PlacedPicture> pictures =
      conversion.disk ? list_placed_pictures(std::vector<PlacedPartition>{
                            {0, *conversion.disk, false, {{0, {}, pass.directory}}}})
                      : list_placed_pictures(image);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const PlacedPicture& picture = pictures[i];
    json += (i == 0 ? "{\"partition\":" : ",{\"partition\":") + std::to_string(picture.partition);
    json += ",\"directory\":" + std::to_string(picture.directory) + ",\"path\":";
    append_bytes(json, picture.path);
    json += ",\"slot\":" + std::to_string(picture.entry.slot) + ",\"name\":";
    append_bytes(json, picture.entry.name);
    json += ",\"start\":";
    append_link(json, picture.entry.start);
    json += ",\"type\":" + std::to_string(picture.entry.type) + ",\"format\":";
    append_string(json, picture.entry.format->key);
    json += "}";
  }
  return to_page(json + "]}");
}

// The kinds of file the page names, as JSON:
// {"identify_length":N,"kinds":[{"name":"D64","converted":true,
// "extensions":["d64"],"sizes":[174848,...]},...]}. "converted" is true for
// the disk images the program converts; "sizes" lists the lengths that make
// a file that kind, after the signatures of the disk files; a kind told by
// its header at lengths of its own (a DNP) has none, and "rule" says in
// words what tells it. "identify_length" is how many first bytes every rule
// reads.
char* d64_source_kinds() {
  std::string json = "{\"identify_length\":" + std::to_string(IDENTIFY_LENGTH) + ",\"kinds\":[";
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
    if (!row.header_rule.empty()) {
      json += ",\"rule\":";
      append_string(json, row.header_rule);
    }
    json += "}";
  }
  return to_page(json + "]}");
}

// What a file of size bytes is, from its first head_size bytes, by its usual
// name ("D64", "zip", ...; "" for a file too short for any image), and in
// *standard whether it is a disk image of its format whatever its name (see
// is_standard). The first IDENTIFY_LENGTH bytes (d64_identify_length) tell
// every kind; a rule whose bytes are not all given does not claim the file.
const char* d64_identify(const std::uint8_t* head, std::size_t head_size, std::size_t size,
                         int* standard) {
  const SourceKind kind = identify_source(std::span(head, head_size), size);
  // A caller that asks for the name alone gives no place for the answer.
  if (standard != nullptr) {
    *standard = is_standard(kind, size) ? 1 : 0;
  }
  // The names are constants with their own terminating zero.
  return kind_name(kind).data();
}

// How many first bytes every rule reads.
std::size_t d64_identify_length() { return IDENTIFY_LENGTH; }

// The directory listing as JSON: names and ids as arrays of their bytes;
// or the link at which the directory chain breaks, {"ok":false,"damage":
// {"track":T,"sector":S}}, or for a G64 or G71 whose tables cannot be read
// what is wrong with it, {"ok":false,"file_damage":"..."}.
char* d64_list(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  const SourceKind kind = identify_source(image);
  const Layout layout = source_kind_info(kind).layout;
  if (layout == Layout::NATIVE_PARTITION || layout == Layout::CMD_PARTITIONS) {
    return to_page(layout == Layout::NATIVE_PARTITION ? native_listing_json(image)
                                                      : cmd_listing_json(image));
  }
  const OpenedDisk opened = open_disk(image, kind);
  std::string json;
  if (!opened.disk) {
    json = "{\"ok\":false,\"file_damage\":";
    append_string(json, opened.damage);
    return to_page(json + "}");
  }
  const Disk& disk = *opened.disk;
  const ListingResult result = list_directory(disk);
  if (!result.listing) {
    json = "{\"ok\":false,\"damage\":";
    append_link(json, *result.damage);
    return to_page(json + "}");
  }
  json = "{\"ok\":true,";
  append_listing(json, *result.listing, &disk);
  return to_page(json + "}");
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

// Draws the picture whose file starts at the link in the partition (0 but on
// a D1M, D2M or D4M, and there counted in its own tracks) into rgba, the
// screen's 320 by 200 pixels of four bytes, a multicolour picture's pixels
// each drawn two wide; returns its format's number in d64_picture_formats
// from 1, or 0, drawing nothing, when that file is no picture.
int d64_picture_rgba(const std::uint8_t* data, std::size_t size, int partition, int track,
                     int sector, std::uint8_t* rgba) {
  const std::optional<Disk> disk =
      partition < 0 ? std::nullopt : open_partition(std::span(data, size), std::size_t(partition));
  if (!disk) {
    return 0;
  }
  const Link start{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
  const std::optional<Picture> picture = decode_picture(read_file_chain(*disk, start).bytes);
  if (!picture) {
    return 0;
  }
  to_screen_rgba(*picture, rgba);
  return static_cast<int>(picture->format - PICTURE_FORMATS.data()) + 1;
}

// The bytes of the file in a slot of a directory of a partition (d64_list's
// "slot", d64_convert_changes' "partition" and "directory"), exactly those
// its chain holds, in memory from malloc that the page frees, their count in
// *length; nothing when the slot holds no entry in use or its chain does not
// read (d64_list's "reads"), or when there is no memory for them.
std::uint8_t* d64_file_bytes(const std::uint8_t* data, std::size_t size, std::size_t partition,
                             std::size_t directory, std::size_t slot, std::size_t* length) {
  *length = 0;
  const std::optional<FileContents> file =
      read_placed_file(std::span(data, size), partition, directory, slot);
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
