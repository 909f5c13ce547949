// SPDX-License-Identifier: MIT
// Drives the pass and the listing of the CMD drives' disks, a DNP alone or
// a D1M, D2M or D4M with its partition table, on disks shaped by the
// fuzzer, and checks what they may do to them.
//
// Input: byte 0 % 3 is the direction (both, to koala, to std) and / 3 % 4
// the kind: 0 a DNP, 1 a D1M, 2 a D2M, 3 a D4M. For a DNP, byte 1 % 4 + 1
// is its count of tracks, and the rest is laid over it from its header at
// 1/1 on. For a D1M, D2M or D4M, bit 0 of byte 1 adds the error bytes; the
// next 1,024 bytes are laid over the partition table's first four blocks,
// and the rest over the disk from its first byte on, where the partitions
// start. What the input leaves is zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "disk_image.hpp"
#include "native_partition.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

constexpr std::size_t NATIVE_TRACK = 65'536;
constexpr std::size_t TABLE_BYTES = 1'024;
constexpr std::uint8_t QUESTION_MARK = 0x3F;
constexpr std::uint8_t INVERTED_SPADE = 0x81;

void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

struct Way {
  bool to_koala;
  bool to_std;
};
constexpr Way WAYS[] = {{true, true}, {true, false}, {false, true}};

// What a pass did, whichever kind it ran on.
struct Outcome {
  bool damaged;
  std::size_t entries;
  std::size_t names;
  std::vector<d64marker::MarkerChange> changes;
};

Outcome pass_over(Image& image, bool native, Way way) {
  const d64marker::Direction direction = d64marker::direction_of(way.to_koala, way.to_std);
  if (native) {
    d64marker::NativePass pass = d64marker::update_native_partition(image, direction);
    return {pass.damage.has_value(), pass.entries_in_use, pass.names, std::move(pass.changes)};
  }
  d64marker::CmdPass pass = d64marker::update_cmd_disk(image, direction);
  return {pass.damage.has_value() || !pass.table_damage.empty(), pass.entries_in_use, pass.names,
          std::move(pass.changes)};
}

// The listing refuses where the pass does, and lists one file for each dot.
void check_listing(const Image& image, bool native, const Outcome& outcome) {
  std::size_t files = 0;
  bool damaged = false;
  if (native) {
    const d64marker::NativeListing listing = d64marker::list_native_partition(image);
    damaged = listing.damage.has_value();
    for (const d64marker::ListedDirectory& directory : listing.directories) {
      files += directory.listing.files.size();
    }
  } else {
    const d64marker::PartitionListing listing = d64marker::list_cmd_disk(image);
    damaged = listing.damage.has_value() || !listing.table_damage.empty();
    for (const d64marker::ListedPartition& partition : listing.partitions) {
      for (const d64marker::ListedDirectory& directory : partition.directories) {
        files += directory.listing.files.size();
      }
    }
  }
  require(damaged == outcome.damaged, "the listing refuses where the pass does");
  require(damaged || files == outcome.entries, "the listing lists a file for each dot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::span<const std::uint8_t> input(data, size);
  const Way way = WAYS[input[0] % 3];
  const std::size_t kind = input[0] / 3U % 4U;
  const bool native = kind == 0;
  Image image;
  std::span<const std::uint8_t> payload = input.subspan(2);
  if (native) {
    image.resize((input[1] % 4U + 1U) * NATIVE_TRACK);
    const std::size_t laid = std::min(payload.size(), image.size() - 256);
    std::copy_n(payload.begin(), laid, image.begin() + 256);
  } else {
    const d64marker::CmdLayout& layout = d64marker::CMD_LAYOUTS[kind - 1];
    image.resize(layout.sectors_size + ((input[1] & 1U) != 0 ? layout.sectors_size / 256 : 0));
    const std::size_t table = std::min(payload.size(), TABLE_BYTES);
    std::copy_n(payload.begin(), table, image.begin() + static_cast<std::ptrdiff_t>(layout.table));
    payload = payload.subspan(table);
    std::copy_n(payload.begin(), std::min(payload.size(), layout.table), image.begin());
  }
  const Image original = image;

  const Outcome outcome = pass_over(image, native, way);
  check_listing(original, native, outcome);
  if (outcome.damaged) {
    require(image == original, "a refused disk is unchanged");
    require(outcome.changes.empty() && outcome.entries == 0, "a refused disk reports nothing");
    return 0;
  }
  // Every byte that moved is a marker turned by the rule, reported once.
  std::size_t moved = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (image[i] == original[i]) {
      continue;
    }
    ++moved;
    require((original[i] == QUESTION_MARK && way.to_koala && image[i] == INVERTED_SPADE) ||
                (original[i] == INVERTED_SPADE && way.to_std && image[i] == QUESTION_MARK),
            "only markers move, by the rule");
  }
  require(moved == outcome.changes.size() && moved == outcome.names,
          "every moved byte is reported once");
  for (const d64marker::MarkerChange& change : outcome.changes) {
    require(change.offset < image.size() && image[change.offset] == change.byte &&
                original[change.offset] != change.byte,
            "a change names a moved byte and its new value");
  }
  // A second pass: toggled again the disk is the original, converted
  // again in one direction it stays.
  Image again = image;
  const Outcome second = pass_over(again, native, way);
  require(!second.damaged && second.entries == outcome.entries, "a passed disk passes again");
  if (way.to_koala && way.to_std) {
    require(again == original, "toggled twice, the disk is the original");
  } else {
    require(again == image && second.changes.empty(), "a second pass changes nothing");
  }
  return 0;
}
