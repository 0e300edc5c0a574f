#!/bin/sh
# Installs what is missing, then builds the configurations below and runs the
# tests of each (build folders build/test-*):
#
#   scripts/test.sh           every configuration, every test
#   scripts/test.sh --quick   the Release build alone, without the soak runs:
#                             the edit-test loop
#
# Every test runs in the optimised Release build and in the sanitizer build
# (there the program on one X server, Xvfb); the Debug build runs the unit
# tests and the short behaviour tests (the labels of tests/CMakeLists.txt say
# which are long); the clang Release build checks that a second compiler,
# optimising fully, gives the same bits (the golden hashes; the sanitizer
# build runs every test under clang); the ThreadSanitizer build runs the
# engine's tests. A configuration's tests run while the next one builds, each
# step's output goes to a log beside its build, and a table of build and test
# times ends the run; a failure prints the log of what failed.
set -eu
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  -h | --help)
    sed -n '2,17s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh test

# Sanitizer builds stop at the first report. Binaries built without them
# ignore these settings.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
ASAN_OPTIONS="$ASAN_OPTIONS:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

jobs=$(nproc)
start=$(date +%s)
summary=$(mktemp)
pids=""
trap 'for pid in $pids; do kill "$pid" 2>/dev/null || true; done; rm -f "$summary"' EXIT
trap 'exit 130' INT TERM

clock() { echo $(($(date +%s) - start)); }
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# failed NAME LOG WHAT: prints the end of a failed step's log and stops.
failed() {
  echo "==== $1: $3 failed; the end of $2:" >&2
  tail -n 200 "$2" >&2
  exit 1
}

# build NAME COMPILER BUILD-TYPE TARGETS [CMAKE-OPTION...]: configures and
# builds (TARGETS "all" or a list) into build/test-NAME, output in build.log.
build() {
  name=$1 compiler=$2 type=$3 targets=$4
  shift 4
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
  esac
  dir="build/test-$name"
  mkdir -p "$dir"
  log="$dir/build.log"
  echo "==== $name: building ($compiler, $type $*) at $(minutes "$(clock)")"
  t0=$(clock)
  {
    CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_UNITY_BUILD=ON "$@" &&
      if [ "$targets" = all ]; then
        cmake --build "$dir" -j "$jobs"
      else
        # shellcheck disable=SC2086
        cmake --build "$dir" -j "$jobs" --target $targets
      fi
  } >"$log" 2>&1 || failed "$name" "$log" build
  echo "$name build $(($(clock) - t0))" >>"$summary"
}

# test NAME COMMAND...: runs the tests of build/test-NAME in the background,
# output in test.log; the time and the outcome go to the summary.
test_in_background() {
  name=$1
  shift
  dir="build/test-$name"
  echo "==== $name: testing in the background at $(minutes "$(clock)")"
  (
    t0=$(clock)
    if "$@" >"$dir/test.log" 2>&1; then
      echo "$name test $(($(clock) - t0))" >>"$summary"
      echo "==== $name: tests passed at $(minutes "$(clock)")"
    else
      echo "$name test $(($(clock) - t0)) failed" >>"$summary"
      echo "==== $name: tests FAILED at $(minutes "$(clock)")"
    fi
  ) &
  pids="$pids $!"
}

ctest_in() { dir=$1; shift; ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; }
# Long runs: behaviour over many steps, soak, golden hashes, X servers, fuzzing.
long_labels="long|soak|determinism|e2e|fuzz"

if [ "$quick" = 1 ]; then
  build release gcc Release all
  test_in_background release ctest_in build/test-release -LE soak
else
  # The sanitizer build first: its tests take longest and overlap the rest.
  #     name      compiler  build type      targets  options
  build sanitize  clang     RelWithDebInfo  all      -DTUMBLER_BENCH=OFF -DTUMBLER_SANITIZE=address,undefined \
                                                     -DTUMBLER_FUZZ=ON
  test_in_background sanitize ctest_in build/test-sanitize
  build release   gcc       Release         all      -DTUMBLER_BENCH=ON
  test_in_background release ctest_in build/test-release
  build debug     gcc       Debug           all      -DTUMBLER_BENCH=OFF
  test_in_background debug ctest_in build/test-debug -LE "$long_labels"
  build clang     clang     Release         tumbler-sim  -DTUMBLER_BENCH=OFF
  test_in_background clang ctest_in build/test-clang -L determinism
  # ThreadSanitizer cannot share a build with AddressSanitizer: the engine
  # and its tests in a build of their own (the solver's two threads are the
  # engine's only threads; the rest of the program runs on one).
  build thread    clang     RelWithDebInfo  "solver_test world_test" -DTUMBLER_SANITIZE=thread
  test_in_background thread sh -c \
    'build/test-thread/tests/solver_test --gtest_brief=1 && build/test-thread/tests/world_test --gtest_brief=1'
fi

status=0
for pid in $pids; do wait "$pid" || status=1; done
pids=""

total=$(clock)
echo
printf '%-10s %8s %8s\n' configuration build tests
for name in sanitize release debug clang thread; do
  b=$(sed -n "s/^$name build \([0-9]*\)$/\1/p" "$summary")
  t=$(sed -n "s/^$name test \([0-9]*\).*/\1/p" "$summary")
  [ -n "$b" ] || continue
  outcome=""
  grep -q "^$name test .* failed$" "$summary" && outcome="  FAILED (build/test-$name/test.log)" && status=1
  printf '%-10s %8s %8s%s\n' "$name" "$(minutes "$b")" "$(minutes "${t:-0}")" "$outcome"
done
echo "total      $(minutes "$total") (builds in turn, each configuration's tests beside the next build)"
for name in sanitize release debug clang thread; do
  grep -q "^$name test .* failed$" "$summary" || continue
  echo "==== $name: the end of build/test-$name/test.log:" >&2
  tail -n 200 "build/test-$name/test.log" >&2
done
exit $status
