// SPDX-License-Identifier: MIT
// How the fuzz targets state a property: one that fails names itself on
// standard error and aborts, which libFuzzer reports as a crash with the
// input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_require {

inline void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

}  // namespace fuzz_require
