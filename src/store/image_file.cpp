// SPDX-License-Identifier: MIT
#include "image_file.hpp"

#include <cstddef>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "file_system.hpp"

namespace d64marker {
namespace {

namespace fs = std::filesystem;
namespace files = file_system;

// How many symbolic links a destination may pass through before the chain
// is taken as a loop; the limit Linux itself applies.
constexpr int MAX_LINK_HOPS = 40;
// How many random names are tried for the temporary file before the folder
// is taken to refuse it: a clash needs another file of the same ten letters.
constexpr int MAX_TEMPORARY_NAMES = 100;
constexpr std::size_t RANDOM_NAME_LENGTH = 10;

// The whole of an open file from its start; nothing when it cannot be
// measured, held in memory or read completely.
std::optional<std::vector<std::uint8_t>> read_whole(files::File file) {
  const std::optional<std::uint64_t> length = files::length_of(file);
  if (!length || *length > std::vector<std::uint8_t>().max_size()) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes.emplace(static_cast<std::size_t>(*length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!files::read_exactly(file, *bytes)) {
    return std::nullopt;
  }
  return bytes;
}

// The file a destination names once its symbolic links are followed, each
// relative target taken from the folder of its own link. A dangling link
// names the file the store creates. Nothing when a link cannot be read or
// the chain does not end.
std::optional<fs::path> resolve_links(fs::path path) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    const files::LinkTarget link = files::read_link(path);
    if (link.error) {
      return std::nullopt;
    }
    if (!link.target) {
      return path;
    }
    path = link.target->is_absolute() ? *link.target : path.parent_path() / *link.target;
  }
  return std::nullopt;
}

// Ten random letters and digits, in lower case for the file systems that
// ignore case.
std::string random_name() {
  constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuv";
  std::uint64_t bits = files::random_bits();
  std::string name;
  for (std::size_t i = 0; i < RANDOM_NAME_LENGTH; ++i) {
    name += DIGITS[bits % DIGITS.size()];
    bits /= DIGITS.size();
  }
  return name;
}

// Creates a new file beside the destination, under a random name that no
// file there has: "<destination>.<random>.tmp", or "d64marker-<random>.tmp"
// when the destination's name leaves no room for more. The name is filled
// in place, because an interrupt reads it from there until it is renamed or
// removed.
files::Opened create_temporary_beside(const fs::path& destination, fs::path& temporary) {
  bool short_name = false;
  files::Opened file;
  for (int attempt = 0; attempt < MAX_TEMPORARY_NAMES; ++attempt) {
    const std::string random = random_name();
    if (short_name) {
      temporary = destination.parent_path() / ("d64marker-" + random + ".tmp");
    } else {
      temporary = destination;
      temporary += "." + random + ".tmp";
    }
    file = files::create_temporary(temporary);
    if (file.error == std::errc::filename_too_long && !short_name) {
      short_name = true;
    } else if (file.error != std::errc::file_exists) {
      break;
    }
  }
  return file;
}

// Writes into a device, FIFO, socket or terminal, which cannot be replaced.
int write_stream(std::span<const std::uint8_t> image, const fs::path& path) {
  files::ignore_file_size_signal();
  const files::Opened file = files::open_to_write(path);
  if (file.error) {
    return 1;
  }
  std::error_code error = files::write_all(file.file, image);
  if (!error) {
    error = files::flush_to_disk(file.file);
  }
  const std::error_code closed = files::close_file(file.file);
  return error || closed ? 1 : 0;
}

// Writes through the output stream's own open file, which stays open for
// the process: a pipe gets a stream, and a file opened to append is
// appended to.
int write_output(std::span<const std::uint8_t> image, files::File file, files::FileKind kind) {
  files::ignore_file_size_signal();
  std::error_code error = files::write_all(file, image);
  // A pipe or terminal holds nothing to flush.
  if (!error && kind == files::FileKind::REGULAR) {
    error = files::flush_to_disk(file);
  }
  return error ? 1 : 0;
}

// The steps of write_in_place, with the interrupts held.
int overwrite_whole(std::span<const std::uint8_t> image, const fs::path& path) {
  const files::Opened file = files::open_to_update(path);
  if (file.error) {
    return 1;
  }
  const std::optional<std::vector<std::uint8_t>> old = read_whole(file.file);
  std::error_code error =
      old ? files::overwrite(file.file, image) : std::make_error_code(std::errc::io_error);
  if (!error) {
    error = files::flush_to_disk(file.file);
  }
  if (error && old) {
    static_cast<void>(files::overwrite(file.file, *old));
    static_cast<void>(files::flush_to_disk(file.file));
  }
  // Once flushed, the bytes are on the disk: closing cannot lose them.
  static_cast<void>(files::close_file(file.file));
  return error ? 1 : 0;
}

// Writes an existing file in place, for a folder that lets the user write
// the file but not replace it. The old bytes are read first and written
// back if any step fails, and an interrupt waits until the file is whole
// again, so that the file ends converted or as it was.
int write_in_place(std::span<const std::uint8_t> image, const fs::path& path) {
  const files::HeldInterrupts held = files::hold_interrupts();
  const int status = overwrite_whole(image, path);
  files::release_interrupts(held);
  return status;
}

}  // namespace

bool source_exists(const std::string& path) {
  const files::Opened file = files::open_to_read(files::to_path(path));
  if (file.error) {
    return false;
  }
  static_cast<void>(files::close_file(file.file));  // read only: nothing to lose
  return true;
}

std::optional<std::vector<std::uint8_t>> load_image(const std::string& path) {
  const files::Opened file = files::open_to_read(files::to_path(path));
  if (file.error) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> image = read_whole(file.file);
  static_cast<void>(files::close_file(file.file));  // read only: nothing to lose
  return image;
}

Destination look_at_destination(const std::string& path, std::FILE* output) {
  Destination destination{path, files::status_of(files::to_path(path)), std::nullopt};
  // A missing file cannot be the output, whose file is open.
  if (output != nullptr && destination.status.kind != files::FileKind::MISSING) {
    const files::File file = files::file_of(output);
    if (files::is_same_file(destination.status, files::status_of(file))) {
      destination.output = file;
    }
  }
  return destination;
}

bool write_to_same_file(std::FILE* a, std::FILE* b) {
  return files::is_same_file(files::status_of(files::file_of(a)),
                             files::status_of(files::file_of(b)));
}

int store_image(std::span<const std::uint8_t> image, const std::string& path) {
  return store_image(image, look_at_destination(path, nullptr));
}

int store_image(std::span<const std::uint8_t> image, const Destination& looked_at) {
  if (looked_at.output) {
    return write_output(image, *looked_at.output, looked_at.status.kind);
  }
  const fs::path given = files::to_path(looked_at.path);
  const files::FileStatus& status = looked_at.status;
  if (status.error) {
    return 1;
  }
  // A device, FIFO, socket or terminal cannot be replaced by a rename. It is
  // written through the path as given: /dev/stderr and /dev/fd/N are links
  // to a pipe or terminal, not to a file name.
  if (status.kind == files::FileKind::OTHER) {
    return write_stream(image, given);
  }
  const std::optional<fs::path> destination =
      looked_at.status.is_link ? resolve_links(given) : std::optional<fs::path>(given);
  if (!destination) {
    return 1;
  }
  const bool replacing = status.kind == files::FileKind::REGULAR;
  // A rename replaces a file whenever its folder is writable, even a file
  // the user may not write: the file's own answer is asked.
  if (replacing && !files::may_write(*destination)) {
    return 1;
  }

  // The new image goes to a temporary file beside the destination, which
  // replaces it only once every byte is on the disk: a full disk, a power
  // cut or any other failure leaves the old file, which may be the source
  // itself, as it was. Only a folder that refuses new files lets an existing
  // file be written in place instead.
  fs::path temporary;
  const files::Opened file = create_temporary_beside(*destination, temporary);
  if (file.error) {
    return replacing && files::is_refusal(file.error) ? write_in_place(image, *destination) : 1;
  }
  std::error_code error =
      replacing ? files::copy_owner_and_mode(file.file, status) : std::error_code{};
  if (!error) {
    error = files::write_all(file.file, image);
  }
  if (!error) {
    error = files::flush_to_disk(file.file);
  }
  const std::error_code closed = files::close_file(file.file);
  if (error || closed) {
    files::remove_temporary(temporary);
    return 1;
  }
  if (const std::error_code refused = files::rename_temporary(temporary, *destination)) {
    files::remove_temporary(temporary);
    // A sticky folder (such as /tmp) lets a user write a file of another
    // user's, but not replace it.
    return replacing && files::is_refusal(refused) ? write_in_place(image, *destination) : 1;
  }
  files::sync_folder(destination->parent_path());
  return 0;
}

}  // namespace d64marker
