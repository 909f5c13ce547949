// SPDX-License-Identifier: MIT
// The file calls on POSIX systems: open, fstat, read and write on
// descriptors, fsync of the file and of its folder, rename, and the signal
// handler that removes an unfinished temporary file.
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "file_system.hpp"

namespace d64marker::file_system {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

Opened opened(int file) { return file < 0 ? Opened{-1, last_error()} : Opened{file, {}}; }

FileStatus from_stat(const struct stat& status) {
  FileStatus result;
  result.kind = S_ISREG(status.st_mode) ? FileKind::REGULAR : FileKind::OTHER;
  result.mode = status.st_mode & 07777U;
  result.owner = status.st_uid;
  result.group = status.st_gid;
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.inode = static_cast<std::uint64_t>(status.st_ino);
  return result;
}

// The interrupts that remove the temporary file: a key press, a kill and a
// closed terminal.
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file an interrupt must remove. A signal handler is given no
// arguments, so this is the one piece of state the program keeps outside its
// functions; a lock-free atomic may be read inside the handler.
// NOLINTNEXTLINE(*-avoid-non-const-global-variables)
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Only async-signal-safe calls: unlink, signal and raise. With its default
// action restored, the same signal ends the process, so that the shell or
// xargs sees an interrupt, not an exit status.
void remove_temporary_and_end(int signal_number) {
  if (const char* path = pending_temporary.load()) {
    unlink(path);
  }
  static_cast<void>(std::signal(signal_number, SIG_DFL));
  static_cast<void>(std::raise(signal_number));
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : INTERRUPTS) {
    sigaddset(&set, signal_number);
  }
  return set;
}

// Installs the handler for every interrupt, and puts back the ones that were
// ignored: a run started with one ignored (under nohup, or as a background
// job) keeps it ignored. Called with the interrupts held, so that an ignored
// one that comes meanwhile waits, and is dropped when it is ignored again.
// A handler that cannot be installed leaves the store working, only
// without the cleanup.
void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
  action.sa_mask = interrupt_set();
  for (const int signal_number : INTERRUPTS) {
    struct sigaction old {};
    if (sigaction(signal_number, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
      static_cast<void>(sigaction(signal_number, &old, nullptr));
    }
  }
}

}  // namespace

HeldInterrupts hold_interrupts() {
  sigset_t held = interrupt_set();
  sigaddset(&held, SIGXFSZ);
  sigset_t old;
  if (sigprocmask(SIG_BLOCK, &held, &old) != 0) {
    return std::nullopt;
  }
  return old;
}

void release_interrupts(const HeldInterrupts& held) {
  if (held) {
    // SIGXFSZ stays held until the process ends: a write past the file size
    // limit then fails with EFBIG, which the store reports, where the
    // signal's default action would end the process.
    sigset_t mask = *held;
    sigaddset(&mask, SIGXFSZ);
    static_cast<void>(sigprocmask(SIG_SETMASK, &mask, nullptr));
  }
}

fs::path to_path(const std::string& name) { return fs::path(name); }

Opened open_to_read(const fs::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; regular files ignore the flag.
  return opened(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

std::optional<std::uint64_t> length_of(File file) {
  struct stat status {};
  if (fstat(file, &status) != 0 || S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode) ||
      S_ISSOCK(status.st_mode)) {
    return std::nullopt;
  }
  if (S_ISREG(status.st_mode)) {
    return static_cast<std::uint64_t>(status.st_size);
  }
  // A device's status gives no length: its end is sought.
  const off_t end = lseek(file, 0, SEEK_END);
  if (end < 0 || lseek(file, 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(end);
}

bool read_exactly(File file, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const ssize_t n = read(file, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

FileStatus status_of(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? FileStatus{} : FileStatus{last_error()};
  }
  if (!S_ISLNK(status.st_mode)) {
    return from_stat(status);
  }
  // Only a link is asked again, for what it leads to.
  FileStatus followed;
  if (stat(path.c_str(), &status) == 0) {
    followed = from_stat(status);
  } else if (errno != ENOENT) {
    followed.error = last_error();
  }
  followed.is_link = true;
  return followed;
}

FileStatus status_of(File file) {
  struct stat status {};
  if (fstat(file, &status) != 0) {
    return {last_error()};
  }
  return from_stat(status);
}

File file_of(std::FILE* stream) { return fileno(stream); }

LinkTarget read_link(const fs::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      // EINVAL: a file that is no link; ENOENT: the end of a dangling chain.
      return errno == EINVAL || errno == ENOENT ? LinkTarget{} : LinkTarget{{}, last_error()};
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return {fs::path(target), {}};
    }
    target.resize(target.size() * 2);
  }
}

bool may_write(const fs::path& path) {
  // The effective user's rights, as an open for writing would find them:
  // the permission bits, access lists, a read-only file system, an
  // immutable file.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

Opened create_temporary(const fs::path& path) {
  // Held, so that no interrupt can come between the create and the note of
  // the file that the handler must remove.
  const HeldInterrupts held = hold_interrupts();
  // 0666, as any program creates a file: the umask takes off the rest.
  const Opened file =
      opened(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (!file.error) {
    catch_interrupts();
    pending_temporary = path.c_str();
  }
  release_interrupts(held);
  return file;
}

Opened open_to_write(const fs::path& path) {
  return opened(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
}

Opened open_to_update(const fs::path& path) {
  return opened(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

std::error_code write_all(File file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(file, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return last_error();
    }
    if (n == 0) {
      return std::make_error_code(std::errc::io_error);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code overwrite(File file, std::span<const std::uint8_t> bytes) {
  if (lseek(file, 0, SEEK_SET) != 0) {
    return last_error();
  }
  if (const std::error_code error = write_all(file, bytes)) {
    return error;
  }
  return ftruncate(file, static_cast<off_t>(bytes.size())) == 0 ? std::error_code{} : last_error();
}

std::error_code flush_to_disk(File file) {
  if (fsync(file) == 0) {
    return {};
  }
  return errno == EINVAL || errno == ENOTSUP ? std::error_code{} : last_error();
}

std::error_code close_file(File file) {
  return close(file) == 0 ? std::error_code{} : last_error();
}

std::error_code copy_owner_and_mode(File file, const FileStatus& old) {
  // Root may give the file back to its owner; a user may keep its group
  // where he belongs to it. A refusal (EPERM, or EINVAL for an owner this
  // system cannot name) leaves the file the user's own, as any file he
  // writes anew; any other failure fails the store.
  const auto refused = [] { return errno == EPERM || errno == EINVAL; };
  if (fchown(file, old.owner, old.group) != 0) {
    if (!refused()) {
      return last_error();
    }
    if (fchown(file, static_cast<uid_t>(-1), old.group) != 0 && !refused()) {
      return last_error();
    }
  }
  // After the owner: a change of owner clears the set-user-ID bit.
  return fchmod(file, static_cast<mode_t>(old.mode)) == 0 ? std::error_code{} : last_error();
}

// An interrupt between the rename or the removal and the note that the file
// is gone only removes a name that no longer exists: neither is held.
std::error_code rename_temporary(const fs::path& temporary, const fs::path& destination) {
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
    return last_error();
  }
  pending_temporary = nullptr;
  return {};
}

void remove_temporary(const fs::path& temporary) {
  static_cast<void>(unlink(temporary.c_str()));
  pending_temporary = nullptr;
}

void sync_folder(const fs::path& folder) {
  const int file =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (file >= 0) {
    static_cast<void>(fsync(file));
    static_cast<void>(close(file));
  }
}

std::uint64_t random_bits() {
  // The exclusive create, not the name, rules out a clash, so the name need
  // only differ from one run and one try to the next: the clock in
  // nanoseconds, read without a system call, and the address that the
  // system gave the stack at random, mixed so that every bit depends on
  // both (splitmix64's finaliser).
  timespec now{};
  static_cast<void>(clock_gettime(CLOCK_REALTIME, &now));
  const int on_the_stack = 0;
  std::uint64_t bits = (static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U +
                        static_cast<std::uint64_t>(now.tv_nsec)) ^
                       static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(&on_the_stack));
  bits = (bits ^ (bits >> 30U)) * 0xBF58476D1CE4E5B9U;
  bits = (bits ^ (bits >> 27U)) * 0x94D049BB133111EBU;
  return bits ^ (bits >> 31U);
}

void ignore_file_size_signal() { static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); }

}  // namespace d64marker::file_system
