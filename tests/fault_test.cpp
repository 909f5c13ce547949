// SPDX-License-Identifier: MIT
// Runs the built program under strace and makes its system calls fail, one
// at a time, the way a full disk, a dying drive or a process out of
// descriptors would. Whatever fails, the program must end with one of its
// own statuses, say what failed, and leave the destination either converted
// or exactly as it was, with no file left behind. The same traces show the
// order of the store's steps, and a run held inside its first write shows
// what an interrupt leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "disk_image.hpp"
#include "image_builder.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using image_builder::demo_image;
using image_builder::Image;
using image_builder::marker_offset;
using test_support::ADDRESS_SANITIZER;
using test_support::read_file;
using test_support::write_file;

// What the static C library does before main (and at exit), and the memory
// calls of the allocator, as a trace of a clean run shows them. They are
// not the program's I/O and are never made to fail; readlink of
// /proc/self/exe and getrandom also come before main, but the program may
// make them itself, so they are injected like any other call.
constexpr std::array<std::string_view, 14> START_UP_AND_MEMORY_CALLS = {
    "execve", "brk",    "arch_prctl", "set_tid_address", "set_robust_list", "rseq", "prlimit64",
    "mmap",   "munmap", "mprotect",   "mremap",          "madvise",         "exit", "exit_group",
};

// Failures of opening a file: a broken disk, a full one (the temporary's
// creation needs a free inode), no descriptor left, and a name too long
// for the file system, which the store answers with a shorter name.
constexpr std::array<std::string_view, 4> OPEN_ERRORS = {"EIO", "ENOSPC", "EMFILE", "ENAMETOOLONG"};
constexpr std::string_view OTHER_ERROR = "EIO";

constexpr std::array<std::string_view, 3> RENAME_CALLS = {"rename", "renameat", "renameat2"};
constexpr std::array<std::string_view, 6> WRITE_CALLS = {"write",   "pwrite64", "writev",
                                                         "pwritev", "pwritev2", "sendfile"};
constexpr std::array<std::string_view, 2> SYNC_CALLS = {"fsync", "fdatasync"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::ranges::find(names, name) != names.end();
}

// The demo image's entries in use whose names begin with the inverted
// spade; -std turns that first name byte into the question mark.
struct Slot {
  d64marker::Link sector;
  std::size_t slot;
};
constexpr std::array<Slot, 4> SPADE_NAMED_ENTRIES = {Slot{{18, 1}, 0}, Slot{{18, 1}, 1},
                                                     Slot{{18, 1}, 7}, Slot{{18, 4}, 1}};

Image std_converted_demo() {
  Image image = demo_image();
  for (const Slot& entry : SPADE_NAMED_ENTRIES) {
    image[marker_offset(entry.sector, entry.slot)] = d64marker::STD_MARKER;
  }
  return image;
}

// The demo image has nine entries in use.
constexpr std::string_view DEMO_PROGRESS = "Updating: .........";
constexpr std::string_view SOURCE = "src.d64";
// Not what a plain create gives, so that a replaced file that lost its
// mode shows.
constexpr fs::perms FILE_MODE =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
Image old_bytes() { return Image(1000, 0x55); }

struct Scenario {
  std::string_view name;
  std::string_view destination;
  bool destination_exists;
};
constexpr Scenario NEW_DESTINATION{"new", "dest.d64", false};
constexpr Scenario EXISTING_DESTINATION{"existing", "old.d64", true};
constexpr Scenario IN_PLACE{"in-place", "src.d64", true};
constexpr std::array<Scenario, 3> SCENARIOS = {NEW_DESTINATION, EXISTING_DESTINATION, IN_PLACE};

// The source, and the existing destination where the scenario has one;
// returns the destination's bytes before the run.
std::optional<Image> prepare(const fs::path& folder, const Scenario& scenario) {
  write_file(folder / SOURCE, demo_image());
  fs::permissions(folder / SOURCE, FILE_MODE);
  if (scenario.destination == SOURCE) {
    return demo_image();
  }
  if (!scenario.destination_exists) {
    return std::nullopt;
  }
  write_file(folder / scenario.destination, old_bytes());
  fs::permissions(folder / scenario.destination, FILE_MODE);
  return old_bytes();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::optional<fs::path> find_strace() {
  if (const char* search = std::getenv("PATH"); search != nullptr) {
    std::string_view rest = search;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.empty()) {
        continue;
      }
      const fs::path candidate = fs::path(folder) / "strace";
      if (access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  if (access("/usr/bin/strace", X_OK) == 0) {
    return fs::path("/usr/bin/strace");
  }
  return std::nullopt;
}

// A started program: its pid and the read end of its standard output.
struct Process {
  pid_t pid = -1;
  int output = -1;
};

// Starts command[0], a full path, in the folder, with standard input from
// /dev/null and standard output into a pipe. The interrupt signals are set
// back to their defaults: a shell that started the tests in the background
// ignores SIGINT, and the program would inherit that.
Process start(const std::vector<std::string>& command, const fs::path& folder) {
  std::vector<std::string> strings = command;
  std::vector<char*> argv(strings.size() + 1, nullptr);
  std::ranges::transform(strings, argv.begin(),
                         [](std::string& argument) { return argument.data(); });
  std::array<int, 2> pipe_ends{};
  if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_fd, STDIN_FILENO);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      static_cast<void>(signal(sig, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  if (pid < 0) {
    close(pipe_ends[0]);
    return {};
  }
  return {pid, pipe_ends[0]};
}

struct Finished {
  int wait_status = -1;
  std::string output;
};

// Reads the output to its end and waits for the process.
Finished finish(const Process& process) {
  Finished finished;
  std::array<char, 4096> buffer{};
  for (ssize_t n = 0; (n = read(process.output, buffer.data(), buffer.size())) > 0;) {
    finished.output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  close(process.output);
  waitpid(process.pid, &finished.wait_status, 0);
  return finished;
}

// One system call as strace -f logs it:
//   PID  name(args) = result [ERRNO (text)] [(INJECTED)]
struct Call {
  std::string name;
  std::string args;
  long long result = -1;
  bool injected = false;
};

struct Trace {
  std::vector<Call> calls;
  // From the "+++ exited with 0 +++" or "+++ killed by SIGINT +++" line.
  std::string end;
  std::optional<long> first_pid;
};

// Splits "PID  rest" into the pid and the rest.
std::optional<long> leading_pid(std::string_view line, std::string_view& rest) {
  long pid = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
  if (error != std::errc()) {
    return std::nullopt;
  }
  rest = line.substr(static_cast<std::size_t>(end - line.data()));
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  return pid;
}

std::optional<Call> parse_call(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t equals = text.rfind(" = ");
  if (open == std::string_view::npos || equals == std::string_view::npos || equals < open) {
    return std::nullopt;
  }
  Call call;
  call.name = std::string(text.substr(0, open));
  // strace pads the closing parenthesis with blanks up to a column.
  std::string_view args = text.substr(open + 1, equals - open - 1);
  args.remove_suffix(args.size() - std::min(args.find_last_not_of(' ') + 1, args.size()));
  if (args.ends_with(')')) {
    args.remove_suffix(1);
  }
  call.args = std::string(args);
  const std::string_view result = text.substr(equals + 3);
  std::from_chars(result.data(), result.data() + result.size(), call.result);
  call.injected = result.find("(INJECTED)") != std::string_view::npos;
  return call;
}

// A call that another process's line interrupts is logged in two pieces,
// "name(args <unfinished ...>" and "<... name resumed>rest"; they are
// joined again.
Trace read_trace(const fs::path& log) {
  constexpr std::string_view UNFINISHED = " <unfinished ...>";
  constexpr std::string_view RESUMED = " resumed>";
  Trace trace;
  std::map<long, std::string> unfinished;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::string_view rest;
    const std::optional<long> pid = leading_pid(line, rest);
    if (!pid) {
      continue;
    }
    if (!trace.first_pid) {
      trace.first_pid = pid;
    }
    if (rest.starts_with("+++ ") && rest.ends_with(" +++")) {
      trace.end = std::string(rest.substr(4, rest.size() - 8));
      continue;
    }
    if (rest.ends_with(UNFINISHED)) {
      rest.remove_suffix(UNFINISHED.size());
      unfinished[*pid] = std::string(rest);
      continue;
    }
    std::string joined;
    if (rest.starts_with("<... ")) {
      const std::size_t resumed = rest.find(RESUMED);
      if (resumed == std::string_view::npos) {
        continue;
      }
      joined = unfinished[*pid] + std::string(rest.substr(resumed + RESUMED.size()));
      rest = joined;
    }
    if (std::optional<Call> call = parse_call(rest)) {
      trace.calls.push_back(std::move(*call));
    }
  }
  return trace;
}

// The strings in a call's arguments, with strace's escapes undone.
std::vector<std::string> quoted_strings(std::string_view args) {
  std::vector<std::string> strings;
  for (std::size_t i = args.find('"'); i != std::string_view::npos; i = args.find('"', i + 1)) {
    std::string text;
    for (++i; i < args.size() && args[i] != '"'; ++i) {
      if (args[i] != '\\' || i + 1 == args.size()) {
        text.push_back(args[i]);
        continue;
      }
      const char escaped = args[++i];
      int base = 8;
      std::size_t digits = 3;
      if (escaped == 'x') {
        base = 16;
        digits = 2;
        ++i;
      } else if (escaped < '0' || escaped > '7') {
        text.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
        continue;
      }
      unsigned value = 0;
      const std::string_view number = args.substr(i, digits);
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), value, base);
      i += static_cast<std::size_t>(end - number.data()) - 1;
      text.push_back(static_cast<char>(value));
    }
    strings.push_back(std::move(text));
  }
  return strings;
}

// The call's first argument when it is a number, a descriptor for most
// calls.
std::optional<int> first_number(std::string_view args) {
  int number = 0;
  const auto [end, error] = std::from_chars(args.data(), args.data() + args.size(), number);
  if (error != std::errc() || (end != args.data() + args.size() && *end != ',')) {
    return std::nullopt;
  }
  return number;
}

// Paths of the program's calls are taken relative to the folder it runs
// in; the file need not exist any more.
fs::path resolved(const fs::path& base, const std::string& path) {
  std::error_code error;
  const fs::path full = fs::path(path).is_absolute() ? fs::path(path) : base / path;
  fs::path canonical = fs::weakly_canonical(full, error);
  return error ? full.lexically_normal() : canonical;
}

// Each call of the trace with the file it works on: for openat the file it
// opened, for calls on a descriptor the file that descriptor was opened
// on, followed through openat results, duplicates and closes.
struct FileCall {
  const Call* call;
  std::optional<fs::path> file;
};

std::vector<FileCall> with_files(const Trace& trace, const fs::path& folder) {
  std::map<long long, fs::path> open_files;
  std::vector<FileCall> file_calls;
  const fs::path base = resolved(folder, ".");
  for (const Call& call : trace.calls) {
    FileCall file_call{&call, std::nullopt};
    const std::optional<int> descriptor = first_number(call.args);
    if (descriptor && open_files.contains(*descriptor)) {
      file_call.file = open_files[*descriptor];
    }
    if (call.name == "openat" && call.result >= 0) {
      const std::vector<std::string> strings = quoted_strings(call.args);
      const fs::path from =
          descriptor && open_files.contains(*descriptor) ? open_files[*descriptor] : base;
      if (!strings.empty()) {
        file_call.file = resolved(from, strings.front());
        open_files[call.result] = *file_call.file;
      }
    } else if (call.name == "close" && descriptor) {
      open_files.erase(*descriptor);
    } else if ((call.name.starts_with("dup") ||
                (call.name == "fcntl" && call.args.find("F_DUPFD") != std::string::npos)) &&
               call.result >= 0 && file_call.file) {
      open_files[call.result] = *file_call.file;
    }
    file_calls.push_back(file_call);
  }
  return file_calls;
}

std::string shown(const Call& call) {
  constexpr std::size_t LONGEST = 90;
  std::string args = call.args.size() > LONGEST ? call.args.substr(0, LONGEST) + "..." : call.args;
  return call.name + "(" + args + ") = " + std::to_string(call.result);
}

// Writes into the destination itself, through a descriptor opened on its
// path, instead of into a temporary file.
std::vector<std::string> direct_writes(const Trace& trace, const fs::path& folder,
                                       const fs::path& destination) {
  std::vector<std::string> writes;
  for (const FileCall& file_call : with_files(trace, folder)) {
    if (is_one_of(file_call.call->name, WRITE_CALLS) && file_call.file == destination) {
      writes.push_back(shown(*file_call.call));
    }
  }
  return writes;
}

// What a clean store must show in its trace: the file renamed over the
// destination was created new, never opened over a file that stood there,
// and synced after its last write and before the rename; the destination's
// folder was synced after it. Returns what is missing.
std::vector<std::string> store_order_problems(const Trace& trace, const fs::path& folder,
                                              const fs::path& destination) {
  const std::vector<FileCall> file_calls = with_files(trace, folder);
  std::optional<std::size_t> rename;
  fs::path renamed;
  for (std::size_t i = 0; i < file_calls.size(); ++i) {
    const Call& call = *file_calls[i].call;
    const std::vector<std::string> paths = quoted_strings(call.args);
    if (is_one_of(call.name, RENAME_CALLS) && call.result == 0 && paths.size() == 2 &&
        resolved(folder, paths[1]) == destination) {
      rename = i;
      renamed = resolved(folder, paths[0]);
    }
  }
  if (!rename) {
    return {"no rename onto " + destination.string() + " in the trace"};
  }
  std::vector<std::string> problems;
  const auto created =
      std::find_if(file_calls.begin(), file_calls.begin() + static_cast<std::ptrdiff_t>(*rename),
                   [&](const FileCall& file_call) {
                     return file_call.call->name == "openat" && file_call.file == renamed;
                   });
  if (created == file_calls.begin() + static_cast<std::ptrdiff_t>(*rename) ||
      created->call->args.find("O_CREAT|O_EXCL") == std::string::npos) {
    problems.push_back(renamed.filename().string() + " was not created with O_CREAT|O_EXCL");
  }
  std::optional<std::size_t> last_write;
  std::optional<std::size_t> file_sync;
  for (std::size_t i = 0; i < *rename; ++i) {
    if (file_calls[i].file != renamed) {
      continue;
    }
    if (is_one_of(file_calls[i].call->name, WRITE_CALLS)) {
      last_write = i;
      file_sync.reset();
    } else if (is_one_of(file_calls[i].call->name, SYNC_CALLS) && file_calls[i].call->result == 0) {
      file_sync = i;
    }
  }
  if (!last_write) {
    problems.push_back("nothing was written to " + renamed.filename().string() +
                       " before it was renamed over the destination");
  } else if (!file_sync) {
    problems.push_back("no fsync or fdatasync of " + renamed.filename().string() +
                       " between its last write and the rename");
  }
  const fs::path destination_folder = destination.parent_path();
  const bool folder_synced =
      std::any_of(file_calls.begin() + static_cast<std::ptrdiff_t>(*rename) + 1, file_calls.end(),
                  [&](const FileCall& file_call) {
                    return file_call.call->name == "fsync" && file_call.file == destination_folder;
                  });
  if (!folder_synced) {
    problems.push_back("no fsync of a descriptor opened on the folder " +
                       destination_folder.string() + " after the rename");
  }
  return problems;
}

// The whole output of a run that ended with this status, or nothing for
// the statuses whose text the checks below do not know.
std::optional<std::string> expected_output(int status, const Scenario& scenario) {
  const std::string source(SOURCE);
  const std::string destination(scenario.destination);
  switch (status) {
    case 0:
      return std::string(DEMO_PROGRESS);
    case 3:
      return "ERROR: File '" + source + "' not found.";
    case 4:
      return "ERROR: File '" + source + "' could not be read.\n";
    case 5:
      return std::string(DEMO_PROGRESS) + "\nERROR: File '" + destination +
             "' could not be written.\n";
    default:
      return std::nullopt;
  }
}

std::string outcome_word(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    return "killed";
  }
  switch (WEXITSTATUS(wait_status)) {
    case 0:
      return "converted";
    case 1:
    case 2:
      return "usage";
    case 3:
      return "not-found";
    case 4:
      return "unreadable";
    case 5:
      return "refused";
    default:
      return "status-" + std::to_string(WEXITSTATUS(wait_status));
  }
}

// Everything a run with one injected fault must hold to. Returns what it
// broke.
std::vector<std::string> fault_run_problems(const Finished& run, const Trace& trace,
                                            const fs::path& folder, const Scenario& scenario,
                                            const std::optional<Image>& before,
                                            const std::set<std::string>& names_before) {
  std::vector<std::string> problems;
  if (WIFSIGNALED(run.wait_status)) {
    return {"strace ended by signal " + std::to_string(WTERMSIG(run.wait_status)) +
            ", the program's own end: '" + trace.end + "'"};
  }
  const int status = WEXITSTATUS(run.wait_status);
  if (trace.end != "exited with " + std::to_string(status)) {
    problems.push_back("strace exited with " + std::to_string(status) +
                       ", the program's end was '" + trace.end + "'");
  }
  if (status > 5) {
    problems.push_back("exit status " + std::to_string(status) + " is none of the program's");
  }
  const fs::path destination = folder / scenario.destination;
  // The fault may hit the one write of the output itself.
  const bool output_lost = std::ranges::any_of(trace.calls, [](const Call& call) {
    return call.injected && is_one_of(call.name, WRITE_CALLS) && first_number(call.args) == 1;
  });
  const std::optional<std::string> output = expected_output(status, scenario);
  if (!output_lost && output && run.output != *output) {
    problems.push_back("printed '" + run.output + "', expected '" + *output + "'");
  }
  if (!output_lost && !output && run.output.find("ERROR: ") == std::string::npos) {
    problems.push_back("printed no ERROR line: '" + run.output + "'");
  }
  std::set<std::string> names_expected = names_before;
  if (status == 0) {
    names_expected.emplace(scenario.destination);
    if (read_file(destination) != std_converted_demo()) {
      problems.push_back("status 0, but the destination is not the converted image");
    }
    if (scenario.destination_exists && fs::status(destination).permissions() != FILE_MODE) {
      problems.push_back("status 0, but the replaced destination lost its mode");
    }
  } else if (before && read_file(destination) != *before) {
    problems.push_back("the destination changed, though the run failed");
  } else if (!before && fs::exists(destination)) {
    problems.push_back("a new destination was left behind by a failed run");
  }
  if (scenario.destination != SOURCE && read_file(folder / SOURCE) != demo_image()) {
    problems.push_back("the source changed");
  }
  if (names_in(folder) != names_expected) {
    std::string names;
    for (const std::string& name : names_in(folder)) {
      names += " " + name;
    }
    problems.push_back("the folder holds:" + names);
  }
  // Only a folder that refuses new files or the rename lets the program
  // write the destination in place, and no fault here is one of those.
  std::ranges::transform(
      direct_writes(trace, folder, resolved(folder, std::string(scenario.destination))),
      std::back_inserter(problems),
      [](const std::string& write) { return "wrote the destination directly: " + write; });
  return problems;
}

// One row of the table: the outcome of the fault at each n, 1 to count.
struct FaultRow {
  std::string scenario;
  std::string call;
  std::string error;
  std::vector<std::string> outcomes;
  std::vector<bool> passed;
};

// "1 not-found, 2 unreadable, 3-6 refused, 7 converted!": runs of equal
// outcomes as ranges of n; a run that broke a check is marked with "!".
std::string outcome_ranges(const FaultRow& row) {
  std::ostringstream text;
  for (std::size_t first = 0; first < row.outcomes.size();) {
    std::size_t last = first;
    while (last + 1 < row.outcomes.size() && row.outcomes[last + 1] == row.outcomes[first] &&
           row.passed[last + 1] == row.passed[first]) {
      ++last;
    }
    text << (first == 0 ? "" : ", ") << first + 1;
    if (last > first) {
      text << '-' << last + 1;
    }
    text << ' ' << row.outcomes[first] << (row.passed[first] ? "" : "!");
    first = last + 1;
  }
  return text.str();
}

void print_fault_table(const std::vector<FaultRow>& rows) {
  std::map<std::string, std::size_t> per_outcome;
  std::map<std::string, std::size_t> per_scenario;
  std::size_t faults = 0;
  std::size_t broken = 0;
  std::ostringstream table;
  table << "Injected faults: scenario, call, error, then the outcome for each n: converted (status "
           "0), usage (1, 2), not-found (3), unreadable (4), refused (5); '!' marks a run that "
           "broke a check\n";
  for (const FaultRow& row : rows) {
    table << "  " << std::left;
    table.width(9);
    table << row.scenario;
    table.width(15);
    table << row.call;
    table.width(13);
    table << row.error << outcome_ranges(row) << '\n';
    for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
      ++per_outcome[row.outcomes[i]];
      if (!row.passed[i]) {
        ++broken;
      }
    }
    per_scenario[row.scenario] += row.outcomes.size();
    faults += row.outcomes.size();
  }
  table << "Total: " << faults << " faults (";
  for (const Scenario& scenario : SCENARIOS) {
    const std::string name(scenario.name);
    table << (name == SCENARIOS.front().name ? "" : ", ") << name << " " << per_scenario[name];
  }
  table << "):";
  for (const auto& [outcome, count] : per_outcome) {
    table << " " << outcome << " " << count;
  }
  table << "; " << broken << " broke a check\n";
  std::cout << table.str() << std::flush;
}

std::string text_of(const fs::path& file) {
  const Image bytes = read_file(file);
  return {bytes.begin(), bytes.end()};
}

// strace holds the program's first write at its entry for two seconds. A
// signal sent meanwhile stays pending until strace lets the write go on, so
// every run serves the whole hold, however early its signal comes. A test
// sends its signal within milliseconds of the write's entry, even on a busy
// machine; two seconds leave room for one hundreds of times slower.
constexpr std::string_view HOLD_FIRST_WRITE = "inject=write:delay_enter=2000000:when=1";

// A run held inside a write: the program's pid, the file the write's
// descriptor is open on, the call as /proc shows it, and whether the
// program was still inside it once the test's signal was pending.
struct HeldWrite {
  pid_t program = -1;
  fs::path file;
  std::string call;
  bool inside_at_signal = false;
};

fs::path proc_folder(long pid) { return fs::path("/proc") / std::to_string(pid); }

// The call the process is in, as its one line in /proc shows it, or
// "running"; empty once the process has ended.
std::string system_call(long pid) {
  std::string line = text_of(proc_folder(pid) / "syscall");
  if (line.ends_with('\n')) {
    line.pop_back();
  }
  return line;
}

// Waits until the program that strace runs, the first pid in its log, is
// inside a write: its /proc/PID/syscall then gives the call's number and
// its arguments in hexadecimal, the descriptor first. Where the run ends
// first, or a minute passes, which only a hung run takes, the test fails
// with what was seen, the run is ended, and nothing is returned.
std::optional<HeldWrite> wait_for_write(const Process& process, const fs::path& log) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::optional<long> program;
  std::string call;
  for (;;) {
    if (!program) {
      program = read_trace(log).first_pid;
    }
    if (program) {
      const std::string shown_now = system_call(*program);
      // An ended program's file reads empty; the last call seen says more.
      call = shown_now.empty() ? call : shown_now;
      std::istringstream fields(shown_now);
      long number = -1;
      int descriptor = -1;
      std::error_code error;
      if (fields >> number >> std::hex >> descriptor && number == SYS_write) {
        fs::path file =
            fs::read_symlink(proc_folder(*program) / "fd" / std::to_string(descriptor), error);
        if (!error) {
          return HeldWrite{static_cast<pid_t>(*program), std::move(file), call, false};
        }
      }
    }
    int wait_status = 0;
    const bool ended = waitpid(process.pid, &wait_status, WNOHANG) == process.pid;
    if (ended || std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << (ended ? "the run ended, wait status " + std::to_string(wait_status)
                              : std::string("a minute passed"))
                    << ", before the program was inside a write; /proc/PID/syscall last showed '"
                    << call << "'; the trace:\n"
                    << text_of(log);
      if (!ended) {
        if (program) {
          kill(static_cast<pid_t>(*program), SIGKILL);
        }
        kill(process.pid, SIGKILL);
      }
      finish(process);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Sends the signal to the held program, and notes whether the program was
// still inside the write once the signal was pending: that moment is what
// the checks are about. Returns kill's result.
int interrupt(HeldWrite& held, int signal_number) {
  const int result = kill(held.program, signal_number);
  held.inside_at_signal = system_call(held.program) == held.call;
  return result;
}

// What a held run's checks print when they fail.
std::string seen(const HeldWrite& held, const fs::path& log) {
  return "held in a write on " + held.file.string() + ", /proc/PID/syscall '" + held.call + "', " +
         (held.inside_at_signal ? "still" : "no longer") +
         " inside it once the signal was pending; the trace:\n" + text_of(log);
}

class Faults : public testing::Test {
 protected:
  void SetUp() override {
    if (ADDRESS_SANITIZER) {
      GTEST_SKIP() << "built with the address sanitizer, whose runtime makes system calls of its "
                      "own and whose leak check cannot run under a tracer";
    }
    const std::optional<fs::path> found = find_strace();
    if (!found) {
      GTEST_SKIP() << "strace is not installed";
    }
    strace = *found;
    root = test_support::make_temporary_folder();
    fs::create_directory(root / "logs");
    // A run with no arguments only prints the usage; its trace ends with
    // the program's end, however it ended, wherever strace may trace.
    const fs::path probe = fresh_folder();
    const Finished run = finish(start(traced({}, root / "logs" / "probe.log", {}), probe));
    if (read_trace(root / "logs" / "probe.log").end.empty()) {
      GTEST_SKIP() << "strace cannot trace a program here (its wait status " << run.wait_status
                   << ")";
    }
  }

  void TearDown() override {
    if (!root.empty()) {
      std::error_code error;
      fs::remove_all(root, error);
    }
  }

  fs::path fresh_folder() {
    fs::path folder = root / ("run-" + std::to_string(++folders));
    fs::create_directory(folder);
    return folder;
  }

  // strace -f -o LOG [options] d64marker [args]
  std::vector<std::string> traced(const std::vector<std::string>& options, const fs::path& log,
                                  const std::vector<std::string>& args,
                                  const fs::path& program = D64MARKER_BINARY) const {
    std::vector<std::string> command{strace.string(), "-f", "-o", log.string()};
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back(program.string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  static std::vector<std::string> conversion(const Scenario& scenario) {
    return {"-std", std::string(SOURCE), std::string(scenario.destination)};
  }

  fs::path strace;
  fs::path root;
  int folders = 0;
};

// Every system call the program makes, failing once at each of its
// occurrences in a clean run, ends in one of the program's statuses: a
// conversion whose destination is the converted image, or a reported
// failure that left the destination as it was, with no temporary file
// left and no direct write into the destination.
TEST_F(Faults, EveryFailingCallEndsInAConversionOrAReportedFailureThatChangedNothing) {
  std::vector<FaultRow> rows;
  for (const Scenario& scenario : SCENARIOS) {
    SCOPED_TRACE(scenario.name);
    const fs::path clean_folder = fresh_folder();
    prepare(clean_folder, scenario);
    const fs::path clean_log = root / "logs" / (std::string(scenario.name) + "-clean.log");
    const Finished clean = finish(start(traced({}, clean_log, conversion(scenario)), clean_folder));
    ASSERT_EQ(clean.wait_status, 0) << clean.output;
    ASSERT_EQ(read_file(clean_folder / scenario.destination), std_converted_demo());
    const Trace clean_trace = read_trace(clean_log);
    if (std::ranges::any_of(clean_trace.calls, [](const Call& call) {
          return (call.name == "openat" || call.name == "access") &&
                 call.args.find("/etc/ld.so") != std::string::npos;
        })) {
      GTEST_SKIP() << "the program is linked against shared libraries: the loader's own calls "
                      "would be made to fail (build with D64MARKER_STATIC=ON)";
    }
    std::map<std::string, int> counts;
    for (const Call& call : clean_trace.calls) {
      if (!is_one_of(call.name, START_UP_AND_MEMORY_CALLS)) {
        ++counts[call.name];
      }
    }

    for (const auto& [name, count] : counts) {
      const std::vector<std::string_view> errors =
          name == "openat" ? std::vector<std::string_view>(OPEN_ERRORS.begin(), OPEN_ERRORS.end())
                           : std::vector<std::string_view>{OTHER_ERROR};
      for (const std::string_view error : errors) {
        FaultRow row{std::string(scenario.name), name, std::string(error), {}, {}};
        for (int n = 1; n <= count; ++n) {
          const fs::path folder = fresh_folder();
          const std::optional<Image> before = prepare(folder, scenario);
          const std::set<std::string> names_before = names_in(folder);
          const fs::path log = root / "logs" / "fault.log";
          const std::string inject =
              "inject=" + name + ":error=" + std::string(error) + ":when=" + std::to_string(n);
          const Finished run =
              finish(start(traced({"-e", inject}, log, conversion(scenario)), folder));
          const Trace trace = read_trace(log);
          const std::vector<std::string> problems =
              fault_run_problems(run, trace, folder, scenario, before, names_before);
          const auto injected =
              std::ranges::find_if(trace.calls, [](const Call& call) { return call.injected; });
          for (const std::string& problem : problems) {
            ADD_FAILURE() << scenario.name << ", " << name << " " << error << " at n=" << n
                          << " (failed: "
                          << (injected == trace.calls.end() ? "none" : shown(*injected))
                          << "): " << problem;
          }
          row.outcomes.push_back(outcome_word(run.wait_status));
          row.passed.push_back(problems.empty());
          fs::remove_all(folder);
        }
        rows.push_back(std::move(row));
      }
    }
  }
  print_fault_table(rows);
}

// A store that replaces a file makes it durable before it is visible: the
// new image reaches the disk before the rename puts it in place, and the
// rename itself reaches the disk through a sync of the folder.
TEST_F(Faults, SyncsTheNewImageBeforeTheRenameAndTheFolderAfterIt) {
  for (const Scenario& scenario : {EXISTING_DESTINATION, IN_PLACE}) {
    SCOPED_TRACE(scenario.name);
    const fs::path folder = fresh_folder();
    prepare(folder, scenario);
    const fs::path log = root / "logs" / (std::string(scenario.name) + "-order.log");
    const Finished run = finish(start(traced({}, log, conversion(scenario)), folder));
    ASSERT_EQ(run.wait_status, 0) << run.output;
    EXPECT_EQ(run.output, DEMO_PROGRESS);
    EXPECT_EQ(read_file(folder / scenario.destination), std_converted_demo());
    const fs::path destination = resolved(folder, std::string(scenario.destination));
    for (const std::string& problem : store_order_problems(read_trace(log), folder, destination)) {
      ADD_FAILURE() << problem;
    }
  }
}

// An interrupt while the new image is being written removes the temporary
// file, leaves the destination whole, and still ends the program by that
// signal, so that a shell or a batch sees the run as interrupted. The run
// is held inside its first write to the temporary file, and the signal
// goes to the traced program itself.
TEST_F(Faults, AnInterruptDuringTheStoreRemovesTheTemporaryAndEndsByThatSignal) {
  struct Case {
    int signal;
    std::string_view name;
  };
  constexpr std::array<Case, 3> CASES = {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"},
                                         Case{SIGHUP, "SIGHUP"}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fresh_folder();
    const std::optional<Image> before = prepare(folder, EXISTING_DESTINATION);
    const std::set<std::string> names_before = names_in(folder);
    const fs::path log = root / "logs" / (std::string(c.name) + ".log");
    const Process process =
        start(traced({"-e", std::string(HOLD_FIRST_WRITE)}, log, conversion(EXISTING_DESTINATION)),
              folder);
    ASSERT_GT(process.pid, 0);
    std::optional<HeldWrite> held = wait_for_write(process, log);
    if (!held) {
      continue;
    }
    ASSERT_EQ(interrupt(*held, c.signal), 0);
    const Finished run = finish(process);
    SCOPED_TRACE(seen(*held, log));
    const Trace trace = read_trace(log);

    EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == c.signal)
        << "strace's wait status " << run.wait_status;
    EXPECT_EQ(trace.end, "killed by " + std::string(c.name));
    EXPECT_EQ(read_file(folder / EXISTING_DESTINATION.destination), *before);
    const fs::path& temporary = held->file;
    EXPECT_EQ(temporary.parent_path(), fs::canonical(folder));
    EXPECT_FALSE(names_before.contains(temporary.filename().string()));
    EXPECT_EQ(names_in(folder), names_before);
    // The program writes its output only at the end, so the held write is
    // the first one into the temporary file.
    const std::vector<FileCall> file_calls = with_files(trace, folder);
    const auto first_write = std::ranges::find_if(
        file_calls, [](const FileCall& file_call) { return file_call.call->name == "write"; });
    ASSERT_NE(first_write, file_calls.end());
    EXPECT_EQ(first_write->file, temporary) << shown(*first_write->call);
  }
}

// Where no temporary file can be made, the program writes an existing file
// in place; an interrupt then waits until the file is whole. Here the old
// file is longer than the image, so a program ended between its write and
// the cut to the new length would leave the old file's tail behind.
TEST_F(Faults, AnInterruptDuringAnInPlaceWriteWaitsUntilTheFileIsWhole) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can make a folder that another user may not write in";
  }
  const Image old(200'000, 0x55);
  const fs::path folder = fresh_folder();
  write_file(folder / SOURCE, demo_image());
  write_file(folder / "dest.d64", old);
  fs::permissions(folder / "dest.d64", fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // The build folder may lie where only root may enter (a clone in a home
  // folder of mode 0700): the other user runs a copy of the program from
  // this test's own folder, which goes with the rest of it.
  const fs::path program = root / "bin" / fs::path(D64MARKER_BINARY).filename();
  fs::create_directory(program.parent_path());
  fs::copy_file(D64MARKER_BINARY, program);

  const fs::path log = root / "logs" / "in-place.log";
  const Process process = start(traced({"-u", "nobody", "-e", std::string(HOLD_FIRST_WRITE)}, log,
                                       {"-std", std::string(SOURCE), "dest.d64"}, program),
                                folder);
  ASSERT_GT(process.pid, 0);
  std::optional<HeldWrite> held = wait_for_write(process, log);
  ASSERT_TRUE(held);
  ASSERT_EQ(interrupt(*held, SIGINT), 0);
  const Finished run = finish(process);
  SCOPED_TRACE(seen(*held, log));

  // A write into the destination itself shows that no temporary file could
  // be made.
  EXPECT_EQ(held->file, fs::canonical(folder / "dest.d64"));
  EXPECT_TRUE(WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGINT)
      << "strace's wait status " << run.wait_status;
  EXPECT_EQ(read_trace(log).end, "killed by SIGINT");
  EXPECT_EQ(read_file(folder / "dest.d64"), std_converted_demo());
  EXPECT_EQ(names_in(folder), (std::set<std::string>{std::string(SOURCE), "dest.d64"}));
}

}  // namespace
