#!/bin/sh
# Installs what is missing, then builds every configuration below and runs the
# whole test suite in each: unit and behaviour tests, golden state hashes,
# short soak runs, the end-to-end test on X servers, and (in the sanitizer
# build) a one-minute fuzz run of the mesh reader. Build folders: build/test-*.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

# Sanitizer builds stop at the first report. Binaries built without them
# ignore these settings.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
ASAN_OPTIONS="$ASAN_OPTIONS:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

jobs=$(nproc)

# configuration NAME COMPILER BUILD-TYPE [CMAKE-OPTION...]
configuration() {
  name=$1 compiler=$2 type=$3
  shift 3
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
  esac
  dir="build/test-$name"
  echo "==== $name: $compiler, $type $*"
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The sanitizer builds are optimised (with debug information) to keep them
# fast; the first also builds the fuzz target.
#             name      compiler  build type      options
configuration debug     gcc       Debug
configuration release   gcc       Release
configuration clang     clang     Release
configuration sanitize  clang     RelWithDebInfo  -DTUMBLER_SANITIZE=address,undefined -DTUMBLER_FUZZ=ON

# ThreadSanitizer cannot share a build with AddressSanitizer: the engine and
# its tests in a build of their own (the solver's two threads are the
# engine's only threads; the rest of the program runs on one).
echo "==== thread: clang, RelWithDebInfo -DTUMBLER_SANITIZE=thread (engine tests)"
dir=build/test-thread
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLER_SANITIZE=thread >/dev/null
cmake --build "$dir" -j "$jobs" --target solver_test world_test
"$dir/tests/solver_test" --gtest_brief=1
"$dir/tests/world_test" --gtest_brief=1
