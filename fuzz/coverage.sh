#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the lines and branches of the image code that a corpus covers:
#   fuzz/coverage.sh CORPUS_FOLDER...
# Builds the coverage preset, runs each input once and reports the in-memory
# functions the fuzz target drives (the loading and storing functions are
# left to the end-to-end tests).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LLVM_PROFILE_FILE="$work/run.profraw" build-coverage/fuzz_directory -runs=0 "$@" >/dev/null 2>&1
llvm-profdata merge -sparse "$work/run.profraw" -o "$work/run.profdata"
llvm-cov report build-coverage/fuzz_directory -instr-profile="$work/run.profdata" \
  -show-functions src/disk_image.cpp |
  awk '/sector_offset|offset_inside|update_entry|update_directory/ {
         lines += $5; lines_missed += $6; branches += $8; branches_missed += $9
       }
       END {
         printf "directory pass (sector_offset, offset_inside, update_entry, update_directory):\n"
         printf "  lines %d of %d, branches %d of %d\n", lines - lines_missed, lines,
                branches - branches_missed, branches
       }'
