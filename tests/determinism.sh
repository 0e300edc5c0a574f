#!/bin/sh
# Golden state hashes: each scene after 1000 frames of scripted random input
# (tumbler-sim --random 1:800 --steps 1000), run twice in one process, each
# run in a new session, the first with the solver on two threads and the
# second held to one, must end in the state whose hash
# tests/golden_hashes.txt holds for it, bit for bit, in every optimised build
# (the test command runs it in each).
#
#   determinism.sh TUMBLER_SIM SCENE     check one built-in scene (tumbler-sim --scenes lists them)
#   determinism.sh --update TUMBLER_SIM  rewrite the hashes of every scene
#
# Run from the folder that holds meshes/.
set -eu

golden="$(dirname "$0")/golden_hashes.txt"
run() { "$1" --scene "$2" --random 1:800 --steps 1000 --hash --repeat 2 --threads 2,1; }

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
want=$(sed -n "s/^$scene \([0-9a-f]\{16\}\)\$/\1/p" "$golden")
[ -n "$want" ] || { echo "no golden hash for scene $scene in $golden" >&2; exit 1; }
out=$(run "$sim" "$scene") || { echo "$out"; echo "scene $scene: tumbler-sim failed" >&2; exit 1; }
echo "$out"
for got in $(echo "$out" | sed -n 's/^hash //p'); do
  [ "$got" = "$want" ] || { echo "scene $scene: state hash $got, golden $want" >&2; exit 1; }
done
[ "$(echo "$out" | grep -c '^hash ')" = 2 ] || { echo "scene $scene: expected two runs" >&2; exit 1; }
