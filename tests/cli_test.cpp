// SPDX-License-Identifier: MIT
#include "cli.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace d64marker;

// Tests the command line's two ends: how an argument is matched to an option name, and what the
// tool prints when it gets no arguments. Each row of the table is tried against both option names,
// so it can match both, one or neither. The second test captures the output of run and compares it
// with the shared usage text.
TEST(MatchesOption, TakesCaseInsensitivePrefixesOfTheOptionOnly) {
  struct Case {
    const char* argument;
    bool koala, std;
  };
  constexpr Case CASES[] = {
      {"-koala", true, false},
      {"-KOALA", true, false},
      {"-Koala", true, false},
      {"-K", true, false},
      {"-koal", true, false},
      {"-s", false, true},
      {"-ST", false, true},
      {"-Std", false, true},
      {"-std", false, true},
      // A prefix of both: "-koala" is tried first and wins.
      {"-", true, true},
      {"", true, true},
      {"-koalas", false, false},
      {"-stdx", false, false},
      {"koala", false, false},
      {"-x", false, false},
      {"-kx", false, false},
      {"--koala", false, false},
      // Only ASCII letters fold: the disk's own shifted K and S are no match.
      {"-\xCB", false, false},
      {"-\xD3", false, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(matches_option(c.argument, "-koala"), c.koala);
    EXPECT_EQ(matches_option(c.argument, "-std"), c.std);
  }
}

TEST(Run, AnEmptyArgumentVectorShowsOnlyTheUsageUnderTheToolsName) {
  // With a count of 0 the only element is the terminating null, so the name in the usage text
  // cannot come from argv[0].
  const char* const argv[] = {nullptr};
  int status = -1;
  const std::string output =
      test_support::capture_output([&](std::FILE* out) { status = run(0, argv, out, out); });
  EXPECT_EQ(output, test_support::usage_text("d64marker"));
  EXPECT_EQ(status, 1);
}

}  // namespace
