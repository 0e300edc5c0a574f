#!/bin/sh
# Golden state hashes: each scene after 1000 frames of scripted random input
# (tumbler-sim --random 1:800 --steps 1000), run twice in one process, each
# run in a new session, the first with the solver on two threads and the
# second held to one, must end in the state whose hash
# tests/golden_hashes.txt holds for it, bit for bit, in every optimised build
# (the test command runs it in each). The sanitizer build, whose runs are
# slow, makes one run on two threads: the golden hash under the sanitizers.
#
#   determinism.sh TUMBLER_SIM SCENE [1]  check one built-in scene (tumbler-sim --scenes lists
#                                         them); 1: one run
#   determinism.sh --update TUMBLER_SIM  rewrite the hashes of every scene
#
# Run from the folder that holds meshes/.
set -eu

golden="$(dirname "$0")/golden_hashes.txt"
runs=2
run() {
  if [ "$runs" = 1 ]; then
    "$1" --scene "$2" --random 1:800 --steps 1000 --hash
  else
    "$1" --scene "$2" --random 1:800 --steps 1000 --hash --repeat 2 --threads 2,1
  fi
}

if [ "${1:-}" = --update ]; then
  sim=${2:?path of tumbler-sim}
  new=$(mktemp)
  grep '^#' "$golden" >"$new"
  for scene in $("$sim" --scenes | cut -d" " -f1); do
    hash=$(run "$sim" "$scene" | sed -n '1s/^hash //p')
    echo "$scene $hash" >>"$new"
  done
  mv "$new" "$golden"
  exit 0
fi

sim=${1:?path of tumbler-sim}
scene=${2:?scene number}
runs=${3:-2}
want=$(sed -n "s/^$scene \([0-9a-f]\{16\}\)\$/\1/p" "$golden")
[ -n "$want" ] || { echo "no golden hash for scene $scene in $golden" >&2; exit 1; }
out=$(run "$sim" "$scene") || { echo "$out"; echo "scene $scene: tumbler-sim failed" >&2; exit 1; }
echo "$out"
for got in $(echo "$out" | sed -n 's/^hash //p'); do
  [ "$got" = "$want" ] || { echo "scene $scene: state hash $got, golden $want" >&2; exit 1; }
done
[ "$(echo "$out" | grep -c '^hash ')" = "$runs" ] || { echo "scene $scene: expected $runs run(s)" >&2; exit 1; }
