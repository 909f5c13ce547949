// SPDX-License-Identifier: MIT
#include "file_chain.hpp"

#include <cstddef>

#include "sectors.hpp"

namespace d64marker {
namespace {

constexpr std::size_t DATA_START = 2;

}  // namespace

FileContents read_file_chain(std::span<const std::uint8_t> image, Link start) {
  const OpenedDisk opened = open_disk(image);
  if (!opened.disk) {
    return {{}, start};
  }
  return read_file_chain(*opened.disk, start);
}

FileContents read_file_chain(const Disk& disk, Link start) {
  const SectorChain chain = follow_chain(disk, start);
  if (chain.damage) {
    return {{}, chain.damage};
  }
  FileContents contents;
  for (const Sector& read : chain.sectors) {
    const std::span<const std::uint8_t> sector = read.bytes;
    // The last sector's link sector byte is the index of its last byte used.
    const std::size_t end = sector[0] != 0 ? SECTOR_SIZE : std::size_t{sector[1]} + 1;
    if (end > DATA_START) {
      contents.bytes.insert(contents.bytes.end(), sector.begin() + DATA_START,
                            sector.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return contents;
}

}  // namespace d64marker
