// SPDX-License-Identifier: MIT
#include "disk_files.hpp"

#include <algorithm>
#include <utility>

#include "cmd_listing.hpp"
#include "cmd_partitions.hpp"
#include "native_partition.hpp"

namespace d64marker {
namespace {

// The directories of a partition, or nothing when one does not read.
std::optional<std::vector<PlacedDirectory>> read_directories(const Disk& disk, bool native) {
  std::vector<PlacedDirectory> directories;
  if (!native) {
    DirectoryChain chain = read_directory_chain(disk);
    if (chain.damage) {
      return std::nullopt;
    }
    // Reached only once the chain is known to be whole, so the root is never placed with some
    // sectors missing. Its number is 0 and its path is empty.
    directories.push_back({0, {}, std::move(chain.sectors)});
    return directories;
  }
  // One damaged directory drops the whole partition: the tree reports its damage as a whole, and
  // no partial list is returned.
  const NativeTree tree = read_native_tree(disk.file);
  if (tree.damage) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < tree.directories.size(); ++index) {
    const NativeDirectory& directory = tree.directories[index];
    // Each turn adds exactly one directory, so directories.size() equals index here and the number
    // given is the directory's position in the tree.
    PlacedDirectory placed{directories.size(), path_text(native_path(tree, index)), {}};
    for (const Link link : directory.sectors) {
      // The dereference has no check of its own. It relies on a tree without damage holding only
      // links that read on this disk.
      placed.sectors.push_back(*read_sector(disk, link));
    }
    directories.push_back(std::move(placed));
  }
  return directories;
}

// A disk that is not a CMD disk of partitions, as its one partition.
std::optional<Disk> open_whole(std::span<const std::uint8_t> image, SourceKind kind) {
  if (source_kind_info(kind).layout == Layout::NATIVE_PARTITION) {
    return native_disk(image);
  }
  // Only the disk is passed on. The text saying why an image did not open is dropped, and callers
  // see nothing instead.
  return open_disk(image, kind).disk;
}

}  // namespace

// A native partition is cut to the size the table lists, an emulated one to the size its type
// fixes, so size plays no part for the latter. The span cuts are not bounds-checked: start and the
// length used must lie inside the image.
std::optional<Disk> cmd_partition_disk(std::span<const std::uint8_t> image, std::uint8_t type,
                                       std::size_t start, std::size_t size) {
  if (type == static_cast<std::uint8_t>(PartitionType::NATIVE)) {
    return native_disk(image.subspan(start, size));
  }
  const std::size_t image_size = emulated_image_size(type);
  // A size of 0 marks a type that is neither native nor emulated, so nothing is cut from the image
  // for it.
  if (image_size == 0) {
    return std::nullopt;
  }
  // Opened by its type, as the pass opens it.
  return open_disk(image.subspan(start, image_size), emulated_kind(type)).disk;
}

std::optional<Disk> open_partition(std::span<const std::uint8_t> image, std::size_t partition) {
  const SourceKind kind = identify_source(image);
  if (source_kind_info(kind).layout == Layout::CMD_PARTITIONS) {
    const PartitionTable table = read_partition_table(image);
    // Matched by the number each partition carries, not by position in the vector, so gaps in the
    // numbering do no harm.
    const auto found = std::find_if(table.partitions.begin(), table.partitions.end(),
                                    [&](const CmdPartition& p) { return p.number == partition; });
    // Damage in the table refuses the request even when the number was found.
    if (!table.damage.empty() || found == table.partitions.end()) {
      return std::nullopt;
    }
    return cmd_partition_disk(image, found->type, found->start, found->size);
  }
  if (partition != 0) {
    return std::nullopt;
  }
  return open_whole(image, kind);
}

// Partitions that do not open or whose directories do not read are left out, so a position in the
// result is not a partition number. Use the partition field to tell them apart.
std::vector<PlacedPartition> place_directories(std::span<const std::uint8_t> image,
                                               std::optional<std::size_t> only) {
  std::vector<PlacedPartition> placed;
  // Only the partition asked for is opened.
  const auto wanted = [&](std::size_t number) { return !only || *only == number; };
  const auto place = [&](std::size_t number, std::optional<Disk> disk) {
    if (!disk) {
      return;
    }
    // Compares addresses, not contents: a disk counts as native only when it points at this very
    // geometry object.
    const bool native = disk->geometry == &NATIVE_GEOMETRY;
    std::optional<std::vector<PlacedDirectory>> directories = read_directories(*disk, native);
    if (directories) {
      // The disk is copied into the result, so the placed partition keeps its own Disk for reading
      // file chains later.
      placed.push_back({number, *disk, native, std::move(*directories)});
    }
  };
  const SourceKind kind = identify_source(image);
  if (source_kind_info(kind).layout == Layout::CMD_PARTITIONS) {
    const PartitionTable table = read_partition_table(image);
    for (const CmdPartition& partition : table.partitions) {
      if (wanted(partition.number)) {
        place(partition.number,
              cmd_partition_disk(image, partition.type, partition.start, partition.size));
      }
    }
    return placed;
  }
  // A disk without a partition table has number 0 alone. Asking it for partition 3 gives an empty
  // list.
  if (wanted(0)) {
    place(0, open_whole(image, kind));
  }
  return placed;
}

std::optional<FileContents> read_placed_file(std::span<const std::uint8_t> image,
                                             std::size_t partition, std::size_t directory,
                                             std::size_t slot) {
  // With a partition named, the others are never opened, so if the list is not empty its first
  // element is the one asked for.
  const std::vector<PlacedPartition> placed = place_directories(image, partition);
  if (placed.empty() || directory >= placed.front().directories.size()) {
    return std::nullopt;
  }
  const PlacedPartition& found = placed.front();
  const std::vector<Sector>& sectors = found.directories[directory].sectors;
  // Eight slots share a sector: slot 19 is entry 3 of sector 2 (19 / 8 = 2, 19 % 8 = 3), so a
  // chain of two sectors is refused here.
  if (slot / ENTRIES_PER_SECTOR >= sectors.size()) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> entry =
      std::span(sectors[slot / ENTRIES_PER_SECTOR].bytes)
          .subspan(slot % ENTRIES_PER_SECTOR * ENTRY_SIZE, ENTRY_SIZE);
  // A subdirectory's entry starts at its header, which is no file.
  if (entry[ENTRY_FILE_TYPE] == 0 || (found.native && is_native_directory_entry(entry))) {
    return std::nullopt;
  }
  // The link is followed on the partition's own disk, because its track and sector count from the
  // partition's start, not the file's.
  return read_file_chain(found.disk, Link{entry[ENTRY_START], entry[ENTRY_START + 1]});
}

std::vector<PlacedPicture> list_placed_pictures(std::span<const std::uint8_t> image) {
  // The temporary list lives until the call returns, which is long enough for the span that views
  // it.
  return list_placed_pictures(place_directories(image));
}

std::vector<PlacedPicture> list_placed_pictures(std::span<const PlacedPartition> partitions) {
  std::vector<PlacedPicture> pictures;
  for (const PlacedPartition& partition : partitions) {
    for (const PlacedDirectory& directory : partition.directories) {
      // Each entry's slot is used below as an index into these same sectors without a check, so it
      // must count from this directory's first sector.
      for (PictureEntry& entry : list_pictures(partition.disk, directory.sectors)) {
        // A subdirectory's entry leads to its header, whatever its chain
        // measures.
        const std::span<const std::uint8_t> bytes =
            std::span(directory.sectors[entry.slot / ENTRIES_PER_SECTOR].bytes)
                .subspan(entry.slot % ENTRIES_PER_SECTOR * ENTRY_SIZE, ENTRY_SIZE);
        if (!partition.native || !is_native_directory_entry(bytes)) {
          pictures.push_back({partition.partition, directory.directory, directory.path, entry});
        }
      }
    }
  }
  return pictures;
}

}  // namespace d64marker
