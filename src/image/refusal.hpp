// SPDX-License-Identifier: MIT
// The texts that refuse a source once it is loaded, the same for the
// program and the web page: a file too short for any disk image, a file of
// a kind the program does not convert, and a directory chain broken at a
// link.
#pragma once

#include <string>
#include <string_view>

#include "geometry.hpp"
#include "source_kind.hpp"

namespace d64marker {

// Each text starts with "ERROR: ", names the source and ends with a line end.
std::string too_short_message(std::string_view source);
std::string damaged_message(std::string_view source, Link link);
// A G64 or G71 whose tables cannot be read: "ERROR: File 'NAME' is a
// damaged G64 image: WHAT."
std::string damaged_file_message(std::string_view source, SourceKind kind, std::string_view what);

// What the file is and what to do with it, for a source that identify_source
// finds to be of a kind the program does not convert (the table's refusal);
// for one too short, too_short_message.
std::string refusal_message(std::string_view source, SourceKind kind);

// The usual name of the kind: "D64", "zip", "G64" and so on; "" for a file
// too short for any image.
std::string_view kind_name(SourceKind kind);

}  // namespace d64marker
