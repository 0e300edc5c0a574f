#!/bin/sh
# Snapshots across a process boundary: 1000 frames of a scene in one run
# of tumbler-sim give the state hash of 500 frames, a snapshot written at
# their end (--save-state), and 500 more frames in a new process started
# from it (--state), with the tools in use across the save point: a blast
# under way, a ball in flight, a grab held (a key down in the frame before
# the save) while the view turns and the wheel moves the body, attract,
# push, and the camera flying. The script's frames count on from the
# snapshot's tick, so both halves take the same options.
#
#   snapshot_split.sh TUMBLER_SIM SCENE...   built-in scene numbers or scene files
#
# Run from the folder that holds meshes/.
set -eu
sim=${1:?path of tumbler-sim}
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
input="--hold space:440-442 --hold b:492-503 --hold v:515-516 --hold e:460-580 --mouse 2,-1:470-530
       --wheel 1:498-503 --hold lmb:380-400 --hold rmb:630-640 --hold up:499-501"
status=0
for scene in "$@"; do
  # shellcheck disable=SC2086
  whole=$("$sim" --scene "$scene" $input --steps 1000 --hash)
  # shellcheck disable=SC2086
  "$sim" --scene "$scene" $input --steps 500 --save-state "$dir/half.snap"
  # shellcheck disable=SC2086
  split=$("$sim" --state "$dir/half.snap" $input --steps 500 --hash)
  if [ "$whole" = "$split" ]; then
    echo "scene $scene: $whole"
  else
    echo "scene $scene: 1000 frames give $whole, 500 + 500 from a snapshot $split" >&2
    status=1
  fi
done
exit $status
