#!/bin/sh
# The README's install line, with a prefix other than the one the build was
# configured with: the installed programs find their meshes and scene files
# from wherever they are run, also after the whole prefix has moved; without
# them the window program says where it looked and ends with exit code 1.
#
#   install.sh BUILD-FOLDER
set -u
build=${1:?build folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/home/.local"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install: $(tail -3 "$work/install.log")"
mkdir "$work/elsewhere"
cd "$work/elsewhere"

# check PREFIX: both programs run from an unrelated folder and find their data.
check() {
  "$1/bin/tumbler-sim" --scene 1 --steps 2 --png picture.png 2>err.txt || fail "$1: tumbler-sim: $(cat err.txt)"
  [ -s picture.png ] && [ ! -s err.txt ] || fail "$1: no picture, or messages: $(cat err.txt)"
  "$1/bin/tumbler-sim" --scene 8-box-pyramid.json --steps 1 --hash >/dev/null 2>err.txt ||
    fail "$1: the installed scene files are not found: $(cat err.txt)"
  # The window program gets as far as the display (there is none here).
  message=$(env -u DISPLAY "$1/bin/tumbler" 2>&1 >/dev/null)
  case $message in
    "tumbler: cannot open the X display"*) ;;
    *) fail "$1: tumbler without a display: $message" ;;
  esac
  rm -f picture.png
}

check "$prefix"
mv "$work/home" "$work/moved"
check "$work/moved/.local"

rm -r "$work/moved/.local/share"
env -u DISPLAY "$work/moved/.local/bin/tumbler" >out.txt 2>err.txt
rc=$?
[ "$rc" = 1 ] || fail "tumbler without its data: exit code $rc, not 1"
grep -q '^tumbler: no meshes folder found (looked in "meshes", ".*/bin/meshes", ".*/share/tumbler/meshes")$' err.txt ||
  fail "tumbler without its data: $(cat err.txt)"
grep -q '^tumbler: cannot draw without the meshes' err.txt || fail "tumbler without its data: $(cat err.txt)"
echo "installed, moved and run from elsewhere: $prefix"
