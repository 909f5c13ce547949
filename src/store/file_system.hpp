// SPDX-License-Identifier: MIT
// The operating system's file calls that loading and storing an image need,
// one short function per operation: file_system_posix.cpp and
// file_system_windows.cpp implement them, and the build compiles the one of
// its system. Nothing here decides what to do when a call fails: each
// operation reports the system's answer, and the store's policy in
// image_file.cpp chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <csignal>
#endif

namespace d64marker::file_system {

#ifdef _WIN32
using File = void*;  // a HANDLE
#else
using File = int;  // a file descriptor
#endif

// An open file, or the reason none was opened.
struct Opened {
  File file{};
  std::error_code error;
};

enum class FileKind { MISSING, REGULAR, OTHER };

// What a path leads to, after its symbolic links, and whether the path is
// one itself. OTHER is a folder, device, FIFO, socket or terminal. The owner
// and mode are POSIX's (0 on Windows). The device and inode tell which file
// it is (on Windows, the volume's serial number and the file's index).
struct FileStatus {
  std::error_code error;
  FileKind kind = FileKind::MISSING;
  bool is_link = false;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A path from a UTF-8 name as the program's arguments give it. On Windows the
// program's manifest makes UTF-8 its code page, and files are opened through
// the wide-character calls, so that any name the file system holds works.
std::filesystem::path to_path(const std::string& name);

// Opens a file for reading, without waiting for a FIFO's writer.
Opened open_to_read(const std::filesystem::path& path);

// The length of an open file, from its status, or for a device by seeking
// to its end and back; nothing for a folder, FIFO or socket, which have no
// length to measure.
std::optional<std::uint64_t> length_of(File file);

// Fills the buffer from the file's current position; false when the file
// ends first or a read fails.
bool read_exactly(File file, std::span<std::uint8_t> buffer);

// The status of a path; error is set when it cannot be read, except for a
// path that does not exist, which is MISSING.
FileStatus status_of(const std::filesystem::path& path);

// The status of an open file, such as a standard stream's.
FileStatus status_of(File file);

// Whether both name one existing file, the same device and inode.
inline bool is_same_file(const FileStatus& a, const FileStatus& b) {
  return !a.error && !b.error && a.kind != FileKind::MISSING && b.kind != FileKind::MISSING &&
         a.device == b.device && a.inode == b.inode;
}

// The file a C stream writes to, such as standard output's descriptor.
File file_of(std::FILE* stream);

// The target of a symbolic link as it is written; nothing when the path is
// no link. error is set when the path could not be asked.
struct LinkTarget {
  std::optional<std::filesystem::path> target;
  std::error_code error;
};
LinkTarget read_link(const std::filesystem::path& path);

// Whether the user may write the existing file; nothing is changed.
bool may_write(const std::filesystem::path& path);

// Creates a new file for writing, never one that exists already (then error
// is std::errc::file_exists), with the permissions of a plain create. Until
// it is renamed or removed below, an interrupt removes it before the process
// ends; the path must live that long.
Opened create_temporary(const std::filesystem::path& path);

// Opens an existing file, or a device or FIFO, to write it in place.
Opened open_to_write(const std::filesystem::path& path);

// Opens an existing regular file to read its bytes and then overwrite them.
Opened open_to_update(const std::filesystem::path& path);

// Writes all bytes from the file's current position.
std::error_code write_all(File file, std::span<const std::uint8_t> bytes);

// Writes the bytes from the start of the file and cuts it to their length.
std::error_code overwrite(File file, std::span<const std::uint8_t> bytes);

// Waits until the file's bytes are on the disk itself. A pipe, terminal or
// device that has nothing to flush is no error.
std::error_code flush_to_disk(File file);

// Closes the file; an error means its bytes may not all have been written.
std::error_code close_file(File file);

// Gives a new file the owner, group and permission bits of the one it
// replaces. The owner is kept only where the system permits it (a user may
// not give a file away); the permission bits must be kept.
std::error_code copy_owner_and_mode(File file, const FileStatus& old);

// Renames a file made by create_temporary over the destination, so that the
// destination holds either its old bytes or all the new ones.
std::error_code rename_temporary(const std::filesystem::path& temporary,
                                 const std::filesystem::path& destination);

// Removes a file made by create_temporary.
void remove_temporary(const std::filesystem::path& temporary);

// Makes a rename in the folder durable. The image is in place already, so a
// folder that cannot be synced is not a failure, and nothing is reported.
void sync_folder(const std::filesystem::path& folder);

// Interrupts held back by hold_interrupts; empty where they could not be.
#ifdef _WIN32
struct HeldInterrupts {
  bool held = false;
};
#else
using HeldInterrupts = std::optional<sigset_t>;
#endif

// Holds back the interrupts (SIGINT, SIGTERM and SIGHUP; Ctrl+C on Windows)
// until release_interrupts lets them through, so that the steps between
// end before an interrupt ends the process. On POSIX systems the file size
// signal is held with them and stays held: a write past the file size limit
// then fails with an error instead of ending the process.
HeldInterrupts hold_interrupts();
void release_interrupts(const HeldInterrupts& held);

// Bits for a file name that differ from run to run and from call to call.
std::uint64_t random_bits();

// Whether an error says that the folder refuses the operation itself (the
// user may not create or replace files there), not that it went wrong.
inline bool is_refusal(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// Makes a write past the file size limit fail with an error instead of
// ending the process, for the writes that come after no create_temporary
// (which holds the signal already).
void ignore_file_size_signal();

}  // namespace d64marker::file_system
