// SPDX-License-Identifier: MIT
// Writes the fuzz targets' seed corpus into a folder: real-looking D64, D71,
// D81, D80, D82 and X64 images from the tests' image builder, in each
// direction, pictures of three formats, a few damaged ones, and G64 and G71
// files laid out from them by the tests' GCR builder; and for the CMD disks'
// target a DNP and D1M, D2M and D4M disks from the tests' CMD builder.
//   make_seed_corpus fuzz/corpus
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cmd_builder.hpp"
#include "disk_image.hpp"
#include "fuzz_cmd_input.hpp"
#include "fuzz_input.hpp"
#include "gcr_builder.hpp"
#include "image_builder.hpp"
#include "image_file.hpp"
#include "picture_files.hpp"
#include "picture_formats.hpp"

namespace {

using d64marker::Link;
using image_builder::Image;

// Every sector of tracks 18 to 40 after the header, in order, in one chain
// of a 40-track image, with a marked name in each sector's first slot.
Image long_chain() {
  Image image = image_builder::blank_image(196'608);
  Link from = image_builder::HEADER;
  for (std::uint8_t track = 18; track <= 40; ++track) {
    for (std::uint8_t sector = track == 18 ? 1 : 0; sector < d64marker::sectors_on_track(track);
         ++sector) {
      const Link to{track, sector};
      image_builder::set_link(image, from, to);
      image_builder::set_entry(image, to, 0, image_builder::PRG,
                               sector % 2 == 0 ? "?EVEN" : "\x81ODD");
      from = to;
    }
  }
  image_builder::set_link(image, from, Link{0, 0xFF});
  return image;
}

// The example disk with a picture of the format added in its second
// directory sector, on the sectors of tracks 19 to 21, where the fuzz input
// reaches (it leaves tracks 1 to 17 zero), with a bitmap and colours that
// vary from cell to cell.
Image with_picture(std::string_view key) {
  Image image = image_builder::demo_image();
  const d64marker::PictureFormat& format = picture_files::format_named(key);
  const std::size_t length = format.length;
  std::vector<std::uint8_t> picture = picture_files::picture_file(length, format.load_address, 0);
  for (std::size_t i = 2; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint8_t>(i * 37 + i / 97);
  }
  const std::size_t count = (length + 253) / 254;
  std::vector<Link> sectors;
  for (std::uint8_t track = 19; sectors.size() < count; ++track) {
    for (std::uint8_t sector = 0;
         sector < d64marker::sectors_on_track(track) && sectors.size() < count; ++sector) {
      sectors.push_back(Link{track, sector});
    }
  }
  const Link directory{18, 4};
  image_builder::set_entry(image, directory, 2, image_builder::PRG, "?PIC I MEADOW");
  image_builder::set_start(image, directory, 2, sectors.front(), static_cast<std::uint16_t>(count));
  image_builder::lay_file(image, sectors, picture);
  return image;
}

Image with_chain(std::initializer_list<Link> chain, std::size_t size = d64marker::IMAGE_SIZE) {
  Image image = image_builder::demo_image();
  image.resize(size);
  image_builder::lay_chain(image, chain);
  return image;
}

// Where the drive counts a track's free sectors: for a 1571, header byte
// 4 * track on the first side and 0xDD + track - 36 on the second; for a
// 1581, byte 0x10 of the track's six in 40/1 (tracks 1 to 40) or 40/2 (41
// to 80).
std::size_t free_count_offset(const Image& image, std::size_t track) {
  if (image_builder::is_d81(image.size())) {
    const Link map{40, static_cast<std::uint8_t>(track <= 40 ? 1 : 2)};
    return image_builder::offset_of(image.size(), map) + 0x10 + 6 * ((track - 1) % 40);
  }
  const std::size_t header = image_builder::offset_of(image.size(), image_builder::HEADER);
  return track <= 35 ? header + 4 * track : header + 0xDD + (track - 36);
}

// Writes each track's count of free sectors, the directory track's too, as
// the drive keeps them; the bits of each sector beside them are left clear,
// as the program reads only the counts.
void set_free_counts(Image& image, const std::vector<Link>& used) {
  const bool d81 = image_builder::is_d81(image.size());
  for (std::size_t track = 1; track <= (d81 ? 80U : 70U); ++track) {
    const auto sectors = static_cast<std::ptrdiff_t>(reference::sectors_of(
        image_builder::format_of(image.size()), static_cast<unsigned>(track)));
    const std::ptrdiff_t in_use =
        std::count_if(used.begin(), used.end(), [track](Link u) { return u.track == track; });
    image[free_count_offset(image, track)] = static_cast<std::uint8_t>(sectors - in_use);
  }
}

// The header's disk name and id as each drive formats a disk: a 1571 as a
// 1541 does, with bit 7 of byte 3 set for its second side; a 1581 with the
// name from byte 0x04, the id from 0x16, DOS type "3D", and its two
// allocation sectors linked after the header with the id again.
void name_disk(Image& image, std::string_view name, std::string_view id) {
  if (!image_builder::is_d81(image.size())) {
    image_builder::set_disk_name(image, name, id);
    image[image_builder::offset_of(image.size(), image_builder::HEADER) + 3] = 0x80;
    return;
  }
  const std::size_t header = image_builder::offset_of(image.size(), image_builder::D81_HEADER);
  image[header + 2] = 'D';
  for (std::size_t i = 0x04; i <= 0x1C; ++i) {
    image[header + i] = 0xA0;
  }
  image_builder::put_text(image, header + 0x04, name);
  image_builder::put_text(image, header + 0x16, id);
  image_builder::put_text(image, header + 0x19, "3D");
  image_builder::set_link(image, {40, 1}, {40, 2});
  image_builder::set_link(image, {40, 2}, {0, 0xFF});
  for (const Link map : {Link{40, 1}, Link{40, 2}}) {
    const std::size_t at = image_builder::offset_of(image.size(), map);
    image[at + 2] = 'D';
    image[at + 3] = 0xBB;  // the DOS version's complement
    image_builder::put_text(image, at + 4, id);
  }
}

// A file of one block in a slot: its start and size in the entry, and in
// the block a load address of 0x6000, the name, and the end of the chain
// (link track 0, then the index of the last byte used).
void add_file(Image& image, Link sector, std::size_t slot, std::uint8_t type, std::string_view name,
              Link start) {
  image_builder::set_entry(image, sector, slot, type, name);
  const std::size_t entry =
      image_builder::offset_of(image.size(), sector) + slot * d64marker::ENTRY_SIZE;
  image[entry + 3] = start.track;
  image[entry + 4] = start.sector;
  image[entry + 30] = 1;
  const std::size_t block = image_builder::offset_of(image.size(), start);
  image[block + 3] = 0x60;
  image_builder::put_text(image, block + 4, name);
  image_builder::set_link(image, start, {0, static_cast<std::uint8_t>(3 + name.size())});
}

// A D71 or D81 disk with a directory over the given sectors after the
// header, their slots filled in turn with one-block files on the data track
// whose names begin with the question mark, the inverted spade or neither,
// and the allocation map's counts to match.
Image disk_with_files(std::size_t size, std::initializer_list<Link> directory, std::size_t files,
                      std::uint8_t data_track) {
  Image image = image_builder::blank_image(size);
  const bool d81 = image_builder::is_d81(size);
  image_builder::lay_chain(image, directory);
  name_disk(image, d81 ? "PICTURES 1581" : "PICTURES 1571", d81 ? "81" : "71");
  std::vector<Link> used{image_builder::header_of(size)};
  if (d81) {
    used.insert(used.end(), {{40, 1}, {40, 2}});
  }
  used.insert(used.end(), directory);
  const std::vector<Link> sectors(directory);
  constexpr std::string_view KINDS[] = {"?PIC ", "\x81PIC ", "NOTES "};
  for (std::size_t i = 0; i < files; ++i) {
    const Link start{data_track, static_cast<std::uint8_t>(i)};
    const std::string name = std::string(KINDS[i % 3]) + static_cast<char>('A' + i);
    add_file(image, sectors[i / 8], i % 8, i % 3 == 2 ? image_builder::SEQ : image_builder::PRG,
             name, start);
    used.push_back(start);
  }
  set_free_counts(image, used);
  return image;
}

// The D71 and D81 disks of the seeds: three directory
// sectors, 19 files on the first track after the header's.
Image d71_disk() {
  return disk_with_files(image_builder::D71_SIZE, {{18, 1}, {18, 4}, {18, 7}}, 19, 36);
}
Image d81_disk(std::size_t size = image_builder::D81_SIZE) {
  return disk_with_files(size, {{40, 3}, {40, 4}, {40, 5}}, 19, 41);
}

// An 8050 or 8250 disk: the map from the header to 39/1, a directory over
// the given sectors, each slot with a name that begins with the question
// mark, the inverted spade or neither, and the map's bytes where an entry's
// type and marker would be, which the pass must not touch.
Image cbm_disk(std::size_t size, std::initializer_list<Link> directory) {
  Image image = image_builder::blank_image(size);
  image_builder::lay_chain(image, directory);
  const std::size_t header = image_builder::offset_of(size, image_builder::CBM_HEADER);
  image_builder::put_text(image, header + 0x06, "PROGRAMS 8050");
  image_builder::put_text(image, header + 0x18,
                          "P2\xA0"
                          "2C");
  constexpr std::string_view KINDS[] = {"?PIC ", "\x81PIC ", "NOTES "};
  std::size_t i = 0;
  for (const Link sector : directory) {
    for (std::size_t slot = 0; slot < 8; slot += 3, ++i) {
      image_builder::set_entry(image, sector, slot, image_builder::PRG,
                               std::string(KINDS[i % 3]) + static_cast<char>('A' + i % 26));
    }
  }
  for (const Link map : image_builder::CBM_MAP) {
    const std::size_t at = image_builder::offset_of(size, map);
    image[at + 2] = 0x43;
    image[at + 6] = 20;
    image[at + 32 + 2] = image_builder::PRG;
    image[at + 32 + 5] = 0x3F;
  }
  return image;
}

// The example disk as an X64 file: its 64-byte header, version 1.2, a 1541.
Image demo_x64() {
  const Image d64 = image_builder::demo_image();
  Image x64(fuzz_input::X64_HEADER_SIZE + d64.size());
  std::copy(std::begin(fuzz_input::X64_HEADER_START), std::end(fuzz_input::X64_HEADER_START),
            x64.begin());
  std::copy(d64.begin(), d64.end(), x64.begin() + fuzz_input::X64_HEADER_SIZE);
  return x64;
}

// A D64, D71 or D81 with one directory sector of names that begin with
// either marker or neither, for an emulated partition.
Image emulated_disk(std::size_t size) {
  Image image = image_builder::blank_image(size);
  const Link first = image_builder::is_d81(size) ? Link{40, 3} : Link{18, 1};
  image_builder::lay_chain(image, {first});
  constexpr std::string_view NAMES[] = {"?PIC", "\x81PIC", "NOTES"};
  for (std::size_t slot = 0; slot < 6; ++slot) {
    image_builder::set_entry(image, first, slot, image_builder::PRG, NAMES[slot % 3]);
  }
  return image;
}

// A native partition whose root holds two subdirectories, the first with
// one of its own, each with names of both markers.
cmd_builder::NativePartition native_tree(std::size_t tracks) {
  cmd_builder::NativePartition partition(tracks);
  const std::size_t a = partition.add_directory(0, "?A");
  const std::size_t b = partition.add_directory(0, "B");
  const std::size_t inner = partition.add_directory(a, "\x81INNER");
  for (const std::size_t directory : {std::size_t{0}, a, b, inner}) {
    for (std::size_t i = 0; i < 10; ++i) {
      partition.add_file(directory, i % 2 == 0 ? "?FILE"
                                               : "\x81"
                                                 "FILE");
    }
  }
  partition.write_map();
  return partition;
}

// A D1M, D2M or D4M with a native partition of one track, a 1541, a 1571
// or 1581 as room allows, and one of another type.
Image cmd_disk(const cmd_builder::CmdFormat& format, bool error_bytes) {
  cmd_builder::CmdDisk disk(format, error_bytes);
  const bool d1m = format.sectors_size == cmd_builder::D1M.sectors_size;
  disk.add_partition(cmd_builder::NATIVE, "NATIVE", 0, 128, native_tree(1).image);
  disk.add_partition(cmd_builder::EMULATED_1541, "D64", 128, 342,
                     emulated_disk(d64marker::IMAGE_SIZE));
  if (!d1m) {
    disk.add_partition(cmd_builder::EMULATED_1581, "D81", 470, 1600,
                       emulated_disk(image_builder::D81_SIZE));
  } else {
    disk.add_partition(cmd_builder::EMULATED_1571, "D71", 470, 684,
                       emulated_disk(image_builder::D71_SIZE));
  }
  disk.add_partition(cmd_builder::CPM, "CPM", d1m ? 1'160 : 2'100, 20);
  return disk.image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: make_seed_corpus <folder>\n", stderr);
    return 1;
  }
  struct Seed {
    const char* name;
    Image image;
    std::uint8_t direction;  // index into fuzz_input::DIRECTIONS
  };
  Image loop = with_chain({{18, 1}, {18, 4}});
  image_builder::set_link(loop, {18, 4}, {18, 1});
  // The link alone: track 40 lies past the end of a 35-track image, where
  // no end of chain can be written.
  Image past_the_end = with_chain({{18, 1}});
  image_builder::set_link(past_the_end, {18, 1}, {40, 255});
  // A 1571 directory that leaves side one for side two, its last link to the
  // disk's last sector, which ends the chain while zero.
  Image side_two =
      disk_with_files(image_builder::D71_ERRORS_SIZE, {{18, 1}, {36, 20}, {36, 0}}, 20, 37);
  image_builder::set_link(side_two, {36, 0}, {70, 16});
  // A 1541 lets sector 19 of track 19 through to track 20; a 1571 does not.
  Image past_the_track = d71_disk();
  image_builder::set_link(past_the_track, {18, 7}, {19, 19});
  Image d81_loop = d81_disk(image_builder::D81_ERRORS_SIZE);
  image_builder::set_link(d81_loop, {40, 5}, {40, 4});
  Image sector_40 = d81_disk();
  image_builder::set_link(sector_40, {40, 4}, {40, 40});
  Image track_81 = d81_disk();
  image_builder::set_link(track_81, {40, 3}, {81, 0});
  Image d80_loop = cbm_disk(image_builder::D80_SIZE, {{39, 1}, {39, 4}, {39, 7}});
  image_builder::set_link(d80_loop, {39, 7}, {39, 4});
  Image d80_past = cbm_disk(image_builder::D80_ERRORS_SIZE, {{39, 1}, {77, 22}});
  image_builder::set_link(d80_past, {77, 22}, {78, 0});
  const Seed seeds[] = {
      {"demo-both", image_builder::demo_image(), 0},
      {"demo-koala", image_builder::demo_image(), 1},
      {"demo-std", image_builder::demo_image(), 2},
      {"koala-picture", with_picture("koala"), 0},
      {"hires-picture", with_picture("art-studio"), 1},
      {"cdu-paint-picture", with_picture("cdu-paint"), 2},
      {"long-chain", long_chain(), 0},
      {"loop", loop, 0},
      {"past-the-end", past_the_end, 1},
      {"last-sector", with_chain({{18, 1}, {35, 16}}), 2},
      {"cut-short", with_chain({{18, 1}}, fuzz_input::HEADER_OFFSET + 300), 0},
      {"d71-directory", d71_disk(), 0},
      {"d71-side-two", side_two, 2},
      {"d71-past-the-track", past_the_track, 1},
      {"d81-directory", d81_disk(), 1},
      {"d81-loop", d81_loop, 0},
      {"d81-sector-40", sector_40, 2},
      {"d81-track-81", track_81, 0},
      {"d80-directory", cbm_disk(image_builder::D80_SIZE, {{39, 1}, {39, 4}, {77, 22}}), 0},
      {"d80-loop", d80_loop, 1},
      {"d80-past-the-format", d80_past, 2},
      {"d82-far-tracks", cbm_disk(image_builder::D82_ERRORS_SIZE, {{39, 1}, {78, 28}, {154, 22}}),
       2},
      {"x64-demo", demo_x64(), 0},
      // The rings of the example disk, one of them turned off its bytes so
      // that its syncs and blocks leave byte boundaries; a 1571 disk's
      // rings with its directory on both sides; a G64 of the 70 entries
      // some writers give.
      {"g64-demo", gcr_builder::make_gcr(image_builder::demo_image()), 0},
      {"g64-turned-ring",
       gcr_builder::make_gcr(with_picture("koala"), {.rotated_track = 18, .rotation = 8 * 500 + 3}),
       2},
      {"g64-70-entries", gcr_builder::make_gcr(image_builder::demo_image(), {.entries = 70}), 1},
      {"g71-side-two", gcr_builder::make_gcr(std::span(side_two).first(image_builder::D71_SIZE)),
       0},
  };
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    if (d64marker::store_image(fuzz_input::encode(seed.image, seed.direction), path) != 0) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  // The CMD disks' target: a DNP with subdirectories, one whose
  // subdirectory loops back to the root's directory, and a D1M, D2M and D4M
  // with partitions of every kind, the D1M's table looping.
  cmd_builder::NativePartition dnp_loop = native_tree(2);
  dnp_loop.set_link(dnp_loop.last_sector_of(3), Link{1, 34});
  Image d1m_loop = cmd_disk(cmd_builder::D1M, true);
  d1m_loop[cmd_builder::D1M.table + 3 * std::size_t{256}] = 1;
  d1m_loop[cmd_builder::D1M.table + 3 * std::size_t{256} + 1] = 2;
  struct CmdSeed {
    const char* name;
    Image image;
    bool native;
    std::uint8_t direction;
  };
  const CmdSeed cmd_seeds[] = {
      {"cmd-dnp-tree", native_tree(2).image, true, 0},
      {"cmd-dnp-loop", dnp_loop.image, true, 1},
      {"cmd-d1m-table-loop", d1m_loop, false, 2},
      {"cmd-d2m-partitions", cmd_disk(cmd_builder::D2M, false), false, 0},
      {"cmd-d4m-partitions", cmd_disk(cmd_builder::D4M, true), false, 1},
  };
  for (const CmdSeed& seed : cmd_seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    if (d64marker::store_image(fuzz_cmd_input::encode(seed.image, seed.native, seed.direction),
                               path) != 0) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
