// SPDX-License-Identifier: MIT
// Runs a built program as a user would, in a folder of its own, and gives
// back everything it wrote to standard output and its exit status. POSIX
// systems can also run it as another user and under resource limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace run_program {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// What a run may be given beyond its arguments. Windows has none of these:
// a run there ignores as_other_user, and a test that needs a limit or a
// umask is skipped there.
struct Conditions {
  // Runs as the unprivileged user "nobody" when the tests run as root, so
  // that file permissions bind; otherwise the tests' own user is bound.
  bool as_other_user = false;
  std::optional<std::uint64_t> file_size_limit;
  std::optional<std::uint64_t> memory_limit;
  std::optional<unsigned> umask;
  // Standard output into this file instead of the pipe: appended to, as
  // the shell's >> opens it, or cut to nothing first, as > does.
  std::optional<std::filesystem::path> output_file;
  bool append_output = false;
  // Standard error into this file, or into standard output itself, as the
  // shell's 2>&1 sends it; otherwise it is the tests' own.
  std::optional<std::filesystem::path> error_file;
  bool error_into_output = false;
};

struct Result {
  int status = -1;
  std::string output;  // what reached the pipe of standard output
};

#ifdef _WIN32

inline std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One argument as the C runtime's start-up code splits a command line: in
// quotes, with the backslashes before a quote doubled.
inline std::wstring quote_argument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The program's standard output is a pipe; standard input and error are
// the tests' own.
inline Result run(const std::filesystem::path& binary, const std::filesystem::path& folder,
                  const std::vector<std::string>& args, const Conditions& /*conditions*/) {
  std::wstring command = quote_argument(widen("d64marker"));
  for (const std::string& arg : args) {
    command += L' ';
    command += quote_argument(widen(arg));
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    return {};
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // Wine, with many tests starting programs at once, now and then fails to
  // start one; a few tries tell that from a program that cannot start.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) {
      Sleep(200);
    }
    started = CreateProcessW(binary.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &startup, &process);
    start_error = started ? 0 : GetLastError();
  }
  CloseHandle(write_end);
  Result result;
  if (!started) {
    CloseHandle(read_end);
    result.output = "<not started: error " + std::to_string(start_error) + ">";
    return result;
  }
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    result.output.append(buffer, n);
  }
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.status = static_cast<int>(status);
  return result;
}

#else

inline constexpr uid_t NOBODY = 65534;

inline Result run(const std::filesystem::path& binary, const std::filesystem::path& folder,
                  const std::vector<std::string>& args, const Conditions& conditions) {
  // execv takes the arguments as modifiable strings.
  std::vector<std::string> strings{"d64marker"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv(strings.size() + 1, nullptr);
  std::ranges::transform(strings, argv.begin(), [](std::string& arg) { return arg.data(); });
  const bool switch_user = conditions.as_other_user && geteuid() == 0;

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {};
  }
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (conditions.output_file) {
      const int flags = O_WRONLY | O_CREAT | (conditions.append_output ? O_APPEND : O_TRUNC);
      const int output_fd = open(conditions.output_file->c_str(), flags, 0644);
      if (output_fd < 0 || dup2(output_fd, STDOUT_FILENO) < 0) {
        _exit(126);
      }
      close(output_fd);
    }
    if (conditions.error_file) {
      const int error_fd = open(conditions.error_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error_fd < 0 || dup2(error_fd, STDERR_FILENO) < 0) {
        _exit(126);
      }
      close(error_fd);
    }
    if (conditions.error_into_output && dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
      _exit(126);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    if (chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    if (conditions.umask) {
      umask(static_cast<mode_t>(*conditions.umask));
    }
    if (conditions.file_size_limit) {
      // SIGXFSZ keeps its default action, which ends the process: the
      // program must ignore it itself to report the failed write.
      const rlimit limit{*conditions.file_size_limit, *conditions.file_size_limit};
      static_cast<void>(signal(SIGXFSZ, SIG_DFL));
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (conditions.memory_limit) {
      const rlimit limit{*conditions.memory_limit, *conditions.memory_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (switch_user && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
      _exit(126);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Result result;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

#endif

}  // namespace run_program
