// SPDX-License-Identifier: MIT
// Drives the pass, the listing and the files taken out by their place of
// the CMD drives' disks, a DNP alone or a D1M, D2M or D4M with its
// partition table, on disks shaped by the fuzzer, and checks what they may
// do to them.
//
// Input: fuzz_cmd_input.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "disk_files.hpp"
#include "disk_image.hpp"
#include "file_chain.hpp"
#include "fuzz_cmd_input.hpp"
#include "fuzz_require.hpp"
#include "native_partition.hpp"
#include "picture_formats.hpp"
#include "source_kind.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

constexpr std::uint8_t QUESTION_MARK = 0x3F;
constexpr std::uint8_t INVERTED_SPADE = 0x81;

using fuzz_require::require;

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

// A partition's directories as the listing gives them, with its place and
// whether it is native.
struct ListedPlace {
  std::size_t partition;
  bool native;
  std::vector<d64marker::ListedDirectory> directories;
};

// Every listed file of a disk that is not refused is taken out by its place
// exactly as its chain reads on its partition's disk, a native
// subdirectory's entry never; the pictures found are exactly the files of a
// picture's format, each placed where it is listed.
void check_files(const Image& image, bool native) {
  const d64marker::Layout layout =
      d64marker::source_kind_info(d64marker::identify_source(image)).layout;
  // A disk the fuzzer shaped into another kind is that kind's to check.
  if (layout !=
      (native ? d64marker::Layout::NATIVE_PARTITION : d64marker::Layout::CMD_PARTITIONS)) {
    return;
  }
  std::vector<ListedPlace> places;
  if (native) {
    places.push_back({0, true, d64marker::list_native_partition(image).directories});
  } else {
    d64marker::PartitionListing listing = d64marker::list_cmd_disk(image);
    std::transform(listing.partitions.begin(), listing.partitions.end(), std::back_inserter(places),
                   [](d64marker::ListedPartition& partition) {
                     return ListedPlace{partition.number,
                                        partition.type == static_cast<std::uint8_t>(
                                                              d64marker::PartitionType::NATIVE),
                                        std::move(partition.directories)};
                   });
  }
  std::size_t pictures = 0;
  for (const ListedPlace& place : places) {
    if (place.directories.empty()) {
      continue;
    }
    const std::optional<d64marker::Disk> disk = d64marker::open_partition(image, place.partition);
    require(disk.has_value(), "a listed partition opens");
    for (std::size_t d = 0; d < place.directories.size(); ++d) {
      for (const d64marker::ListedFile& file : place.directories[d].listing.files) {
        const std::optional<d64marker::FileContents> taken =
            d64marker::read_placed_file(image, place.partition, d, file.slot);
        if (place.native && (file.type & 7U) == d64marker::NATIVE_DIRECTORY_TYPE) {
          require(!taken, "a subdirectory's entry is no file to take out");
          continue;
        }
        const d64marker::FileContents chain = d64marker::read_file_chain(*disk, file.start);
        require(taken && taken->bytes == chain.bytes &&
                    taken->damage.has_value() == chain.damage.has_value(),
                "a file taken out by its place is its chain");
        if (!chain.damage && d64marker::picture_format_of(chain.bytes) != nullptr) {
          ++pictures;
        }
      }
    }
  }
  const std::vector<d64marker::PlacedPicture> placed = d64marker::list_placed_pictures(image);
  require(placed.size() == pictures, "the pictures found are the files of a picture's format");
  for (const d64marker::PlacedPicture& picture : placed) {
    const std::optional<d64marker::Disk> disk = d64marker::open_partition(image, picture.partition);
    require(disk && d64marker::picture_format_of(
                        d64marker::read_file_chain(*disk, picture.entry.start).bytes) ==
                        picture.entry.format,
            "a picture's format is that of its file on its partition");
  }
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
  check_files(original, native);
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
