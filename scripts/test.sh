#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole suite (logic, windows offscreen, programs end to end) with g++;
#  2. the logic with AddressSanitizer + UndefinedBehaviorSanitizer (clang), and each fuzz target briefly.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/common.sh"
zelk_install_missing
jobs="$(zelk_jobs)"
fuzz_seconds="${ZELK_FUZZ_SECONDS:-30}"

echo "== Build and test (g++, with windows)"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$here/build" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$here/build" --output-on-failure -j "$jobs"

echo "== Build and test the logic with ASan + UBSan (clang), with the fuzz targets"
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZELK_BUILD_UI=OFF -DZELK_SANITIZE=ON -DZELK_BUILD_FUZZ=ON -DZELK_BUILD_BENCH=OFF
cmake --build "$here/build-sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure -j "$jobs"

echo "== Fuzz each reader for ${fuzz_seconds} s"
for f in "$here"/build-sanitize/bin/fuzz_*; do
  [ -x "$f" ] || continue
  corpus="$here/build-sanitize/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  echo "-- $(basename "$f")"
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 2
done
echo "All tests passed."
