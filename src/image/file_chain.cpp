// SPDX-License-Identifier: MIT
#include "file_chain.hpp"

#include <cstddef>

#include "sectors.hpp"

namespace d64marker {
namespace {

constexpr std::size_t DATA_START = 2;

}  // namespace

FileContents read_file_chain(std::span<const std::uint8_t> image, Link start) {
  const OpenedDisk opened = open_disk(image, identify_source(image));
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
  for (const Sector& sector : chain.sectors) {
    const std::span<const std::uint8_t> data = sector_data(sector);
    contents.bytes.insert(contents.bytes.end(), data.begin(), data.end());
  }
  return contents;
}

ChainMeasure measure_chain(const Disk& disk, Link start) {
  const SectorChain chain = follow_chain(disk, start);
  ChainMeasure measure{0, {}, chain.damage};
  if (chain.damage) {
    return measure;
  }
  for (const Sector& sector : chain.sectors) {
    const std::span<const std::uint8_t> data = sector_data(sector);
    // Only the file's first two bytes pass this test. Any sector but the last gives 254 bytes, so
    // from the second sector on the loop does not run. A one-byte file leaves head[1] at 0.
    for (std::size_t i = 0; i < data.size() && measure.length + i < measure.head.size(); ++i) {
      measure.head[measure.length + i] = data[i];
    }
    measure.length += data.size();
  }
  return measure;
}

// The span views the sector's own bytes, so the sector must outlive it.
std::span<const std::uint8_t> sector_data(const Sector& sector) {
  const std::span<const std::uint8_t> bytes = sector.bytes;
  // The last sector's link sector byte is the index of its last byte used.
  const std::size_t end = bytes[0] != 0 ? SECTOR_SIZE : std::size_t{bytes[1]} + 1;
  // Index 0 gives end 1, and 1 - 2 would wrap to a huge length, so the test must come before the
  // subtraction.
  return end > DATA_START ? bytes.subspan(DATA_START, end - DATA_START)
                          : std::span<const std::uint8_t>{};
}

}  // namespace d64marker
