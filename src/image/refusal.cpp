// SPDX-License-Identifier: MIT
#include "refusal.hpp"

namespace d64marker {

// Builds the one-line error texts for a refused source, with the kind's name and reason looked up
// in the source kind table.
std::string too_short_message(std::string_view source) {
  return "ERROR: File '" + std::string(source) + "' is too short for a D64 image.\n";
}

std::string damaged_message(std::string_view source, Link link) {
  return "ERROR: Directory of '" + std::string(source) + "' is damaged at track " +
         std::to_string(link.track) + ", sector " + std::to_string(link.sector) + ".\n";
}

std::string damaged_file_message(std::string_view source, SourceKind kind, std::string_view what) {
  return "ERROR: File '" + std::string(source) + "' is a damaged " + std::string(kind_name(kind)) +
         " image: " + std::string(what) + ".\n";
}

std::string refusal_message(std::string_view source, SourceKind kind) {
  const std::string_view what = source_kind_info(kind).refusal;
  // Rows of kinds that convert have an empty refusal, as has the too-short row, so passing a kind
  // that converts also gives the too-short text.
  if (what.empty()) {
    return too_short_message(source);
  }
  return "ERROR: File '" + std::string(source) + "' " + std::string(what) + ".\n";
}

std::string_view kind_name(SourceKind kind) { return source_kind_info(kind).name; }

}  // namespace d64marker
