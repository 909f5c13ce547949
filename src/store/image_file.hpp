// SPDX-License-Identifier: MIT
// The image file: whether a source opens, loading it whole, and storing an
// image so that no failure, interrupt or power cut loses the file it
// replaces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_system.hpp"

namespace d64marker {

// Whether the path opens for reading; nothing is read.
bool source_exists(const std::string& path);

// The whole file, byte for byte; nothing when it cannot be opened, measured,
// held in memory or read completely.
std::optional<std::vector<std::uint8_t>> load_image(const std::string& path);

// A destination as the store found it when the run looked at it, before
// anything was printed.
struct Destination {
  std::string path;
  file_system::FileStatus status;
  // Set when the destination is the very file the output stream writes to,
  // as /dev/stdout is standard output: the image is then written through
  // the stream's open file.
  std::optional<file_system::File> output;
};

// Looks at the destination, and whether it is the file that the output
// stream writes to; a null output is no stream at all.
Destination look_at_destination(const std::string& path, std::FILE* output);

// Whether two streams write to the same file, as a shell's 2>&1 makes them.
bool write_to_same_file(std::FILE* a, std::FILE* b);

// Writes the bytes to the destination and returns 0, or 1 when they could not
// all be written. A regular file is replaced only once the new contents are
// on the disk, and an interrupt removes the unfinished file, so a failed
// store leaves an existing file as it was. Devices and FIFOs are written
// directly, and the output stream through its own open file, at its
// position: appended where it was opened to append, and never replaced.
int store_image(std::span<const std::uint8_t> image, const Destination& looked_at);

// The same, for a destination that is looked at now and is no stream's.
int store_image(std::span<const std::uint8_t> image, const std::string& path);

}  // namespace d64marker
