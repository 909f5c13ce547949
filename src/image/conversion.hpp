// SPDX-License-Identifier: MIT
// The conversion of one source file held in memory, the same for the
// program and the web page: the file identified once, refused when its kind
// does not convert, its directories passed by the layout of its kind, and a
// damaged disk refused with its message. Loading and storing the file are
// the caller's. Nothing here touches a file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "disk_image.hpp"
#include "sectors.hpp"
#include "source_kind.hpp"

namespace d64marker {

// What became of the file: its kind; the disk it was opened as, through
// which what the pass left can be read again (none for a DNP, D1M, D2M or
// D4M, whose directories lie in partitions and subdirectories of their
// own); the pass; and for a file that is refused, the refusal with its
// "ERROR: " and line end, nothing changed.
struct Conversion {
  SourceKind kind;
  std::optional<Disk> disk;
  DirectoryPass pass;
  std::string refusal;
};

// Converts the image in place in the direction, naming it as source in a
// refusal.
Conversion convert_image(std::span<std::uint8_t> image, std::string_view source,
                         Direction direction);

}  // namespace d64marker
