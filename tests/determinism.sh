#!/bin/sh
# Golden state hashes: each built-in scene after 1000 frames of scripted
# random input (tumbler-sim --random 1:800 --steps 1000), and each scene file
# of the standard model listed in tests/golden_hashes.txt after 1000 frames
# with two throws and a grab (the random input presses scene keys, which
# would leave the file's scene), run twice in one process, each run in a new
# session, the first with the solver on two threads and the second held to
# one, must end in the state whose hash tests/golden_hashes.txt holds for
# it, bit for bit, in every optimised build (the test command runs it in
# each). The sanitizer build, whose runs are slow, makes one run on two
# threads: the golden hash under the sanitizers.
#
#   determinism.sh TUMBLER_SIM SCENE [1]  check one built-in scene (tumbler-sim --scenes lists
#                                         them) or scene file; 1: one run
#   determinism.sh --update TUMBLER_SIM  rewrite the hashes of every scene and listed file
#
# Run from the folder that holds meshes/.
set -eu

golden="$(dirname "$0")/golden_hashes.txt"
runs=2
run() {
  case $2 in
    *[!0-9]*) input="--hold b:50-51 --hold v:300-301 --hold e:400-600 --mouse 1,-1:420-500" ;;
    *) input="--random 1:800" ;;
  esac
  if [ "$runs" = 1 ]; then
    # shellcheck disable=SC2086
    "$1" --scene "$2" $input --steps 1000 --hash
  else
    # shellcheck disable=SC2086
    "$1" --scene "$2" $input --steps 1000 --hash --repeat 2 --threads 2,1
  fi
}

if [ "${1:-}" = --update ]; then
  sim=${2:?path of tumbler-sim}
  new=$(mktemp)
  grep '^#' "$golden" >"$new"
  for scene in $("$sim" --scenes | cut -d" " -f1) $(grep -v '^#' "$golden" | cut -d" " -f1 | grep '[^0-9]'); do
    hash=$(run "$sim" "$scene" | sed -n '1s/^hash //p')
    echo "$scene $hash" >>"$new"
  done
  mv "$new" "$golden"
  exit 0
fi

sim=${1:?path of tumbler-sim}
scene=${2:?scene number or file}
runs=${3:-2}
want=$(awk -v s="$scene" '$1 == s && $2 ~ /^[0-9a-f]+$/ && length($2) == 16 { print $2 }' "$golden")
[ -n "$want" ] || { echo "no golden hash for scene $scene in $golden" >&2; exit 1; }
out=$(run "$sim" "$scene") || { echo "$out"; echo "scene $scene: tumbler-sim failed" >&2; exit 1; }
echo "$out"
for got in $(echo "$out" | sed -n 's/^hash //p'); do
  [ "$got" = "$want" ] || { echo "scene $scene: state hash $got, golden $want" >&2; exit 1; }
done
[ "$(echo "$out" | grep -c '^hash ')" = "$runs" ] || { echo "scene $scene: expected $runs run(s)" >&2; exit 1; }
