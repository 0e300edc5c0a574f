#!/bin/sh
# tumbler-sim where no meshes/ folder can be found (a copy of it in an empty
# folder): one message naming the places it looked, and a picture or frame
# sequence asked for is a failure (exit 1, no file), while a run without one
# still succeeds.
#
#   missing_meshes.sh TUMBLER_SIM
set -u
sim=${1:?path of tumbler-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-missing-meshes.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$sim" "$work/tumbler-sim"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

./tumbler-sim --scene 1 --steps 3 --png out.png 2>err.txt
rc=$?
[ "$rc" = 1 ] || fail "picture without meshes: exit code $rc, not 1"
[ ! -e out.png ] || fail "a picture was written without meshes"
grep -q '^tumbler-sim: no meshes folder found (looked in "meshes", ' err.txt || fail "no search message: $(cat err.txt)"
grep -q '^tumbler-sim: no picture written: 5 of the scene.s meshes could not be read$' err.txt ||
  fail "no refusal message: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 2 ] || fail "expected two lines: $(cat err.txt)"

./tumbler-sim --scene 1 --steps 3 --frames frames 2>err.txt
rc=$?
[ "$rc" = 1 ] || fail "frames without meshes: exit code $rc, not 1"
[ ! -e frames ] || fail "a frames folder was made without meshes"
grep -q '^tumbler-sim: no frames written: 5 of the scene.s meshes could not be read$' err.txt ||
  fail "no refusal of frames: $(cat err.txt)"

./tumbler-sim --scene 2 --steps 3 --hash >/dev/null 2>err.txt || fail "a run without a picture failed"
[ "$(wc -l <err.txt)" = 1 ] || fail "expected the search message once: $(cat err.txt)"
