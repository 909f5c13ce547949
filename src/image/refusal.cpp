// SPDX-License-Identifier: MIT
#include "refusal.hpp"

namespace d64marker {

std::string too_short_message(std::string_view source) {
  return "ERROR: File '" + std::string(source) + "' is too short for a D64 image.\n";
}

std::string damaged_message(std::string_view source, Link link) {
  return "ERROR: Directory of '" + std::string(source) + "' is damaged at track " +
         std::to_string(link.track) + ", sector " + std::to_string(link.sector) + ".\n";
}

std::string refusal_message(std::string_view source, SourceKind kind) {
  std::string_view what;
  switch (kind) {
    case SourceKind::D64:
    case SourceKind::D71:
    case SourceKind::D81:
    case SourceKind::TOO_SHORT:
      return too_short_message(source);
    case SourceKind::D80:
      what =
          "has the size of a D80 image (8050 drive), which this tool does not convert: it converts "
          "D64, D71 and D81 images";
      break;
    case SourceKind::D82:
      what =
          "has the size of a D82 image (8250 drive), which this tool does not convert: it converts "
          "D64, D71 and D81 images";
      break;
    case SourceKind::G64:
      what = "is a G64 image (GCR data), not a sector image: convert it to a D64 first";
      break;
    case SourceKind::G71:
      what =
          "is a G71 image (GCR data of a 1571, the G64 format), not a sector image: convert "
          "it to a D71 first";
      break;
    case SourceKind::ZIP:
      what = "is a zip archive, not a disk image: unpack it first";
      break;
    case SourceKind::GZIP:
      what = "is a gzip file, not a disk image: unpack it first";
      break;
    case SourceKind::T64:
      what = "is a T64 tape image, not a disk image: copy its files to a D64 first";
      break;
    case SourceKind::PC64:
      what =
          "is a P00 file (a single C64 file, like S00, U00 and R00), not a disk image: copy "
          "it to a D64 first";
      break;
  }
  return "ERROR: File '" + std::string(source) + "' " + std::string(what) + ".\n";
}

std::string_view kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::D64:
      return "D64";
    case SourceKind::D71:
      return "D71";
    case SourceKind::D81:
      return "D81";
    case SourceKind::TOO_SHORT:
      return "";
    case SourceKind::D80:
      return "D80";
    case SourceKind::D82:
      return "D82";
    case SourceKind::G64:
      return "G64";
    case SourceKind::G71:
      return "G71";
    case SourceKind::ZIP:
      return "zip";
    case SourceKind::GZIP:
      return "gzip";
    case SourceKind::T64:
      return "T64";
    case SourceKind::PC64:
      return "P00";
  }
  return "";
}

}  // namespace d64marker
