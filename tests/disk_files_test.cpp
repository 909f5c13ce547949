// SPDX-License-Identifier: MIT
// The files of a disk by their place, as the page asks for them: the
// pictures of every partition and directory with their partition, directory
// and path, drawn over the whole screen; and a file taken out of a D64, a
// G64 and a native partition by its slot, against its chain.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd_builder.hpp"
#include "conversion.hpp"
#include "disk_files.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "picture_files.hpp"
#include "picture_formats.hpp"

namespace {

using cmd_builder::CmdDisk;
using cmd_builder::Image;
using cmd_builder::NativePartition;
using d64marker::Link;

constexpr std::size_t DATA_SIZE = 254;

// Lays a file's bytes along native sectors, from sector 0 of a track on:
// 254 bytes a sector, the last link's sector byte the index of the last
// byte used. Returns the first sector.
Link lay_native_file(Image& partition, std::uint8_t track, std::span<const std::uint8_t> bytes) {
  const std::size_t sectors = (bytes.size() + DATA_SIZE - 1) / DATA_SIZE;
  for (std::size_t i = 0; i < sectors; ++i) {
    const std::size_t at = cmd_builder::native_at(Link{track, static_cast<std::uint8_t>(i)});
    const std::size_t length = std::min(DATA_SIZE, bytes.size() - i * DATA_SIZE);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * DATA_SIZE), length,
                partition.begin() + static_cast<std::ptrdiff_t>(at + 2));
    const bool last = i + 1 == sectors;
    partition[at] = last ? 0 : track;
    partition[at + 1] = static_cast<std::uint8_t>(last ? 1 + length : i + 1);
  }
  return Link{track, 0};
}

// Points an entry of a native directory at a file's first sector.
void point_entry(NativePartition& partition, std::size_t directory, std::size_t entry, Link to) {
  const std::size_t at = partition.entry_offset(directory, entry);
  partition.image[at + 3] = to.track;
  partition.image[at + 4] = to.sector;
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// A picture the test expects: where it is placed and what it was built as.
struct Expected {
  std::size_t partition;
  std::size_t directory;
  std::string path;
  std::size_t slot;
  Link start;
  const picture_files::Built* built;
  const d64marker::PictureFormat* format;
};

// Every picture found at its place, decoded on its partition's disk to the
// colours it was built with, and drawn over the screen with a multicolour
// picture's pixels two wide.
void check_pictures(std::span<const std::uint8_t> image, const std::vector<Expected>& expected) {
  const std::vector<d64marker::PlacedPicture> found = d64marker::list_placed_pictures(image);
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(testing::Message() << e.format->key << " at " << e.path);
    EXPECT_EQ(found[i].partition, e.partition);
    EXPECT_EQ(found[i].directory, e.directory);
    EXPECT_EQ(text_of(found[i].path), e.path);
    EXPECT_EQ(found[i].entry.slot, e.slot);
    EXPECT_EQ(found[i].entry.format, e.format);
    EXPECT_EQ(found[i].entry.start.track, e.start.track);
    EXPECT_EQ(found[i].entry.start.sector, e.start.sector);

    const std::optional<d64marker::Disk> disk = d64marker::open_partition(image, e.partition);
    ASSERT_TRUE(disk);
    const std::optional<d64marker::Picture> picture =
        d64marker::decode_picture(d64marker::read_file_chain(*disk, found[i].entry.start).bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, e.built->pixels);
    const std::vector<std::uint8_t> screen = d64marker::screen_pixels(*picture);
    ASSERT_EQ(screen.size(), d64marker::SCREEN_WIDTH * d64marker::PICTURE_HEIGHT);
    const std::size_t factor = d64marker::width_factor(*e.format);
    const std::size_t width = d64marker::SCREEN_WIDTH / factor;
    for (std::size_t y = 0; y < d64marker::PICTURE_HEIGHT; y += 37) {
      for (std::size_t x = 0; x < d64marker::SCREEN_WIDTH; ++x) {
        ASSERT_EQ(screen[y * d64marker::SCREEN_WIDTH + x], e.built->pixels[y * width + x / factor])
            << "screen pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// The pictures the disks hold, each built once.
const picture_files::Built& koala() {
  static const picture_files::Built built =
      picture_files::build_picture(picture_files::format_named("koala"), 3);
  return built;
}
const picture_files::Built& art_studio() {
  static const picture_files::Built built =
      picture_files::build_picture(picture_files::format_named("art-studio"), 5);
  return built;
}
const picture_files::Built& vidcom() {
  static const picture_files::Built built =
      picture_files::build_picture(picture_files::format_named("vidcom-64"), 7);
  return built;
}

// A native partition of four tracks: a Koala picture in the root, beside
// a subdirectory SUB whose own subdirectory DEEPER holds an Art Studio
// picture; the directories in the pass's order are the root, SUB, DEEPER.
NativePartition pictures_partition() {
  NativePartition partition(4, "PICTURES");
  partition.add_file(0, "?ROOT KOALA");
  const std::size_t sub = partition.add_directory(0, "SUB");
  partition.add_file(sub, "NOT A PICTURE");
  const std::size_t deeper = partition.add_directory(sub, "DEEPER");
  partition.add_file(deeper, "TEXT", cmd_builder::SEQ);
  partition.add_file(deeper, "DEEP STUDIO");
  point_entry(partition, 0, 0, lay_native_file(partition.image, 3, koala().file));
  point_entry(partition, sub, 0, lay_native_file(partition.image, 2, std::vector<std::uint8_t>(9)));
  point_entry(partition, deeper, 1, lay_native_file(partition.image, 4, art_studio().file));
  return partition;
}

TEST(DiskFiles, FindsAPictureInADnpSubdirectoryByItsPlace) {
  const NativePartition partition = pictures_partition();
  const std::vector<Expected> expected = {
      {0, 0, "", 0, {3, 0}, &koala(), &picture_files::format_named("koala")},
      {0, 2, "SUB/DEEPER", 1, {4, 0}, &art_studio(), &picture_files::format_named("art-studio")},
  };
  check_pictures(partition.image, expected);

  // After the conversion the pictures keep their places, with the names the
  // conversion left.
  Image converted = partition.image;
  ASSERT_TRUE(
      d64marker::convert_image(converted, "PICTURES.DNP", d64marker::direction_of(true, false))
          .refusal.empty());
  check_pictures(converted, expected);
  const std::vector<d64marker::PlacedPicture> found = d64marker::list_placed_pictures(converted);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().entry.name[0], d64marker::KOALA_MARKER);
  // A DNP has no partition but 0.
  EXPECT_FALSE(d64marker::open_partition(partition.image, 1));
}

TEST(DiskFiles, FindsThePicturesOfAD2msNativeAnd1541Partitions) {
  // A D64 of two files, a Vidcom 64 picture second.
  Image d64 = image_builder::blank_image();
  image_builder::lay_chain(d64, {{18, 1}});
  image_builder::set_entry(d64, {18, 1}, 0, image_builder::PRG, "FIRST");
  image_builder::set_start(d64, {18, 1}, 0, {17, 0}, 1);
  image_builder::lay_file(d64, {{17, 0}}, std::vector<std::uint8_t>(30, 1));
  // 10,050 bytes fill 40 sectors: track 1's 21 and 19 of track 2.
  std::vector<Link> sectors;
  for (std::uint8_t sector = 0; sector < 40; ++sector) {
    sectors.push_back(sector < 21 ? Link{1, sector}
                                  : Link{2, static_cast<std::uint8_t>(sector - 21)});
  }
  image_builder::set_entry(d64, {18, 1}, 1, image_builder::PRG, "VIDCOM");
  image_builder::set_start(d64, {18, 1}, 1, sectors.front(), 40);
  image_builder::lay_file(d64, sectors, vidcom().file);

  CmdDisk disk(cmd_builder::D2M);
  disk.add_partition(cmd_builder::CPM, "OTHER", 0, 64);
  disk.add_partition(cmd_builder::NATIVE, "NATIVE", 64, 512, pictures_partition().image);
  disk.add_partition(cmd_builder::EMULATED_1541, "D64", 576, 342, d64);

  // The partitions are numbered as the table counts them, SYSTEM 0.
  check_pictures(disk.image,
                 {
                     {2, 0, "", 0, {3, 0}, &koala(), &picture_files::format_named("koala")},
                     {2,
                      2,
                      "SUB/DEEPER",
                      1,
                      {4, 0},
                      &art_studio(),
                      &picture_files::format_named("art-studio")},
                     {3, 0, "", 1, {1, 0}, &vidcom(), &picture_files::format_named("vidcom-64")},
                 });
  // The other partition, the table's SYSTEM and a number past the table
  // hold no files.
  for (const std::size_t number : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    EXPECT_FALSE(d64marker::open_partition(disk.image, number)) << "partition " << number;
  }
}

// A file taken out by its place holds exactly the bytes of its chain; an
// empty slot, a slot past the directory, a subdirectory's entry and a
// place the disk does not have give none.
TEST(DiskFiles, TakesAFileOutOfAD64AG64AndANativePartitionByItsPlace) {
  const std::vector<std::uint8_t> contents = [] {
    std::vector<std::uint8_t> bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
  }();
  Image d64 = image_builder::blank_image();
  image_builder::lay_chain(d64, {{18, 1}});
  image_builder::set_entry(d64, {18, 1}, 2, image_builder::SEQ, "FILE");
  image_builder::set_start(d64, {18, 1}, 2, {17, 0}, 3);
  image_builder::lay_file(d64, {{17, 0}, {17, 10}, {16, 3}}, contents);

  NativePartition native(2);
  native.add_file(0, "FIRST");
  const std::size_t sub = native.add_directory(0, "SUB");
  native.add_file(sub, "FILE");
  point_entry(native, sub, 0, lay_native_file(native.image, 2, contents));

  struct Case {
    const char* name;
    Image image;
    std::size_t directory;
    std::size_t slot;
    Link start;
  };
  const std::vector<Case> cases = {
      {"D64", d64, 0, 2, {17, 0}},
      {"G64", gcr_builder::make_gcr(d64), 0, 2, {17, 0}},
      {"DNP", native.image, 1, 0, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<d64marker::FileContents> file =
        d64marker::read_placed_file(c.image, 0, c.directory, c.slot);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->damage);
    EXPECT_EQ(file->bytes, contents);
    const std::optional<d64marker::Disk> disk = d64marker::open_partition(c.image, 0);
    ASSERT_TRUE(disk);
    EXPECT_EQ(file->bytes, d64marker::read_file_chain(*disk, c.start).bytes);

    EXPECT_FALSE(d64marker::read_placed_file(c.image, 0, c.directory, c.slot + 1));
    EXPECT_FALSE(d64marker::read_placed_file(c.image, 0, c.directory, 8));
    EXPECT_FALSE(d64marker::read_placed_file(c.image, 0, c.directory + 1, c.slot));
    EXPECT_FALSE(d64marker::read_placed_file(c.image, 1, c.directory, c.slot));
  }
  // The root's second entry is the subdirectory SUB.
  EXPECT_FALSE(d64marker::read_placed_file(native.image, 0, 0, 1));
  ASSERT_TRUE(d64marker::read_placed_file(native.image, 0, 0, 0));

  // A chain that loops is taken out as its damage.
  Image looped = d64;
  image_builder::set_link(looped, {16, 3}, {17, 0});
  const std::optional<d64marker::FileContents> damaged =
      d64marker::read_placed_file(looped, 0, 0, 2);
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(damaged->damage);
  EXPECT_EQ(damaged->damage->track, 17);
  EXPECT_TRUE(damaged->bytes.empty());
}

}  // namespace
