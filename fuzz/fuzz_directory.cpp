// SPDX-License-Identifier: MIT
// Drives the directory pass the program runs between loading and storing an
// image, on images shaped by the fuzzer, and checks what it may do to them.
//
// Input (fuzz_input.hpp): byte 0 picks the direction (both, to koala, to
// std) and the format (D64, D71, D81, D80, D82, X64, G64, G71), bytes 1 to 3 the
// length (of a D64 or an X64's D64, 0 to REACH bytes; of the others, with
// error bytes or without), and the rest is laid over the image from the
// format's header sector on (from the map's track 38 on a D80 or D82): the
// directory track and every track after it, so that links and long or
// looping chains come straight from the input. The tracks before stay zero:
// tracks 1 to 17 of a D64 and of a D71's first side, 1 to 39 of a D81, 1 to
// 37 of a D80 or D82.
//
// The chain the pass must follow is worked out apart from the program, in
// the tests' reference_layout.hpp, so that the pass is checked against a
// second reading rather than against itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "directory_listing.hpp"
#include "disk_image.hpp"
#include "fuzz_input.hpp"
#include "fuzz_require.hpp"
#include "reference_layout.hpp"

namespace {

using d64marker::DirectoryPass;
using d64marker::ENTRY_SIZE;
using d64marker::KOALA_MARKER;
using d64marker::Link;
using d64marker::MarkerChange;
using d64marker::SECTOR_SIZE;
using d64marker::STD_MARKER;

constexpr std::size_t NAME_START = 5;
constexpr std::size_t FILE_TYPE = 2;

using fuzz_require::require;

// A passed image, sector image or GCR file, passes again: toggled both ways
// a second time it is the original again, and a second pass in one
// direction changes nothing. The pass writes the image through a span,
// which cppcheck does not follow.
// cppcheck-suppress constParameter
void check_second_pass(std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& original,
                       fuzz_input::Direction direction) {
  const std::vector<std::uint8_t> after_first = image;
  require(!d64marker::update_directory(image, direction.to_koala, direction.to_std).damage,
          "a passed image passes again");
  if (direction.to_koala && direction.to_std) {
    require(image == original, "toggling twice restores the image");
  } else {
    // cppcheck-suppress knownConditionTrueFalse
    require(image == after_first, "a second pass in one direction changes nothing");
  }
}

// The first name byte of every entry in use, as the listing reads it.
std::vector<std::uint8_t> markers_of(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> markers;
  const d64marker::ListingResult listing = d64marker::list_directory(file);
  if (listing.listing) {
    std::transform(listing.listing->files.begin(), listing.listing->files.end(),
                   std::back_inserter(markers),
                   [](const d64marker::ListedFile& entry) { return entry.name[0]; });
  }
  return markers;
}

// A G64 or G71 has no second reading of its rings here: the pass is held
// to what reading the file again shows. A refused file is untouched; a
// converted one lists the same entries, each first name byte moved between
// the markers in the chosen direction; the bytes reported are the bytes
// changed; and the pass undoes itself or stays put as on a sector image.
void check_gcr(std::vector<std::uint8_t> image, fuzz_input::Direction direction) {
  const std::vector<std::uint8_t> original = image;
  const DirectoryPass pass =
      d64marker::update_directory(image, direction.to_koala, direction.to_std);
  if (pass.damage || !pass.file_damage.empty()) {
    require(image == original, "a refused GCR file is unchanged");
    require(pass.entries_in_use == 0 && pass.changes.empty() && pass.names == 0,
            "a refused GCR file reports nothing");
    return;
  }
  std::vector<std::uint8_t> expected = markers_of(original);
  require(expected.size() == pass.entries_in_use, "every entry in use of the GCR file is counted");
  std::size_t names = 0;
  for (std::uint8_t& marker : expected) {
    const std::uint8_t before = marker;
    if (marker == STD_MARKER && direction.to_koala) {
      marker = KOALA_MARKER;
    } else if (marker == KOALA_MARKER && direction.to_std) {
      marker = STD_MARKER;
    }
    names += marker != before ? 1U : 0U;
  }
  require(pass.names == names, "the names changed are counted");
  require(markers_of(image) == expected,
          "the GCR file, read again, has each first name byte moved in the chosen direction");
  std::size_t differing = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    differing += image[i] != original[i] ? 1U : 0U;
  }
  require(differing == pass.changes.size() &&
              std::all_of(pass.changes.begin(), pass.changes.end(),
                          [&](const MarkerChange& change) {
                            return image[change.offset] == change.byte &&
                                   original[change.offset] != change.byte;
                          }),
          "the changes reported are the GCR file's bytes changed");
  check_second_pass(image, original, direction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_input::Decoded input = fuzz_input::decode(std::span(data, size));
  const fuzz_input::Direction direction = input.direction;
  if (input.gcr) {
    check_gcr(input.image, direction);
    return 0;
  }
  std::vector<std::uint8_t> image = input.image;
  const std::vector<std::uint8_t> original = image;
  const reference::Chain expected = reference::directory(original);

  const DirectoryPass pass =
      d64marker::update_directory(image, direction.to_koala, direction.to_std);
  const std::optional<Link> damage = pass.damage;

  require(damage.has_value() == expected.damage.has_value(), "refused exactly when damaged");
  if (damage) {
    require(damage->track == expected.damage->track && damage->sector == expected.damage->sector,
            "the damaged link is the one reported");
    require(image == original, "a refused image is unchanged");
    require(pass.entries_in_use == 0 && pass.changes.empty(), "a refused image reports nothing");
    return 0;
  }

  // The image the pass must leave: the first name byte of every entry in use
  // in the chain moved between the two markers in the chosen direction, and
  // nothing else. Built from the offsets, not by scanning every byte, so that
  // the fuzzer keeps its pace on the longest images.
  std::vector<std::uint8_t> expected_image = original;
  std::size_t in_use = 0;
  std::size_t changed = 0;
  for (const std::size_t sector : expected.sectors) {
    for (std::size_t entry = sector; entry < sector + SECTOR_SIZE; entry += ENTRY_SIZE) {
      if (original[entry + FILE_TYPE] == 0) {
        continue;
      }
      ++in_use;
      std::uint8_t& marker = expected_image[entry + NAME_START];
      if (marker == STD_MARKER && direction.to_koala) {
        marker = KOALA_MARKER;
        ++changed;
      } else if (marker == KOALA_MARKER && direction.to_std) {
        marker = STD_MARKER;
        ++changed;
      }
    }
  }
  require(image == expected_image,
          "only the first name byte of an entry in use in the chain changes, between the two "
          "markers, in the chosen direction");
  require(pass.entries_in_use == in_use, "every entry in use is counted");
  require(
      pass.changes.size() == changed && std::all_of(pass.changes.begin(), pass.changes.end(),
                                                    [&](const MarkerChange& change) {
                                                      return change.offset < image.size() &&
                                                             image[change.offset] == change.byte &&
                                                             original[change.offset] != change.byte;
                                                    }),
      "the changes reported are the bytes changed");
  check_second_pass(image, original, direction);
  return 0;
}
