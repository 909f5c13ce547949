#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares one conversion with copying the same image, by cp and by dd with
# conv=fsync (a copy that also waits for the disk, as the conversion's durable
# store does): whole-process time (hyperfine) and peak memory
# (/usr/bin/time -v), for one image and for a batch of 1,000 run through xargs
# on every processor; and the system calls of one conversion (strace -f -c)
# beside those of durable_copy.c, a static C program that makes only the
# durable calls (the file's fsync, the rename, the folder's fsync); then one
# conversion of a G64 beside durable_copy's copy of the same file, whose
# ratio should stay within 1.2 (skipped, saying so, where the real disks'
# folder beside the project is absent); and one conversion of a D4M made by
# bench/make_d4m.cpp (a native partition of 40 subdirectories, a 1541 and a
# 1581 partition, 1,889 entries) beside durable_copy's copy of it, whose
# ratio should stay within 1.1. A report, not a test: it prints figures and
# fails only when a tool is missing or a run fails.
#   bench/compare.sh            RUNS=1000 bench/compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-300}
jobs=$(nproc)
for tool in hyperfine /usr/bin/time strace cc c++; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh needs $tool (Debian: hyperfine, time, strace, gcc, g++)"; exit 1; }
done

# The release program exactly as the README's build makes it.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DD64MARKER_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build-bench/d64marker examples/demo.d64 "$work"
# A real disk's G64 (the scan35 one), from the folder of real disks beside
# the project that the tests read too; copied into the work folder only,
# never into the project.
gcr_disks=../shared/realdisks/gcr
for g64 in "$gcr_disks"/*scan35.g64; do
  if [ -f "$g64" ]; then
    cp "$g64" "$work/disk.g64"
    break
  fi
done
cc -O2 -static -o "$work/durable_copy" bench/durable_copy.c
# The D4M is made with the tests' builders, on the release build's image code.
c++ -std=c++20 -O2 -I src/image -I tests -o "$work/make_d4m" bench/make_d4m.cpp \
  build-bench/src/image/libd64marker_image.a
"$work/make_d4m" "$work/disk.d4m"
cd "$work"
mkdir images converted copied synced
for i in $(seq -w 1 1000); do
  cp demo.d64 "images/disk$i.d64"
done

one_tool='./d64marker -std demo.d64 one.d64'
one_cp='cp demo.d64 one-cp.d64'
one_dd='dd if=demo.d64 of=one-dd.d64 bs=1M conv=fsync status=none'
one_c='./durable_copy demo.d64 one-c.d64'
batch_tool="cd images && find . -name '*.d64' -print0 | xargs -0 -P $jobs -I{} ../d64marker -std {} ../converted/{}"
batch_cp="cd images && find . -name '*.d64' -print0 | xargs -0 -P $jobs -I{} cp {} ../copied/{}"
batch_dd="cd images && find . -name '*.d64' -print0 | xargs -0 -P $jobs -I{} dd if={} of=../synced/{} bs=1M conv=fsync status=none"

hyperfine -N --warmup 50 --runs "$runs" --export-csv one.csv "$one_tool" "$one_cp" "$one_dd" "$one_c" >/dev/null
hyperfine --warmup 2 --runs 15 --export-csv batch.csv "$batch_tool" "$batch_cp" "$batch_dd" >/dev/null

# Median seconds of the command in row $2 (1 to 3) of a hyperfine CSV file.
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
# The largest peak resident size, in KiB, over 20 runs of a command; for the
# batch, that of the largest single process in it (find, xargs or one job).
peak_kib() {
  local peak=0 kib
  for _ in $(seq 20); do
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ { print $6 }')
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$peak"
}

# report NAME CSV TOOL_PEAK_KIB CP_PEAK_KIB DD_PEAK_KIB
report() {
  local tool_s cp_s dd_s
  tool_s=$(median "$2" 1)
  cp_s=$(median "$2" 2)
  dd_s=$(median "$2" 3)
  awk -v name="$1" -v t="$tool_s" -v c="$cp_s" -v d="$dd_s" -v tk="$3" -v ck="$4" -v dk="$5" 'BEGIN {
    printf "%-22s median %9.3f ms   cp %9.3f ms   dd %9.3f ms   ratio to cp %.2f, to dd %.2f\n", \
      name, t * 1000, c * 1000, d * 1000, t / c, t / d
    printf "%-22s peak   %9d KiB  cp %9d KiB  dd %9d KiB\n", "", tk, ck, dk
  }'
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $jobs processors, $(uname -sr)"
echo "file system of the work folder: $(stat -f -c %T .)"
echo "d64marker against cp and dd conv=fsync (ratio below 1: d64marker is faster)"
report "one image ($runs runs)" one.csv \
  "$(peak_kib ./d64marker -std demo.d64 one.d64)" "$(peak_kib cp demo.d64 one-cp.d64)" \
  "$(peak_kib dd if=demo.d64 of=one-dd.d64 bs=1M conv=fsync status=none)"
report "1,000 images, -P $jobs" batch.csv \
  "$(peak_kib sh -c "$batch_tool")" "$(peak_kib sh -c "$batch_cp")" "$(peak_kib sh -c "$batch_dd")"
# The system calls of one run, counted by strace, standard output into a file.
calls() {
  strace -f -c -o calls.txt "$@" >calls.out
  awk '$NF == "total" { print $4 }' calls.txt
}
cp demo.d64 existing.d64
cp demo.d64 existing-c.d64
awk -v t="$(median one.csv 1)" -v c="$(median one.csv 4)" 'BEGIN {
  printf "%-22s median %9.3f ms   ratio of d64marker to it %.2f\n", "the C program", c * 1000, t / c
}'
echo "system calls of one conversion (strace -f -c), beside the C program"
printf '%-22s d64marker %3d   C program %3d\n' "new destination" \
  "$(calls ./d64marker -std demo.d64 new.d64)" "$(calls ./durable_copy demo.d64 new-c.d64)"
printf '%-22s d64marker %3d   C program %3d\n' "existing destination" \
  "$(calls ./d64marker -std demo.d64 existing.d64)" "$(calls ./durable_copy demo.d64 existing-c.d64)"
cmp -s new.d64 one.d64

# The batch's copies are checked, so that a fast failure cannot pass as speed.
[ "$(find converted -name '*.d64' | wc -l)" = 1000 ]
cmp -s converted/disk0001.d64 one.d64

# The G64: its directory decoded from the GCR rings, the whole file stored as
# durably as any image, against durable_copy's copy of the same bytes.
if [ -f disk.g64 ]; then
  hyperfine -N --warmup 50 --runs "$runs" --export-csv g64.csv \
    './d64marker -std disk.g64 one.g64' './durable_copy disk.g64 one-c.g64' >/dev/null
  [ "$(stat -c %s one.g64)" = "$(stat -c %s disk.g64)" ]
  awk -v name="one G64 ($runs runs)" -v t="$(median g64.csv 1)" -v c="$(median g64.csv 2)" 'BEGIN {
    printf "%-22s median %9.3f ms   the C program %9.3f ms   ratio %.2f (target: within 1.20)\n", \
      name, t * 1000, c * 1000, t / c
  }'
else
  echo "one G64: skipped, no scan35 G64 in $gcr_disks beside the project"
fi

# The D4M: every partition's directories walked, the whole file stored as
# durably as any image, against durable_copy's copy of the same length. The
# machine's load drifts over a long run, so the two are timed side by side
# in rounds of 100 runs each, and the median of the rounds' ratios is given.
rounds=$(( (runs + 99) / 100 ))
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs 100 --export-csv "d4m-$round.csv" \
    './d64marker -std disk.d4m one.d4m' './durable_copy disk.d4m one-c.d4m' >/dev/null
  awk -v t="$(median "d4m-$round.csv" 1)" -v c="$(median "d4m-$round.csv" 2)" \
    'BEGIN { printf "%.6f %.6f %.6f\n", t / c, t, c }'
done | sort -n >d4m-rounds.txt
[ "$(stat -c %s one.d4m)" = "$(stat -c %s disk.d4m)" ]
if cmp -s one.d4m disk.d4m; then
  echo "one D4M: the conversion changed no marker"
  exit 1
fi
# The round of the median ratio, with the least and the greatest.
awk -v name="one D4M ($rounds x 100 runs)" -v n="$rounds" '
  NR == 1 { low = $1 }
  NR == int((n + 1) / 2) { ratio = $1; t = $2; c = $3 }
  { high = $1 }
  END {
    printf "%-22s median %9.3f ms   the C program %9.3f ms   ratio %.2f (rounds %.2f to %.2f; target: within 1.10)\n", \
      name, t * 1000, c * 1000, ratio, low, high
  }' d4m-rounds.txt
