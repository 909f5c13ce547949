// SPDX-License-Identifier: MIT
// Builds the CMD drives' disks in code for the tests: a native partition
// (alone, a DNP) with subdirectories, and a D1M, D2M or D4M whose partition
// table lists native, emulated and other partitions. The layouts are
// written here from the disk format, apart from the program's reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "disk_image.hpp"

namespace cmd_builder {

using d64marker::Link;
using Image = std::vector<std::uint8_t>;

// A native track holds 256 sectors of 256 bytes.
inline constexpr std::size_t NATIVE_TRACK = 65'536;
inline constexpr std::uint8_t PRG = 0x82;
inline constexpr std::uint8_t SEQ = 0x81;
// A closed subdirectory's entry type.
inline constexpr std::uint8_t DIR = 0x86;

inline std::size_t native_at(Link link) {
  return (link.track - std::size_t{1}) * NATIVE_TRACK + link.sector * std::size_t{256};
}

inline void put_name(Image& image, std::size_t at, std::string_view name) {
  for (std::size_t i = 0; i < 16; ++i) {
    image[at + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0xA0;
  }
}

// A native partition of whole tracks: its header at 1/1 linking to the root
// directory at 1/34, the allocation map in 1/2 to 1/33, and every sector
// taken after them on, in order, for directory sectors and subdirectory
// headers. Files get an entry and no data.
class NativePartition {
 public:
  explicit NativePartition(std::size_t tracks, std::string_view disk_name = "NATIVE DISK")
      : image(tracks * NATIVE_TRACK), tracks_(tracks), used_(tracks * 256) {
    for (std::uint8_t sector = 0; sector <= 34; ++sector) {
      used_[sector] = true;
    }
    write_header(Link{1, 1}, Link{1, 34}, disk_name);
    directories_.push_back({Link{1, 1}, {Link{1, 34}}, {}});
    set_link(Link{1, 34}, Link{0, 0xFF});
    // The map's own header: its link, 'H', the complement of 'H', the id,
    // and at byte 8 the last track.
    const std::size_t map = native_at(Link{1, 2});
    image[map + 2] = 'H';
    image[map + 3] = 0xB7;
    image[map + 4] = '0';
    image[map + 5] = '1';
    image[map + 8] = static_cast<std::uint8_t>(tracks);
  }

  // A new subdirectory's entry in the directory given, and the index of
  // the new directory.
  std::size_t add_directory(std::size_t parent, std::string_view name) {
    const Link header = allocate();
    const Link first = allocate();
    write_header(header, first, name);
    set_link(first, Link{0, 0xFF});
    const std::size_t index = directories_.size();
    add_entry(parent, DIR, name, header);
    directories_[parent].entries.back().child = index;
    directories_.push_back({header, {first}, {}});
    return index;
  }

  // A file's entry, with its first sector's link pointing nowhere in use.
  // Returns the offset of its marker.
  std::size_t add_file(std::size_t directory, std::string_view name, std::uint8_t type = PRG) {
    return add_entry(directory, type, name, Link{2, 0});
  }

  // Where every entry in use has its marker, as the pass takes them: a
  // directory's own entries, then each subdirectory's in entry order.
  std::vector<std::size_t> markers_in_order() const {
    std::vector<std::size_t> markers;
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
      const std::size_t index = pending.back();
      pending.pop_back();
      std::vector<std::size_t> children;
      for (const Entry& entry : directories_[index].entries) {
        markers.push_back(entry.marker);
        if (entry.child) {
          children.push_back(*entry.child);
        }
      }
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return markers;
  }

  std::size_t directory_count() const { return directories_.size(); }
  Link header_of(std::size_t directory) const { return directories_[directory].header; }
  Link last_sector_of(std::size_t directory) const {
    return directories_[directory].sectors.back();
  }
  std::size_t entry_offset(std::size_t directory, std::size_t entry) const {
    return directories_[directory].entries[entry].marker - 5;
  }

  // The allocation map for what is in use, and the count of free sectors
  // it gives.
  std::uint32_t write_map() {
    std::uint32_t free = 0;
    const std::size_t map = native_at(Link{1, 2}) + 0x20;
    for (std::size_t sector = 0; sector < used_.size(); ++sector) {
      const std::size_t bit = map + sector / 8;
      const auto mask = static_cast<std::uint8_t>(0x80U >> (sector % 8));
      if (used_[sector]) {
        image[bit] = static_cast<std::uint8_t>(image[bit] & ~mask);
      } else {
        image[bit] = static_cast<std::uint8_t>(image[bit] | mask);
        ++free;
      }
    }
    return free;
  }

  void set_link(Link from, Link to) {
    image[native_at(from)] = to.track;
    image[native_at(from) + 1] = to.sector;
  }

  // The bytes laid out so far, which the tests read and change.
  Image image;  // NOLINT(cppcoreguidelines-non-private-member-variables-in-classes)

 private:
  struct Entry {
    std::size_t marker;
    std::optional<std::size_t> child;
  };
  struct Directory {
    Link header;
    std::vector<Link> sectors;
    std::vector<Entry> entries;
  };

  Link allocate() {
    const auto found = std::find(used_.begin(), used_.end(), false);
    const auto index = static_cast<std::size_t>(found - used_.begin());
    used_[index] = true;
    return Link{static_cast<std::uint8_t>(index / 256 + 1), static_cast<std::uint8_t>(index % 256)};
  }

  // A header as at 1/1: the link to its directory, 'H', the name from byte
  // 4, the id and DOS version "1H" at 0x19.
  void write_header(Link at, Link directory, std::string_view name) {
    const std::size_t header = native_at(at);
    set_link(at, directory);
    image[header + 2] = 'H';
    put_name(image, header + 4, name);
    image[header + 0x16] = '0';
    image[header + 0x17] = '1';
    image[header + 0x18] = 0xA0;
    image[header + 0x19] = '1';
    image[header + 0x1A] = 'H';
    image[header + 0x20] = at.track;
    image[header + 0x21] = at.sector;
  }

  std::size_t add_entry(std::size_t index, std::uint8_t type, std::string_view name, Link start) {
    Directory& directory = directories_[index];
    if (directory.entries.size() == directory.sectors.size() * 8) {
      const Link next = allocate();
      set_link(directory.sectors.back(), next);
      set_link(next, Link{0, 0xFF});
      directory.sectors.push_back(next);
    }
    const std::size_t slot = directory.entries.size() % 8;
    const std::size_t entry = native_at(directory.sectors.back()) + slot * 32;
    image[entry + 2] = type;
    image[entry + 3] = start.track;
    image[entry + 4] = start.sector;
    put_name(image, entry + 5, name);
    image[entry + 30] = 1;
    directory.entries.push_back({entry + 5, std::nullopt});
    return entry + 5;
  }

  std::size_t tracks_;
  std::vector<bool> used_;
  std::vector<Directory> directories_;
};

// The three CMD floppy disks: the length of their sectors and where the
// partition table starts, 2,048 bytes into the last track.
struct CmdFormat {
  const char* name;
  std::size_t sectors_size;
  std::size_t table;
};
inline constexpr CmdFormat D1M{"D1M", 3'240 * std::size_t{256}, 0xC8800};
inline constexpr CmdFormat D2M{"D2M", 6'480 * std::size_t{256}, 0x190800};
inline constexpr CmdFormat D4M{"D4M", 12'960 * std::size_t{256}, 0x320800};

// Partition types as the table writes them.
inline constexpr std::uint8_t NATIVE = 1;
inline constexpr std::uint8_t EMULATED_1541 = 2;
inline constexpr std::uint8_t EMULATED_1571 = 3;
inline constexpr std::uint8_t EMULATED_1581 = 4;
inline constexpr std::uint8_t CPM = 5;

// A CMD disk: its table of four blocks linked as a real FD2000 writes them
// (1/1, 1/2, 1/3, then 0/FF), the SYSTEM entry first, and partitions added
// entry after entry.
class CmdDisk {
 public:
  explicit CmdDisk(const CmdFormat& format, bool error_bytes = false)
      : image(format.sectors_size + (error_bytes ? format.sectors_size / 256 : 0)),
        table_(format.table) {
    for (std::uint8_t block = 0; block < 4; ++block) {
      const std::size_t at = table_ + block * std::size_t{256};
      image[at] = block < 3 ? 1 : 0;
      image[at + 1] = block < 3 ? static_cast<std::uint8_t>(block + 1) : 0xFF;
    }
    image[table_ + 2] = 0xFF;
    put_name(image, table_ + 5, "SYSTEM");
    // Error bytes that a reading of them would notice.
    for (std::size_t i = format.sectors_size; i < image.size(); ++i) {
      image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
  }

  // Writes the entry of the next place in the table and lays the contents
  // at the start; returns the place, which the messages number it by.
  std::size_t add_partition(std::uint8_t type, std::string_view name, std::size_t start_block,
                            std::size_t size_blocks, std::span<const std::uint8_t> contents = {}) {
    const std::size_t number = next_++;
    const std::size_t entry = entry_at(number);
    image[entry + 2] = type;
    put_name(image, entry + 5, name);
    put_blocks(entry + 0x15, start_block);
    put_blocks(entry + 0x1D, size_blocks);
    std::copy(contents.begin(), contents.end(),
              image.begin() + static_cast<std::ptrdiff_t>(start_block * 512));
    return number;
  }

  std::size_t entry_at(std::size_t number) const {
    return table_ + number / 8 * 256 + number % 8 * 32;
  }
  std::size_t table() const { return table_; }

  // The bytes laid out so far, which the tests read and change.
  Image image;  // NOLINT(cppcoreguidelines-non-private-member-variables-in-classes)

 private:
  void put_blocks(std::size_t at, std::size_t blocks) {
    image[at] = static_cast<std::uint8_t>(blocks >> 16U);
    image[at + 1] = static_cast<std::uint8_t>(blocks >> 8U);
    image[at + 2] = static_cast<std::uint8_t>(blocks);
  }

  std::size_t table_;
  std::size_t next_ = 1;
};

}  // namespace cmd_builder
