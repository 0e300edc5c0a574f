#!/bin/sh
# Fuzzes a file reader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 1200):
#   mesh    the mesh reader (tests/fuzz/mesh_fuzzer.cpp), seeded with
#           tests/fuzz/corpus/ and meshes/; any allocation over 4 MB fails
#   scene   the scene-file reader, building and stepping what it accepts
#           (tests/fuzz/scene_fuzzer.cpp), seeded with tests/fuzz/scene_corpus/
#           and scene-files/; any allocation over 256 MB fails
#   recording  the recording reader, replaying what it accepts
#           (tests/fuzz/recording_fuzzer.cpp), seeded with
#           tests/fuzz/recording_corpus/; any allocation over 256 MB fails
#   snapshot  the snapshot reader, running what it accepts for 50 ticks
#           (tests/fuzz/snapshot_fuzzer.cpp), seeded with
#           tests/fuzz/snapshot_corpus/; any allocation over 256 MB fails
# Inputs up to 64 kB; a resident size over 1 GB, a crash, a leak or a
# sanitizer report fails. What it finds is kept in the build folder's
# corpus-TARGET/; a failing input is written to the build folder.
#
#   scripts/fuzz.sh [SECONDS [mesh|scene|recording|snapshot [BUILD-FOLDER]]]    default 1200 mesh build/fuzz
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-1200}
target=${2:-mesh}
dir=${3:-build/fuzz}
case $target in
  mesh) seeds="tests/fuzz/corpus meshes" malloc=4 ;;
  scene) seeds="tests/fuzz/scene_corpus scene-files" malloc=256 ;;
  recording) seeds="tests/fuzz/recording_corpus" malloc=256 ;;
  snapshot) seeds="tests/fuzz/snapshot_corpus" malloc=256 ;;
  *) echo "usage: $0 [SECONDS [mesh|scene|recording|snapshot [BUILD-FOLDER]]]" >&2; exit 2 ;;
esac

if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLER_SANITIZE=address,undefined \
    -DTUMBLER_FUZZ=ON -DTUMBLER_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target "${target}_fuzzer" >/dev/null
mkdir -p "$dir/corpus-$target"
# shellcheck disable=SC2086
exec "$dir/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=65536 -malloc_limit_mb="$malloc" \
  -rss_limit_mb=1024 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus-$target" $seeds
