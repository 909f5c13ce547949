// SPDX-License-Identifier: MIT
// The image file: whether a source opens, loading it whole, and storing an
// image so that no failure, interrupt or power cut loses the file it
// replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace d64marker {

// Whether the path opens for reading; nothing is read.
bool source_exists(const std::string& path);

// The whole file, byte for byte; nothing when it cannot be opened, measured,
// held in memory or read completely.
std::optional<std::vector<std::uint8_t>> load_image(const std::string& path);

// Writes the bytes to the path and returns 0, or 1 when they could not all be
// written. A regular file is replaced only once the new contents are on the
// disk, and an interrupt removes the unfinished file, so a failed store leaves
// an existing file as it was. Devices and FIFOs are written directly.
int store_image(std::span<const std::uint8_t> image, const std::string& path);

}  // namespace d64marker
