#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the lines and branches of the image code that a corpus covers:
#   fuzz/coverage.sh CORPUS_FOLDER...
# Builds the coverage preset, runs each input once through each fuzz target
# and reports the in-memory functions that target drives: the directory pass,
# the sectors it reads and writes, in sector images and on GCR rings, and
# the format chosen by the image's length for fuzz_directory, the
# listing, file chains, picture formats and PETSCII glyphs for fuzz_listing
# (the loading and storing functions are left to the end-to-end tests).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs a target over the corpus and writes its profile to $work/TARGET.profdata.
profile() {
  LLVM_PROFILE_FILE="$work/$1.profraw" "build-coverage/$1" -runs=0 "${@:2}" >/dev/null 2>&1
  llvm-profdata merge -sparse "$work/$1.profraw" -o "$work/$1.profdata"
}
# Sums the function rows of llvm-cov's report that match the pattern and
# prints them under the title.
summary() {
  awk -v pattern="$1" -v title="$2" '
    $1 ~ /_Z/ && $1 ~ pattern {
      lines += $5; lines_missed += $6; branches += $8; branches_missed += $9
    }
    END {
      printf "%s:\n", title
      printf "  lines %d of %d, branches %d of %d\n", lines - lines_missed, lines,
             branches - branches_missed, branches
    }'
}

profile fuzz_directory "$@"
llvm-cov report build-coverage/fuzz_directory -instr-profile="$work/fuzz_directory.profdata" \
  -show-functions src/image/disk_image.cpp src/image/sectors.cpp src/image/gcr.cpp |
  summary '' 'directory pass (disk_image.cpp, sectors.cpp, gcr.cpp)'

profile fuzz_listing "$@"
llvm-cov report build-coverage/fuzz_listing -instr-profile="$work/fuzz_listing.profdata" \
  -show-functions src/image/directory_listing.cpp src/image/file_chain.cpp \
  src/image/picture_formats.cpp src/image/pictures.cpp src/image/petscii.cpp |
  summary '' 'listing, file chains, pictures and glyphs (directory_listing.cpp, file_chain.cpp, ...)'
