#!/bin/sh
# Installs what is missing, builds the release build and starts the sandbox.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTUMBLER_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target tumbler tumbler-sim
exec build/release/tumbler "$@"
