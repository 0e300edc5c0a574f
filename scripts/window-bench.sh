#!/bin/sh
# The frame comparison in a window under Xvfb's software GL, as users without
# a GPU driver see the program: builds the Release benchmarks in
# build-perf/ and runs window_bench on an Xvfb server of its own at
# 1280 x 720 (the large scenes, every drawing in every frame).
#
#   scripts/window-bench.sh [BENCHMARK ARGUMENTS]   e.g. --benchmark_filter='scene:[23]/'
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h | --help)
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac
scripts/install-deps.sh test
cmake -S . -B build-perf -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-perf -j "$(nproc)" --target window_bench >/dev/null

work=$(mktemp -d)
# Xvfb chooses a free display and writes its number to fd 8 once it takes
# connections.
Xvfb -displayfd 8 -screen 0 1280x720x24 -nolisten tcp -noreset >"$work/server.log" 2>&1 8>"$work/display" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "window-bench.sh: Xvfb did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$work/display")" build-perf/bench/window_bench "$@"
