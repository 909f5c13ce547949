// SPDX-License-Identifier: MIT
#include "conversion.hpp"

#include <utility>

#include "cmd_partitions.hpp"
#include "native_partition.hpp"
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
    // A native partition alone is refused, when damaged, as any other
    // disk's directory is; a CMD disk names its table's damage, or the
    // partition whose directory is damaged.
    case Layout::NATIVE_PARTITION: {
      NativePass native = update_native_partition(image, direction);
      conversion.pass.entries_in_use = native.entries_in_use;
      conversion.pass.names = native.names;
      conversion.pass.changes = std::move(native.changes);
      conversion.pass.damage = native.damage;
      if (native.damage) {
        conversion.refusal = damaged_message(source, *native.damage);
      }
      return conversion;
    }
    case Layout::CMD_PARTITIONS: {
      CmdPass cmd = update_cmd_disk(image, direction);
      conversion.refusal = cmd_damage_message(source, row.name, cmd);
      conversion.pass.entries_in_use = cmd.entries_in_use;
      conversion.pass.names = cmd.names;
      conversion.pass.changes = std::move(cmd.changes);
      conversion.pass.damage = cmd.damage;
      return conversion;
    }
    case Layout::NONE:
      break;
  }
  conversion.refusal = refusal_message(source, conversion.kind);
  return conversion;
}

}  // namespace d64marker
