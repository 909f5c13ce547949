#include "disk_image.hpp"

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace d64marker {
namespace {

namespace fs = std::filesystem;

// The header sector, track 18 sector 0, starts with the link to the first
// directory sector; the rest of it (disk name, allocation map) is not ours.
constexpr Link HEADER_SECTOR{18, 0};

constexpr std::size_t ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;
// Entry byte 2 is the file type, 0 for an empty slot; bytes 5 to 20 are the
// name, padded with 0xA0, and byte 5 is the marker this tool toggles.
constexpr std::size_t ENTRY_FILE_TYPE = 2;
constexpr std::size_t ENTRY_MARKER = 5;

// How many symbolic links a destination may pass through before the chain
// is taken as a loop; the limit Linux itself applies.
constexpr int MAX_LINK_HOPS = 40;
// How many temporary names are tried beside a destination.
constexpr int MAX_TEMPORARY_NAMES = 100;

// The offset of the sector a link names, or nothing when the link names a
// track outside the table or a sector whose bytes are not all in the image.
std::optional<std::size_t> offset_inside(std::span<const std::uint8_t> image, Link link) {
  if (link.track < 1 || link.track > TRACK_COUNT) {
    return std::nullopt;
  }
  const auto offset = static_cast<std::size_t>(sector_offset(link.track, link.sector));
  if (image.size() < SECTOR_SIZE || offset > image.size() - SECTOR_SIZE) {
    return std::nullopt;
  }
  return offset;
}

// File names arrive as the program's arguments. On Windows they are UTF-8
// (the program's manifest makes UTF-8 its code page) and are opened through
// the wide-character calls, so that any name the file system holds works.
fs::path to_path(const std::string& name) {
#ifdef _WIN32
  return fs::path(std::u8string(name.begin(), name.end()));
#else
  return fs::path(name);
#endif
}

// fopen, given the path in the system's own form.
std::FILE* open_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
  const std::string narrow(mode);
  return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// Opens a file for writing only if it does not exist yet. msvcrt.dll, the C
// runtime MinGW programs use, is older than fopen's "x" mode, so Windows
// takes the exclusive create of the low-level open.
std::FILE* create_new_file(const fs::path& path) {
#ifdef _WIN32
  const int descriptor =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    _close(descriptor);
  }
  return file;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

// Follows symbolic links to the file they name, so that a store writes
// through a link and leaves the link itself in place. A dangling link names
// the file the store creates.
fs::path resolve_links(fs::path path) {
  std::error_code error;
  for (int hop = 0; hop < MAX_LINK_HOPS && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) {
      break;
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Writes all bytes, then flushes and closes; true only when every step
// succeeded. The stream is closed in any case.
bool write_and_close(std::FILE* file, std::span<const std::uint8_t> image) {
  bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  written = std::fflush(file) == 0 && written;
  return std::fclose(file) == 0 && written;
}

int write_directly(std::span<const std::uint8_t> image, const fs::path& path) {
  std::FILE* file = open_file(path, "wb");
  if (file == nullptr) {
    return 1;
  }
  return write_and_close(file, image) ? 0 : 1;
}

// Creates a new file beside the destination, never one that exists already,
// with the permissions a plain create gives. Nothing when none can be made.
std::FILE* create_temporary(const fs::path& destination, fs::path& temporary) {
  for (int n = 0; n < MAX_TEMPORARY_NAMES; ++n) {
    temporary = destination;
    temporary += '.';
    temporary += std::to_string(n);
    temporary += ".tmp";
    if (std::FILE* file = create_new_file(temporary)) {
      return file;
    }
  }
  return nullptr;
}

// A rename replaces a file whenever its folder is writable, even a file the
// user may not write; opening it for appending asks the file itself, and
// neither creates nor changes it.
bool may_write(const fs::path& path) {
#ifdef _WIN32
  // The read-only attribute is the file's own answer on Windows, and is
  // asked first: an emulator running with full rights may open the file
  // anyway.
  std::error_code error;
  if ((fs::status(path, error).permissions() & fs::perms::owner_write) == fs::perms::none) {
    return false;
  }
#endif
  std::FILE* file = open_file(path, "ab");
  if (file == nullptr) {
    return false;
  }
  // Nothing was written through it, so closing it cannot fail in a way that
  // matters.
  static_cast<void>(std::fclose(file));
  return true;
}

}  // namespace

std::int32_t sector_offset(std::uint8_t track, std::uint8_t sector) {
  return TRACK_OFFSETS[track - 1U] + static_cast<std::int32_t>(SECTOR_SIZE) * sector;
}

bool source_exists(const std::string& path) {
  std::FILE* file = open_file(to_path(path), "r");
  if (file == nullptr) {
    return false;
  }
  // Nothing was written through it, so closing it cannot fail in a way that
  // matters.
  static_cast<void>(std::fclose(file));
  return true;
}

std::optional<std::vector<std::uint8_t>> load_image(const std::string& path) {
  // A folder opens for reading on some systems and reports a length no
  // memory holds.
  std::error_code error;
  const fs::path source = to_path(path);
  if (fs::is_directory(source, error)) {
    return std::nullopt;
  }
  std::FILE* file = open_file(source, "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> image;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    length = std::ftell(file);
  }
  if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    try {
      image.emplace(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      // Left empty: the source is refused as unreadable.
    }
    if (image && std::fread(image->data(), 1, image->size(), file) != image->size()) {
      image.reset();
    }
  }
  static_cast<void>(std::fclose(file));  // read only: nothing to lose
  return image;
}

int store_image(std::span<const std::uint8_t> image, const std::string& path) {
  const fs::path destination = resolve_links(to_path(path));
  std::error_code error;
  const fs::file_status status = fs::status(destination, error);
  const bool is_new = status.type() == fs::file_type::not_found;

  // Devices and FIFOs cannot be replaced by a rename, and a destination
  // whose status cannot be read is left to the plain open to judge.
  if (!is_new && !fs::is_regular_file(status)) {
    return write_directly(image, destination);
  }
  if (!is_new && !may_write(destination)) {
    return 1;
  }

  // The new contents go to a temporary file beside the destination, which
  // replaces it only once complete: a full disk or any other failure leaves
  // the old file, which may be the source itself, as it was.
  fs::path temporary;
  std::FILE* file = create_temporary(destination, temporary);
  if (file == nullptr) {
    return write_directly(image, destination);
  }
  bool stored = write_and_close(file, image);
  if (stored && !is_new) {
    fs::permissions(temporary, status.permissions(), error);
    stored = !error;
  }
  if (stored) {
    fs::rename(temporary, destination, error);
    stored = !error;
  }
  if (!stored) {
    fs::remove(temporary, error);
    return 1;
  }
  return 0;
}

void update_entry(std::span<std::uint8_t, ENTRY_SIZE> entry, bool to_koala, bool to_std) {
  std::uint8_t& marker = entry[ENTRY_MARKER];
  if (marker == STD_MARKER && to_koala) {
    marker = KOALA_MARKER;
  } else if (marker == KOALA_MARKER && to_std) {
    marker = STD_MARKER;
  }
}

std::optional<Link> update_directory(std::span<std::uint8_t> image, bool to_koala, bool to_std,
                                     std::FILE* out) {
  const std::optional<std::size_t> header = offset_inside(image, HEADER_SECTOR);
  if (!header) {
    return HEADER_SECTOR;
  }

  // The whole chain is checked before the first byte changes, so a damaged
  // image is refused untouched. The header sector counts as visited: a link
  // back to it would start the chain again.
  std::vector<std::size_t> visited{*header};
  for (std::size_t current = *header; image[current] != 0;) {
    // Bytes 0 and 1 of a directory sector link to the next one; a link
    // track of 0 ends the chain.
    const Link next{image[current], image[current + 1]};
    const std::optional<std::size_t> offset = offset_inside(image, next);
    if (!offset || std::ranges::find(visited, *offset) != visited.end()) {
      return next;
    }
    visited.push_back(*offset);
    current = *offset;
  }

  std::fputs("Updating: ", out);
  for (std::size_t i = 1; i < visited.size(); ++i) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::span<std::uint8_t, ENTRY_SIZE> entry =
          image.subspan(visited[i] + slot * ENTRY_SIZE).first<ENTRY_SIZE>();
      if (entry[ENTRY_FILE_TYPE] != 0) {
        std::fputc('.', out);
        update_entry(entry, to_koala, to_std);
      }
    }
  }
  return std::nullopt;
}

}  // namespace d64marker
