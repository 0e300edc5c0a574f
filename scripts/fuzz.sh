#!/bin/sh
# Fuzzes the mesh reader (tests/fuzz/mesh_fuzzer.cpp) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with
# tests/fuzz/corpus/ and the three mesh files, for SECONDS (default 1200).
# Inputs up to 64 kB; any allocation over 4 MB or a resident size over 1 GB
# counts as a failure, as does a crash, a leak or a sanitizer report. What it
# finds is kept in the build folder's corpus/; a failing input is written to
# the build folder.
#
#   scripts/fuzz.sh [SECONDS [BUILD-FOLDER]]    default build/fuzz, configured if new
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-1200}
dir=${2:-build/fuzz}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLER_FUZZ=ON -DTUMBLER_BENCH=OFF \
    >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target mesh_fuzzer >/dev/null
mkdir -p "$dir/corpus"
exec "$dir/tests/fuzz/mesh_fuzzer" -max_total_time="$seconds" -max_len=65536 -malloc_limit_mb=4 -rss_limit_mb=1024 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" tests/fuzz/corpus meshes
