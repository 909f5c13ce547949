// SPDX-License-Identifier: MIT
// Drives the pass and the listing of the CMD drives' disks, a DNP alone or
// a D1M, D2M or D4M with its partition table, on disks shaped by the
// fuzzer, and checks what they may do to them.
//
// Input: fuzz_cmd_input.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "disk_image.hpp"
#include "fuzz_cmd_input.hpp"
#include "native_partition.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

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

Outcome pass_over(std::span<std::uint8_t> image, bool native, Way way) {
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
  const auto files_in = [](const std::vector<d64marker::ListedDirectory>& directories) {
    return std::accumulate(directories.begin(), directories.end(), std::size_t{0},
                           [](std::size_t sum, const d64marker::ListedDirectory& directory) {
                             return sum + directory.listing.files.size();
                           });
  };
  std::size_t files = 0;
  bool damaged = false;
  if (native) {
    const d64marker::NativeListing listing = d64marker::list_native_partition(image);
    damaged = listing.damage.has_value();
    files = files_in(listing.directories);
  } else {
    const d64marker::PartitionListing listing = d64marker::list_cmd_disk(image);
    damaged = listing.damage.has_value() || !listing.table_damage.empty();
    files = std::accumulate(listing.partitions.begin(), listing.partitions.end(), std::size_t{0},
                            [&](std::size_t sum, const d64marker::ListedPartition& partition) {
                              return sum + files_in(partition.directories);
                            });
  }
  require(damaged == outcome.damaged, "the listing refuses where the pass does");
  require(damaged || files == outcome.entries, "the listing lists a file for each dot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzz_cmd_input::PREFIX_SIZE) {
    return 0;
  }
  fuzz_cmd_input::Disk disk = fuzz_cmd_input::decode(std::span(data, size));
  const Way way = WAYS[disk.direction];
  const bool native = disk.native;
  Image& image = disk.image;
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
