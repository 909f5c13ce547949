// SPDX-License-Identifier: MIT
#include "file_chain.hpp"

#include <cstddef>

namespace d64marker {
namespace {

constexpr std::size_t DATA_START = 2;

}  // namespace

FileContents read_file_chain(std::span<const std::uint8_t> image, Link start) {
  FileContents contents;
  // Every sector starts at a multiple of SECTOR_SIZE, so one flag per
  // sector of the image finds a loop in a single pass of a long chain.
  std::vector<bool> visited(image.size() / SECTOR_SIZE);
  for (Link link = start;;) {
    const std::optional<std::size_t> offset = offset_inside(image, link);
    if (!offset || visited[*offset / SECTOR_SIZE]) {
      return {{}, link};
    }
    visited[*offset / SECTOR_SIZE] = true;
    const std::span<const std::uint8_t> sector = image.subspan(*offset, SECTOR_SIZE);
    const Link next{sector[0], sector[1]};
    if (next.track == 0) {
      // The sector byte of the last link is the index of the last byte used.
      const std::size_t end = std::size_t{next.sector} + 1;
      if (end > DATA_START) {
        contents.bytes.insert(contents.bytes.end(), sector.begin() + DATA_START,
                              sector.begin() + static_cast<std::ptrdiff_t>(end));
      }
      return contents;
    }
    contents.bytes.insert(contents.bytes.end(), sector.begin() + DATA_START, sector.end());
    link = next;
  }
}

}  // namespace d64marker
