// SPDX-License-Identifier: MIT
// The command line: usage text, option matching and the run sequence that
// loads, converts and stores one image.
#pragma once

#include <cstdio>
#include <string_view>

namespace d64marker {

// The process exit statuses, one per outcome.
enum ExitStatus : int {
  SUCCESS = 0,
  WRONG_ARGUMENT_COUNT = 1,
  UNKNOWN_OPTION = 2,
  SOURCE_NOT_FOUND = 3,
  SOURCE_UNUSABLE = 4,
  DESTINATION_NOT_WRITTEN = 5,
};

// Whether the argument is a prefix of the option, ignoring the case of ASCII
// letters; the empty argument is a prefix of every option.
bool matches_option(std::string_view argument, std::string_view option);

// Prints the usage text with the program name in its command line.
void show_usage(const char* program_name, std::FILE* out);

// Runs the whole tool on an argument vector, printing to out, and returns
// the exit status. Everything printed is flushed before it returns. Where
// the destination is the file out writes to, out gets the image alone and
// the texts go to err, or nowhere when err writes to that file too.
int run(int argc, const char* const argv[], std::FILE* out, std::FILE* err);

}  // namespace d64marker
