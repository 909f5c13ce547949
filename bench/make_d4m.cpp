// SPDX-License-Identifier: MIT
// Writes the benchmark's D4M, made with the tests' builders: a native
// partition of 16 tracks whose root holds 40 subdirectories of 40 files
// each, the example disk as a 1541 partition and a 1581 of 240 files, names
// of both markers throughout, so that the pass walks 1,700 entries over
// every kind of partition a D4M holds. make_d4m DESTINATION
#include <cstdio>
#include <string>

#include "cmd_builder.hpp"
#include "image_builder.hpp"

namespace {

std::string name_for(std::size_t i) { return (i % 2 == 0 ? "?" : "\x81") + std::to_string(i); }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: make_d4m DESTINATION\n", stderr);
    return 1;
  }
  cmd_builder::NativePartition native(16, "BENCH");
  for (std::size_t d = 0; d < 40; ++d) {
    const std::size_t directory = native.add_directory(0, name_for(d));
    for (std::size_t f = 0; f < 40; ++f) {
      native.add_file(directory, name_for(f));
    }
  }
  native.write_map();

  image_builder::Image d81 = image_builder::blank_image(image_builder::D81_SIZE);
  std::vector<d64marker::Link> chain;
  for (std::uint8_t sector = 3; sector < 33; ++sector) {
    chain.push_back({40, sector});
  }
  image_builder::lay_chain(d81, chain);
  for (std::size_t slot = 0; slot < chain.size() * 8; ++slot) {
    image_builder::set_entry(d81, chain[slot / 8], slot % 8, image_builder::PRG, name_for(slot));
  }

  cmd_builder::CmdDisk disk(cmd_builder::D4M);
  disk.add_partition(cmd_builder::NATIVE, "NATIVE", 0, 2'048, native.image);
  disk.add_partition(cmd_builder::EMULATED_1541, "DEMO", 2'048, 342, image_builder::demo_image());
  disk.add_partition(cmd_builder::EMULATED_1581, "D81", 2'390, 1'600, d81);
  disk.add_partition(cmd_builder::CPM, "CPM", 3'990, 20);
  std::FILE* file = std::fopen(argv[1], "wb");
  const bool written = file != nullptr && std::fwrite(disk.image.data(), 1, disk.image.size(),
                                                      file) == disk.image.size();
  return file != nullptr && std::fclose(file) == 0 && written ? 0 : 1;
}
