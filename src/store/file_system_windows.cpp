// SPDX-License-Identifier: MIT
// The file calls on Windows: CreateFileW and the wide-character calls for
// any name the file system holds, FlushFileBuffers, the write-through move,
// and the console handler that removes an unfinished temporary file.

// rand_s, the Windows C runtime's source of random numbers, is declared only
// when this is defined before the first standard header.
#define _CRT_RAND_S

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <io.h>
#include <windows.h>

#include "file_system.hpp"

namespace d64marker::file_system {

namespace fs = std::filesystem;

namespace {

// The three answers the store's policy tells apart, in the portable form.
std::error_code last_error() {
  switch (const DWORD code = GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    // A name too long for the file system below, as Wine reports it too:
    // the store only ever adds letters and digits to a valid name.
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::filename_too_long);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

Opened opened(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? Opened{file, last_error()} : Opened{file, {}};
}

// The temporary file a console interrupt must remove. The handler runs on a
// thread of its own, given no arguments, so this is the one piece of state
// the program keeps outside its functions.
// NOLINTNEXTLINE(*-avoid-non-const-global-variables)
std::atomic<const wchar_t*> pending_temporary{nullptr};

// Ctrl+C, Ctrl+Break or a closed console window. The temporary is open with
// FILE_SHARE_DELETE, so it can be deleted while the store still writes it;
// FALSE lets the default handler end the process as the interrupt does.
BOOL WINAPI remove_temporary_on_interrupt(DWORD /*event*/) {
  if (const wchar_t* path = pending_temporary.load()) {
    DeleteFileW(path);
  }
  return FALSE;
}

// ReadFile and WriteFile count in 32 bits.
constexpr std::size_t MAX_TRANSFER = std::size_t{1} << 30U;

}  // namespace

// Ctrl+C and Ctrl+Break wait; closing the console window cannot be held.
HeldInterrupts hold_interrupts() { return {SetConsoleCtrlHandler(nullptr, TRUE) != 0}; }

void release_interrupts(const HeldInterrupts& held) {
  if (held.held) {
    SetConsoleCtrlHandler(nullptr, FALSE);
  }
}

fs::path to_path(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

Opened open_to_read(const fs::path& path) {
  return opened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<std::uint64_t> length_of(File file) {
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool read_exactly(File file, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    DWORD n = 0;
    const auto request = static_cast<DWORD>(std::min(buffer.size(), MAX_TRANSFER));
    if (!ReadFile(file, buffer.data(), request, &n, nullptr) || n == 0) {
      return false;
    }
    buffer = buffer.subspan(n);
  }
  return true;
}

FileStatus status_of(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    return {};
  }
  if (error) {
    return {error};
  }
  FileStatus result{{}, fs::is_regular_file(status) ? FileKind::REGULAR : FileKind::OTHER};
  // Opening for no access at all reads the file's identity, and a folder
  // opens only with the backup flag.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const FileStatus opened_status = status_of(file);
    result.device = opened_status.device;
    result.inode = opened_status.inode;
    CloseHandle(file);
  }
  return result;
}

FileStatus status_of(File file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    return {last_error()};
  }
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  FileStatus result{{}, regular ? FileKind::REGULAR : FileKind::OTHER};
  result.device = information.dwVolumeSerialNumber;
  result.inode =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow;
  return result;
}

File file_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The MinGW standard library cannot read symbolic links: a link given as
// the destination is replaced by the new file.
LinkTarget read_link(const fs::path& /*path*/) { return {}; }

bool may_write(const fs::path& path) {
  // The read-only attribute is the file's own answer, and is asked first: an
  // emulator running with full rights may open the file anyway.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

Opened create_temporary(const fs::path& path) {
  Opened result = opened(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A create cannot miss the file it makes: Wine says so of a name too long
  // for the Linux file system below it.
  if (result.error.value() == ERROR_FILE_NOT_FOUND &&
      result.error.category() == std::system_category()) {
    result.error = std::make_error_code(std::errc::filename_too_long);
  }
  if (!result.error) {
    pending_temporary = path.c_str();
    SetConsoleCtrlHandler(remove_temporary_on_interrupt, TRUE);
  }
  return result;
}

Opened open_to_write(const fs::path& path) {
  return opened(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Opened open_to_update(const fs::path& path) {
  return opened(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::error_code write_all(File file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto request = static_cast<DWORD>(std::min(bytes.size(), MAX_TRANSFER));
    if (!WriteFile(file, bytes.data(), request, &n, nullptr)) {
      return last_error();
    }
    if (n == 0) {
      return std::make_error_code(std::errc::io_error);
    }
    bytes = bytes.subspan(n);
  }
  return {};
}

std::error_code overwrite(File file, std::span<const std::uint8_t> bytes) {
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
    return last_error();
  }
  if (const std::error_code error = write_all(file, bytes)) {
    return error;
  }
  return SetEndOfFile(file) ? std::error_code{} : last_error();
}

std::error_code flush_to_disk(File file) {
  if (FlushFileBuffers(file)) {
    return {};
  }
  const DWORD code = GetLastError();
  return code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_HANDLE ? std::error_code{}
                                                                        : last_error();
}

std::error_code close_file(File file) {
  return CloseHandle(file) ? std::error_code{} : last_error();
}

// Windows files have no POSIX owner or mode, and a read-only file is refused
// before it could be replaced.
std::error_code copy_owner_and_mode(File /*file*/, const FileStatus& /*old*/) { return {}; }

std::error_code rename_temporary(const fs::path& temporary, const fs::path& destination) {
  // The write-through move returns only once the replace is on the disk.
  if (!MoveFileExW(temporary.c_str(), destination.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The replace fails when another program holds the file open. Its share
    // mode must stand, so this is never taken for a folder's refusal that
    // would let the store write the file directly.
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  pending_temporary = nullptr;
  return {};
}

void remove_temporary(const fs::path& temporary) {
  DeleteFileW(temporary.c_str());
  pending_temporary = nullptr;
}

// The write-through move has made the rename durable already.
void sync_folder(const fs::path& /*folder*/) {}

std::uint64_t random_bits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    // The clock and the process still differ from run to run; the
    // exclusive create rules out any clash.
    return GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40U);
  }
  return (static_cast<std::uint64_t>(high) << 32U) | low;
}

// Windows has no file size limit signal.
void ignore_file_size_signal() {}

}  // namespace d64marker::file_system
