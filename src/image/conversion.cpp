// SPDX-License-Identifier: MIT
#include "conversion.hpp"

#include "refusal.hpp"

namespace d64marker {

Conversion convert_image(std::span<std::uint8_t> image, std::string_view source,
                         Direction direction) {
  Conversion conversion{identify_source(image), std::nullopt, {}, ""};
  const SourceKindInfo& row = source_kind_info(conversion.kind);
  if (!row.converts) {
    conversion.refusal = refusal_message(source, conversion.kind);
    return conversion;
  }
  switch (row.layout) {
    case Layout::SECTORS:
    case Layout::X64:
    case Layout::GCR: {
      const OpenedDisk opened = open_disk(image, conversion.kind);
      if (!opened.disk) {
        conversion.refusal = damaged_file_message(source, conversion.kind, opened.damage);
        return conversion;
      }
      conversion.disk = opened.disk;
      conversion.pass = update_directory(image, *conversion.disk, direction);
      if (conversion.pass.damage) {
        conversion.refusal = damaged_message(source, *conversion.pass.damage);
      }
      return conversion;
    }
    // A CMD disk's partitions and a native partition's directories are
    // walked by passes of their own; until a row converts them, the table
    // refuses them above.
    case Layout::CMD_PARTITIONS:
    case Layout::NATIVE_PARTITION:
    case Layout::NONE:
      break;
  }
  conversion.refusal = refusal_message(source, conversion.kind);
  return conversion;
}

}  // namespace d64marker
