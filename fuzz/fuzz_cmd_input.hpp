// SPDX-License-Identifier: MIT
// The input format of the CMD disks' fuzz target, shared by the target and
// the program that writes the seed corpus. Two bytes, then the payload:
//   byte 0   % 3 is the direction (both, to koala, to std), and / 3 % 4
//            the kind: 0 a DNP, 1 a D1M, 2 a D2M, 3 a D4M;
//   byte 1   for a DNP, % 4 + 1 is its count of tracks; for a D1M, D2M or
//            D4M, bit 0 adds the error bytes after the sectors;
//   payload  for a DNP, laid over it from its header at 1/1 on; for a D1M,
//            D2M or D4M, its first 1,024 bytes over the partition table's
//            first four blocks, the rest over the disk from its first byte
//            on, where the partitions start, up to the table.
// What the payload leaves, and the error bytes, are zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cmd_partitions.hpp"

namespace fuzz_cmd_input {

using Image = std::vector<std::uint8_t>;

inline constexpr std::size_t PREFIX_SIZE = 2;
inline constexpr std::size_t NATIVE_TRACK = 65'536;
// Where a DNP's payload starts: its header, 1/1.
inline constexpr std::size_t NATIVE_PAYLOAD = 256;
inline constexpr std::size_t TABLE_BYTES = 1'024;
inline constexpr std::size_t MOST_DNP_TRACKS = 4;

struct Disk {
  std::uint8_t direction;  // 0 both ways, 1 to koala, 2 to std
  bool native;             // a DNP, else a D1M, D2M or D4M
  Image image;
};

inline Disk decode(std::span<const std::uint8_t> input) {
  if (input.size() < PREFIX_SIZE) {
    return {0, true, {}};
  }
  const auto direction = static_cast<std::uint8_t>(input[0] % 3U);
  const std::size_t kind = input[0] / 3U % 4U;
  std::span<const std::uint8_t> payload = input.subspan(PREFIX_SIZE);
  Disk disk{direction, kind == 0, {}};
  if (disk.native) {
    disk.image.resize((input[1] % MOST_DNP_TRACKS + 1U) * NATIVE_TRACK);
    const std::size_t laid = std::min(payload.size(), disk.image.size() - NATIVE_PAYLOAD);
    std::copy_n(payload.begin(), laid, disk.image.begin() + NATIVE_PAYLOAD);
    return disk;
  }
  const d64marker::CmdLayout& layout = d64marker::CMD_LAYOUTS[kind - 1];
  disk.image.resize(layout.sectors_size +
                    ((input[1] & 1U) != 0 ? layout.sectors_size / d64marker::SECTOR_SIZE : 0));
  const std::size_t table = std::min(payload.size(), TABLE_BYTES);
  std::copy_n(payload.begin(), table,
              disk.image.begin() + static_cast<std::ptrdiff_t>(layout.table));
  payload = payload.subspan(table);
  std::copy_n(payload.begin(), std::min(payload.size(), layout.table), disk.image.begin());
  return disk;
}

// The input that decodes to the image, a DNP of at most four tracks or a
// D1M, D2M or D4M, in the direction; its trailing zeros left out.
inline Image encode(const Image& image, bool native, std::uint8_t direction) {
  // Reserved whole, so that the inserts below never move the prefix.
  Image data;
  data.reserve(PREFIX_SIZE + image.size());
  data.resize(PREFIX_SIZE);
  if (native) {
    data[0] = direction;
    data[1] = static_cast<std::uint8_t>(image.size() / NATIVE_TRACK - 1);
    data.insert(data.end(), image.begin() + NATIVE_PAYLOAD, image.end());
  } else {
    const d64marker::CmdLayout* layout = d64marker::cmd_layout_for(image.size());
    const auto kind = static_cast<std::size_t>(layout - d64marker::CMD_LAYOUTS.data()) + 1;
    data[0] = static_cast<std::uint8_t>(direction + 3 * kind);
    data[1] = image.size() != layout->sectors_size ? 1 : 0;
    const auto table = static_cast<std::ptrdiff_t>(layout->table);
    data.insert(data.end(), image.begin() + table,
                image.begin() + table + static_cast<std::ptrdiff_t>(TABLE_BYTES));
    data.insert(data.end(), image.begin(), image.begin() + table);
  }
  const auto last = std::find_if(data.rbegin(), data.rend(), [](std::uint8_t b) { return b != 0; });
  data.erase(last.base(), data.end());
  data.resize(std::max(data.size(), PREFIX_SIZE));
  return data;
}

}  // namespace fuzz_cmd_input
