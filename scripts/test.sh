#!/bin/sh
# Installs what is missing, builds Debug and Release and runs every test in both.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
for config in Debug Release; do
  dir="build/test-$(echo "$config" | tr '[:upper:]' '[:lower:]')"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$config" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
