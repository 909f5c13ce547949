// SPDX-License-Identifier: MIT
// Converts the real disk images kept beside the project, in every direction
// to a new file and once in place, and compares each run with what the
// tests' own reading of the image's directory (reference_layout.hpp) says
// the program must do. That reader is written apart from the program's code
// on purpose: a fault in the program's track arithmetic or chain walk must
// not be repeated by the test that checks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "directory_listing.hpp"
#include "file_chain.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "picture_formats.hpp"
#include "pictures.hpp"
#include "reference_layout.hpp"
#include "run_program.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::read_file;
using test_support::write_file;

constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::size_t ENTRIES_PER_SECTOR = 8;
// Entry bytes: 0-1 the sector's link (first entry only), 2 the file type
// (0 for a slot not in use), 5 the first byte of the name.
constexpr std::size_t TYPE_BYTE = 2;
constexpr std::size_t MARKER_BYTE = 5;
// A name is 16 bytes padded with 0xA0; 0x82 is a closed program file.
constexpr std::size_t NAME_LENGTH = 16;
constexpr std::uint8_t CLOSED_PRG = 0x82;
// Tracks 1 to 35, 683 sectors: anything shorter is no disk image.
constexpr std::size_t SHORTEST_IMAGE = 174'848;
constexpr std::uint8_t QUESTION_MARK = 0x3F;
constexpr std::uint8_t INVERTED_SPADE = 0x81;

using reference::Link;

// The offsets of the marker bytes of the entries in use, in chain order, or
// the first link of the chain that cannot be followed.
struct Directory {
  std::vector<std::size_t> markers;
  std::optional<Link> damaged_at;
};

// The chain as the tests' own reading of the formats finds it
// (reference_layout.hpp): from the header's link, or from 39/1 on an 8050
// or 8250 disk. Needs an image of at least SHORTEST_IMAGE bytes, so that the
// header is in it.
Directory read_directory(const Bytes& image) {
  const reference::Chain chain = reference::directory(image);
  Directory directory;
  directory.damaged_at = chain.damage;
  for (const std::size_t sector : chain.sectors) {
    for (std::size_t slot = 0; slot < ENTRIES_PER_SECTOR; ++slot) {
      const std::size_t entry = sector + slot * ENTRY_SIZE;
      if (image[entry + TYPE_BYTE] != 0) {
        directory.markers.push_back(entry + MARKER_BYTE);
      }
    }
  }
  return directory;
}

// A raw track capture of a 1541 disk starts with this signature; the
// program names it and converts nothing.
constexpr std::string_view NIB_SIGNATURE = "MNIB-1541-RAW";

enum class Direction { BOTH, KOALA, STD };

struct DirectionCase {
  Direction direction;
  const char* option;  // nullptr: the run is given no option
  const char* label;
};

constexpr DirectionCase DIRECTIONS[] = {
    {Direction::BOTH, nullptr, "no option"},
    {Direction::KOALA, "-koala", "-koala"},
    {Direction::STD, "-std", "-std"},
};
// In place the image is toggled both ways, the run most likely to show a
// marker changed twice or read back after it was written.
constexpr DirectionCase IN_PLACE = DIRECTIONS[0];

std::uint8_t converted_marker(Direction direction, std::uint8_t marker) {
  if (marker == QUESTION_MARK && direction != Direction::STD) {
    return INVERTED_SPADE;
  }
  if (marker == INVERTED_SPADE && direction != Direction::KOALA) {
    return QUESTION_MARK;
  }
  return marker;
}

// What a run must print and return, and, when it succeeds, the image it
// must write and how many bytes of it differ from the source.
struct Prediction {
  std::string output;
  int status = 0;
  std::optional<Bytes> image;
  std::size_t changed = 0;
};

// `source_name` is the source as the run names it, which the program
// repeats in its messages.
Prediction predict(const Bytes& source, const std::string& source_name, Direction direction) {
  if (source.size() < SHORTEST_IMAGE) {
    return {"ERROR: File '" + source_name + "' is too short for a D64 image.\n", 4, {}, 0};
  }
  if (std::equal(NIB_SIGNATURE.begin(), NIB_SIGNATURE.end(), source.begin())) {
    return {"ERROR: File '" + source_name +
                "' is a NIB image (the raw tracks of a 1541 disk), which this tool does not "
                "convert: convert it to a G64 or D64 first.\n",
            4,
            {},
            0};
  }
  const Directory directory = read_directory(source);
  if (directory.damaged_at) {
    std::ostringstream message;
    message << "ERROR: Directory of '" << source_name << "' is damaged at track "
            << directory.damaged_at->track << ", sector " << directory.damaged_at->sector << ".\n";
    return {message.str(), 4, {}, 0};
  }
  Prediction prediction{"Updating: " + std::string(directory.markers.size(), '.'), 0, source, 0};
  for (const std::size_t marker : directory.markers) {
    std::uint8_t& byte = (*prediction.image)[marker];
    const std::uint8_t converted = converted_marker(direction, byte);
    if (converted != byte) {
      byte = converted;
      ++prediction.changed;
    }
  }
  return prediction;
}

std::string hex_byte(std::uint8_t byte) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return std::string("0x") + DIGITS[byte >> 4U] + DIGITS[byte & 0x0FU];
}

// Equal bytes, or where they part: the lengths and the first few offsets
// that differ, instead of two whole images.
testing::AssertionResult same_bytes(const Bytes& written, const Bytes& expected) {
  if (written == expected) {
    return testing::AssertionSuccess();
  }
  testing::AssertionResult failure = testing::AssertionFailure();
  if (written.size() != expected.size()) {
    failure << "written " << written.size() << " bytes, expected " << expected.size() << "; ";
  }
  constexpr std::size_t SHOWN = 5;
  std::size_t differing = 0;
  const std::size_t common = std::min(written.size(), expected.size());
  for (std::size_t offset = 0; offset < common; ++offset) {
    if (written[offset] != expected[offset]) {
      if (differing < SHOWN) {
        failure << "offset " << offset << " is " << hex_byte(written[offset]) << ", expected "
                << hex_byte(expected[offset]) << "; ";
      }
      ++differing;
    }
  }
  return failure << differing << " bytes differ in the first " << common;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The images, sorted, as names relative to the folder: the D64 images at
// its top level, then those in odd/, then the D71, D81, D80, D82 and NIB
// images in formats/.
std::vector<std::string> image_names(const fs::path& folder) {
  std::vector<std::string> names;
  struct Place {
    const char* sub;
    std::set<std::string> extensions;
  };
  const Place places[] = {
      {"", {".d64"}}, {"odd", {".d64"}}, {"formats", {".d71", ".d81", ".d80", ".d82", ".nib"}}};
  for (const Place& place : places) {
    std::vector<std::string> found;
    const fs::path in = folder / place.sub;
    if (!fs::is_directory(in)) {
      continue;
    }
    for (const auto& entry : fs::directory_iterator(in)) {
      if (entry.is_regular_file() && place.extensions.contains(entry.path().extension().string())) {
        found.push_back((fs::path(place.sub) / entry.path().filename()).string());
      }
    }
    std::ranges::sort(found);
    names.insert(names.end(), found.begin(), found.end());
  }
  return names;
}

std::vector<std::string> arguments(const DirectionCase& direction, const std::string& source,
                                   const std::string& destination) {
  std::vector<std::string> args;
  if (direction.option != nullptr) {
    args.emplace_back(direction.option);
  }
  args.push_back(source);
  args.push_back(destination);
  return args;
}

class RealDisks : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(REAL_DISKS)) {
      GTEST_SKIP() << "no folder of real disk images at " << REAL_DISKS
                   << " (set D64MARKER_REAL_DISKS to one)";
    }
    disks = fs::absolute(REAL_DISKS);
    work = test_support::make_temporary_folder();
  }

  void TearDown() override {
    if (!work.empty()) {
      std::error_code error;
      fs::remove_all(work, error);
    }
  }

  run_program::Result run_tool(const std::vector<std::string>& args) const {
    return run_program::run(D64MARKER_BINARY, work, args, {});
  }

  fs::path disks;
  fs::path work;
};

TEST_F(RealDisks, ConvertsEveryImageInEveryDirectionAndInPlace) {
  const std::vector<std::string> images = image_names(disks);
  ASSERT_FALSE(images.empty()) << "no disk images in " << disks;

  std::size_t runs = 0;
  std::size_t changed = 0;
  std::size_t refused = 0;
  std::map<std::size_t, std::size_t> lengths;
  const std::string destination = "dest.d64";
  for (const std::string& image : images) {
    const fs::path source_path = disks / image;
    const Bytes source = read_file(source_path);
    ++lengths[source.size()];
    if (fs::path(image).parent_path() == "odd") {
      // odd/ holds images the program must refuse whole; one that is long
      // enough would be converted below without anyone noticing.
      EXPECT_LT(source.size(), SHORTEST_IMAGE) << image;
    }

    for (const DirectionCase& direction : DIRECTIONS) {
      SCOPED_TRACE(image + ", " + direction.label);
      const Prediction expected = predict(source, source_path.string(), direction.direction);
      const run_program::Result result =
          run_tool(arguments(direction, source_path.string(), destination));
      ++runs;
      EXPECT_EQ(result.output, expected.output);
      EXPECT_EQ(result.status, expected.status);
      if (expected.image) {
        EXPECT_TRUE(same_bytes(read_file(work / destination), *expected.image));
        const d64marker::ListingResult listing = d64marker::list_directory(source);
        ASSERT_TRUE(listing.listing);
        EXPECT_EQ(listing.listing->blocks_free, reference::blocks_free(source));
        EXPECT_EQ(names_in(work), std::set<std::string>{destination});
        changed += expected.changed;
      } else {
        EXPECT_EQ(names_in(work), std::set<std::string>{});
      }
      fs::remove(work / destination);
    }
    EXPECT_TRUE(same_bytes(read_file(source_path), source)) << image << " itself was changed";

    SCOPED_TRACE(image + ", in place, " + IN_PLACE.label);
    const std::string copy = fs::path(image).filename().string();
    write_file(work / copy, source);
    const Prediction expected = predict(source, copy, IN_PLACE.direction);
    const run_program::Result result = run_tool(arguments(IN_PLACE, copy, copy));
    ++runs;
    EXPECT_EQ(result.output, expected.output);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_TRUE(same_bytes(read_file(work / copy), expected.image ? *expected.image : source));
    EXPECT_EQ(names_in(work), std::set<std::string>{copy});
    if (expected.image) {
      changed += expected.changed;
    } else {
      ++refused;
    }
    fs::remove(work / copy);
  }

  std::ostringstream seen;
  for (const auto& [length, count] : lengths) {
    seen << (seen.tellp() > 0 ? ", " : "") << length << " x" << count;
  }
  std::cout << "real disks: " << images.size() << " images (" << refused << " refused), " << runs
            << " runs, " << changed << " marker bytes changed; lengths " << seen.str() << '\n';
}

// The bait for a G64 or G71: the first two entries of its first directory
// sector, made entries in use if they are not, with names beginning with the
// question mark and the inverted spade. The sector's data block is written
// again by the tests' own encoder at the bits it had, with its new checksum.
// False when the header sector or that directory sector cannot be read.
bool bait(Bytes& file) {
  namespace gcr = gcr_builder;
  const std::vector<gcr::FoundSector> headers = gcr::copies_of(gcr::ring_of(file, 18), {18, 0});
  const std::optional<Bytes> header =
      headers.size() == 1 ? gcr::sector_bytes(headers[0]) : std::nullopt;
  if (!header || (*header)[0] == 0) {
    return false;
  }
  const Link first{(*header)[0], (*header)[1]};
  const std::span<std::uint8_t> ring = gcr::ring_of(file, first.track);
  const std::vector<gcr::FoundSector> copies = gcr::copies_of(ring, first);
  std::optional<Bytes> bytes = copies.size() == 1 ? gcr::sector_bytes(copies[0]) : std::nullopt;
  if (!bytes) {
    return false;
  }
  constexpr std::string_view NAMES[] = {"?BAIT",
                                        "\x81"
                                        "BAIT"};
  for (std::size_t slot = 0; slot < 2; ++slot) {
    const auto entry = bytes->begin() + static_cast<std::ptrdiff_t>(slot * ENTRY_SIZE);
    if (entry[TYPE_BYTE] == 0) {
      entry[TYPE_BYTE] = CLOSED_PRG;
      std::fill_n(entry + MARKER_BYTE, NAME_LENGTH, 0xA0);
      std::ranges::copy(NAMES[slot], entry + MARKER_BYTE);
    }
    entry[MARKER_BYTE] = static_cast<std::uint8_t>(NAMES[slot][0]);
  }
  gcr::rewrite_block(ring, copies[0], *bytes);
  return true;
}

// The bits of a converted G64 or G71 that differ from its source outside
// the 256 bytes and checksum of the data blocks of the sectors that
// `changed` names, counted over its rings; and whether every byte outside
// its rings stayed.
struct Outside {
  std::size_t bits = 0;
  bool rest_kept = false;
};
Outside changes_outside(const Bytes& source, const Bytes& converted, unsigned tracks,
                        const std::vector<Link>& changed) {
  namespace gcr = gcr_builder;
  Outside outside;
  Bytes rest = converted;
  for (unsigned track = 1; track <= tracks; ++track) {
    const std::optional<gcr::RingPlace> place = gcr::ring_place(source, track);
    if (!place || place->offset + place->length > converted.size()) {
      continue;
    }
    const std::span<const std::uint8_t> before = gcr::ring_of(source, track);
    const std::span<const std::uint8_t> after =
        std::span(converted).subspan(place->offset, place->length);
    std::vector<bool> allowed(before.size() * 8, false);
    for (const gcr::FoundSector& found : gcr::find_sectors(before)) {
      if (std::ranges::any_of(changed, [&](Link l) {
            return l.track == found.link.track && l.sector == found.link.sector;
          })) {
        for (std::size_t bit = gcr::DATA_BITS_FROM; bit < gcr::DATA_BITS_TO; ++bit) {
          allowed[(found.data + bit) % allowed.size()] = true;
        }
      }
    }
    for (std::size_t bit = 0; bit < allowed.size(); ++bit) {
      outside.bits +=
          !allowed[bit] && gcr::bit_of(before, bit) != gcr::bit_of(after, bit) ? 1U : 0U;
    }
    std::ranges::copy(before, rest.begin() + static_cast<std::ptrdiff_t>(place->offset));
  }
  outside.rest_kept = rest == source;
  return outside;
}

// The G64 and G71 files kept in gcr/, baited with names to change, are
// converted in every direction as the same disk as a D64 or D71, which the
// tests' own decoder reads from them sector by sector: the same output and
// status, the same sectors after, and no bit of the file changed outside
// the data blocks of the directory sectors whose bytes the D64 or D71 run
// changed.
TEST_F(RealDisks, ConvertsGcrImagesAsTheSameDisksAsSectorImages) {
  std::vector<fs::path> files;
  if (fs::is_directory(disks / "gcr")) {
    for (const auto& entry : fs::directory_iterator(disks / "gcr")) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".g64" || extension == ".g71")) {
        files.push_back(entry.path());
      }
    }
  }
  if (files.empty()) {
    GTEST_SKIP() << "no G64 or G71 files in " << disks / "gcr";
  }
  std::ranges::sort(files);
  fs::create_directory(work / "gcr");
  fs::create_directory(work / "sectors");
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    Bytes source = read_file(path);
    ASSERT_TRUE(bait(source));
    const std::optional<Bytes> image = gcr_builder::sector_image(source);
    ASSERT_TRUE(image);
    const unsigned tracks = gcr_builder::tracks_of(image->size());
    std::vector<std::size_t> directory = reference::directory(*image).sectors;
    ASSERT_FALSE(directory.empty());
    write_file(work / "gcr" / "disk", source);
    write_file(work / "sectors" / "disk", *image);

    for (const DirectionCase& direction : DIRECTIONS) {
      SCOPED_TRACE(direction.label);
      const std::vector<std::string> args = arguments(direction, "disk", "out");
      const run_program::Result result = run_program::run(D64MARKER_BINARY, work / "gcr", args, {});
      const run_program::Result as_image =
          run_program::run(D64MARKER_BINARY, work / "sectors", args, {});
      EXPECT_EQ(as_image.status, 0);
      EXPECT_EQ(result.output, as_image.output);
      EXPECT_EQ(result.status, as_image.status);
      const Bytes converted = read_file(work / "gcr" / "out");
      const Bytes converted_image = read_file(work / "sectors" / "out");
      ASSERT_EQ(converted.size(), source.size());
      const std::optional<Bytes> read = gcr_builder::sector_image(converted);
      ASSERT_TRUE(read);
      EXPECT_TRUE(same_bytes(*read, converted_image));

      // The sectors the D64 or D71 run changed: directory sectors only.
      std::vector<Link> changed;
      for (unsigned track = 1; track <= tracks; ++track) {
        for (unsigned sector = 0;
             sector < reference::sectors_of(reference::disk_of(*image).format, track); ++sector) {
          const Link link{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)};
          const std::size_t at = *reference::offset_in_file(*image, link);
          if (!std::equal(image->begin() + static_cast<std::ptrdiff_t>(at),
                          image->begin() + static_cast<std::ptrdiff_t>(at + gcr_builder::SECTOR),
                          converted_image.begin() + static_cast<std::ptrdiff_t>(at))) {
            changed.push_back(link);
            EXPECT_TRUE(std::ranges::find(directory, at) != directory.end());
          }
        }
      }
      EXPECT_FALSE(changed.empty());
      const Outside outside = changes_outside(source, converted, tracks, changed);
      EXPECT_EQ(outside.bits, 0U);
      EXPECT_TRUE(outside.rest_kept);
      fs::remove(work / "gcr" / "out");
      fs::remove(work / "sectors" / "out");
    }
  }
}

// Where cc1541 (Debian's package) is installed; nothing where it is not.
std::optional<fs::path> find_cc1541() {
  for (const char* place : {"/usr/bin/cc1541", "/usr/local/bin/cc1541"}) {
    if (fs::exists(place)) {
      return fs::path(place);
    }
  }
  return std::nullopt;
}

// The count at the end of cc1541's listing of an image: "N blocks free.".
std::optional<std::uint32_t> listed_blocks_free(const run_program::Result& listing) {
  const std::size_t end = listing.output.rfind(" blocks free.");
  if (end == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = listing.output.find_last_not_of("0123456789", end - 1) + 1;
  return static_cast<std::uint32_t>(std::stoul(listing.output.substr(start, end - start)));
}

// Images that another tool writes, in each format, with 20 files over three
// directory sectors, names that begin with either marker or neither, and a
// scratched entry: converted in every direction as the test's own reading
// of the directory predicts, and listed with the blocks free that the other
// tool counts.
class MadeDisks : public testing::Test {
 protected:
  void SetUp() override { work = test_support::make_temporary_folder(); }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(work, error);
  }

  fs::path work;
};

TEST_F(MadeDisks, ConvertsAndListsImagesThatAnotherToolWrites) {
  const std::optional<fs::path> cc1541 = find_cc1541();
  if (!cc1541) {
    GTEST_SKIP() << "cc1541 is not installed";
  }
  write_file(work / "file.prg", Bytes(3'000, 0x42));
  for (const std::string image : {"made.d64", "made.d71", "made.d81"}) {
    SCOPED_TRACE(image);
    std::vector<std::string> args{"-q", "-n", "MADE", "-i", "md"};
    for (int file = 0; file < 20; ++file) {
      // cc1541 writes a byte given in hex after "#"; type 0 is a scratched
      // entry that still holds its name.
      const std::string prefixes[] = {"?", "#81", "n"};
      if (file == 9) {
        args.insert(args.end(), {"-T", "0"});
      }
      args.insert(args.end(),
                  {"-f", prefixes[file % 3] + "file" + std::to_string(file), "-w", "file.prg"});
    }
    args.push_back(image);
    ASSERT_EQ(run_program::run(*cc1541, work, args, {}).status, 0);
    const Bytes source = read_file(work / image);

    for (const DirectionCase& direction : DIRECTIONS) {
      SCOPED_TRACE(direction.label);
      const Prediction expected = predict(source, image, direction.direction);
      ASSERT_EQ(expected.output, "Updating: " + std::string(19, '.'));
      const run_program::Result result =
          run_program::run(D64MARKER_BINARY, work, arguments(direction, image, "dest.img"), {});
      EXPECT_EQ(result.output, expected.output);
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(same_bytes(read_file(work / "dest.img"), *expected.image));
    }

    // cc1541 4.0 leaves the free counts of a D71's second side at zero and
    // counts its free sectors from their bits instead; a 1571 reads the
    // counts. The D71 images it wrote are compared below with real ones.
    if (image != "made.d71") {
      const d64marker::ListingResult listing = d64marker::list_directory(source);
      ASSERT_TRUE(listing.listing);
      EXPECT_EQ(listing.listing->blocks_free,
                listed_blocks_free(run_program::run(*cc1541, work, {image}, {})));
    }
  }
}

// D71 images kept beside the others whose allocation maps agree with
// themselves: the blocks free that the listing gives and cc1541 gives.
TEST_F(RealDisks, ListsTheBlocksFreeOfD71ImagesAsAnotherToolCountsThem) {
  const std::optional<fs::path> cc1541 = find_cc1541();
  if (!cc1541) {
    GTEST_SKIP() << "cc1541 is not installed";
  }
  std::size_t compared = 0;
  for (const char* name :
       {"fachat__XD2031__blk.d71", "wagiminator__C64-Collection__empty.d71",
        "libsidplayfp__VICE-testprogs__scan35err.d71", "lacanoid__run64__run64.d71"}) {
    const fs::path path = disks / "formats" / name;
    if (!fs::exists(path)) {
      continue;
    }
    SCOPED_TRACE(name);
    const d64marker::ListingResult listing = d64marker::list_directory(read_file(path));
    ASSERT_TRUE(listing.listing);
    EXPECT_EQ(listing.listing->blocks_free,
              listed_blocks_free(run_program::run(*cc1541, work, {path.string()}, {})));
    ++compared;
  }
  if (compared == 0) {
    GTEST_SKIP() << "none of the D71 images is in " << disks / "formats";
  }
}

// The share of a picture's pixels that have the colour of the pixel to
// their right: high for a drawn or digitised picture, about one in sixteen
// for bytes of the wrong parts read as bitmap and colours.
double smoothness(const d64marker::Picture& picture) {
  std::size_t same = 0;
  for (std::size_t y = 0; y < picture.height; ++y) {
    for (std::size_t x = 0; x + 1 < picture.width; ++x) {
      if (picture.pixels[y * picture.width + x] == picture.pixels[y * picture.width + x + 1]) {
        ++same;
      }
    }
  }
  return static_cast<double>(same) / static_cast<double>(picture.height * (picture.width - 1));
}

// The real picture files kept beside the disks, one of each of five
// formats, are told as their formats, decode to smooth pictures, and laid
// on a made disk and on its G64 are found there and decode from the chain
// to the same pixels.
TEST_F(RealDisks, TellsAndDecodesRealPicturesOfFiveFormats) {
  struct Case {
    const char* file;
    std::string_view key;
  };
  constexpr Case CASES[] = {
      {"ktuukkan-multicolor.kla", "koala"},
      {"ktuukkan-hires.art", "art-studio"},
      {"delphi-albert.dd", "doodle"},
      {"delphi-NavySeals.ocp.mpic", "advanced-art-studio"},
      {"delphi-imagesys_test_multi.ism", "image-system"},
  };
  std::size_t tried = 0;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.file);
    const fs::path path = disks / "pictures" / c.file;
    if (!fs::is_regular_file(path)) {
      continue;
    }
    ++tried;
    const Bytes file = read_file(path);
    const d64marker::PictureFormat* format = d64marker::picture_format_of(file);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->key, c.key);
    const std::optional<d64marker::Picture> picture = d64marker::decode_picture(file);
    ASSERT_TRUE(picture);
    std::cout << c.file << ": " << file.size() << " bytes at $" << std::hex << format->load_address
              << std::dec << ", " << format->name << ", " << picture->width << "x"
              << picture->height << ", " << smoothness(*picture) * 100
              << "% of pixels the colour of the next\n";
    EXPECT_GT(smoothness(*picture), 0.5);

    Bytes disk = image_builder::blank_image();
    image_builder::lay_chain(disk, {{18, 1}});
    std::vector<Link> sectors;
    for (std::uint8_t track = 1; sectors.size() * 254 < file.size(); ++track) {
      for (std::uint8_t sector = 0; sector < 17 && sectors.size() * 254 < file.size(); ++sector) {
        sectors.push_back(Link{track, sector});
      }
    }
    image_builder::set_entry(disk, {18, 1}, 3, image_builder::PRG, "?REAL PICTURE");
    image_builder::set_start(disk, {18, 1}, 3, sectors.front(),
                             static_cast<std::uint16_t>(sectors.size()));
    image_builder::lay_file(disk, sectors, file);
    for (const Bytes& image : {disk, Bytes(gcr_builder::make_gcr(disk))}) {
      const std::vector<d64marker::PictureEntry> found = d64marker::list_pictures(image);
      ASSERT_EQ(found.size(), 1U);
      EXPECT_EQ(found.front().slot, 3U);
      EXPECT_EQ(found.front().format, format);
      const std::optional<d64marker::Picture> laid =
          d64marker::decode_picture(d64marker::read_file_chain(image, found.front().start).bytes);
      ASSERT_TRUE(laid);
      EXPECT_TRUE(laid->pixels == picture->pixels);
    }
  }
  if (tried == 0) {
    GTEST_SKIP() << "none of the picture files is in " << disks / "pictures";
  }
}

// Every picture on the real D64 images decodes from its chain; the count of
// each format found is printed.
TEST_F(RealDisks, DecodesEveryPictureOfTheRealImages) {
  std::map<std::string_view, std::size_t> counts;
  for (const std::string& name : image_names(disks)) {
    const Bytes image = read_file(disks / name);
    for (const d64marker::PictureEntry& picture : d64marker::list_pictures(image)) {
      SCOPED_TRACE(testing::Message() << name << ", slot " << picture.slot);
      const std::optional<d64marker::Picture> decoded =
          d64marker::decode_picture(d64marker::read_file_chain(image, picture.start).bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->format, picture.format);
      ++counts[picture.format->key];
    }
  }
  for (const auto& [key, count] : counts) {
    std::cout << key << ": " << count << " on the real D64 images\n";
  }
}

}  // namespace
