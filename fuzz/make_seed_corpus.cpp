// SPDX-License-Identifier: MIT
// Writes the fuzz targets' seed corpus into a folder: real-looking images
// from the tests' image builder, in each direction, a Koala picture, and a
// few damaged ones.
//   make_seed_corpus fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "disk_image.hpp"
#include "fuzz_input.hpp"
#include "image_builder.hpp"
#include "image_file.hpp"
#include "koala.hpp"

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

// The example disk with a Koala picture added in its second directory
// sector: 40 sectors of tracks 19 to 21, where the fuzz input reaches (it
// leaves tracks 1 to 17 zero), with a bitmap and colours that vary from
// cell to cell.
Image with_picture() {
  Image image = image_builder::demo_image();
  std::vector<std::uint8_t> picture(d64marker::KOALA_FILE_SIZE);
  picture[1] = 0x60;
  for (std::size_t i = 2; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint8_t>(i * 37 + i / 97);
  }
  std::vector<Link> sectors;
  for (std::uint8_t track = 19; sectors.size() < 40; ++track) {
    for (std::uint8_t sector = 0;
         sector < d64marker::sectors_on_track(track) && sectors.size() < 40; ++sector) {
      sectors.push_back(Link{track, sector});
    }
  }
  const Link directory{18, 4};
  image_builder::set_entry(image, directory, 2, image_builder::PRG, "?PIC I MEADOW");
  image_builder::set_start(image, directory, 2, sectors.front(), 40);
  image_builder::lay_file(image, sectors, picture);
  return image;
}

Image with_chain(std::initializer_list<Link> chain, std::size_t size = d64marker::IMAGE_SIZE) {
  Image image = image_builder::demo_image();
  image.resize(size);
  image_builder::lay_chain(image, chain);
  return image;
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
  const Seed seeds[] = {
      {"demo-both", image_builder::demo_image(), 0},
      {"demo-koala", image_builder::demo_image(), 1},
      {"demo-std", image_builder::demo_image(), 2},
      {"koala-picture", with_picture(), 0},
      {"long-chain", long_chain(), 0},
      {"loop", loop, 0},
      {"past-the-end", past_the_end, 1},
      {"last-sector", with_chain({{18, 1}, {35, 16}}), 2},
      {"cut-short", with_chain({{18, 1}}, fuzz_input::HEADER_OFFSET + 300), 0},
  };
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    if (d64marker::store_image(fuzz_input::encode(seed.image, seed.direction), path) != 0) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
