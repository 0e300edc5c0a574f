#!/bin/sh
# Snapshots across a process boundary: 1000 frames of a scene in one run
# of tumbler-sim give the state hash of 500 frames, a snapshot written at
# their end (--save-state), and 500 more frames in a new process started
# from it (--state), with the tools in use across the save point: a blast
# under way, a ball in flight, a grab held (a key down in the frame before
# the save) while the view turns and the wheel moves the body, attract,
# push, the camera flying, and live settings (the quality, slow motion)
# changed on either side of it; and the last frame's picture, with the
# status line, is the same. The script's frames count on from the
# snapshot's tick, so both halves take the same options.
#
# The pictures of scenes whose balls are small on screen may differ where a
# ball's level of detail does: the drawing chooses it with a band that
# depends on the frames it drew before (render/detail_levels.h), which are
# the drawing's own history, not the session's.
#
#   snapshot_split.sh TUMBLER_SIM SCENE... [--no-pictures SCENE...]
#       built-in scene numbers or scene files; those after --no-pictures
#       are checked by their hash alone
#
# Run from the folder that holds meshes/.
set -eu
sim=${1:?path of tumbler-sim}
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
input="--hold space:440-442 --hold b:492-503 --hold v:515-516 --hold e:460-580 --mouse 2,-1:470-530
       --wheel 1:498-503 --hold lmb:380-400 --hold rmb:630-640 --hold up:499-501
       --set quality=300:470 --set timeScale=0.5:480 --set quality=64:540"
status=0
pictures=1
for scene in "$@"; do
  if [ "$scene" = --no-pictures ]; then
    pictures=0
    continue
  fi
  picture="--png $dir/whole.png --overlay --size 320x240"
  # shellcheck disable=SC2086
  whole=$("$sim" --scene "$scene" $input --steps 1000 --hash $picture)
  # shellcheck disable=SC2086
  "$sim" --scene "$scene" $input --steps 500 --save-state "$dir/half.snap"
  picture="--png $dir/split.png --overlay --size 320x240"
  # shellcheck disable=SC2086
  split=$("$sim" --state "$dir/half.snap" $input --steps 500 --hash $picture)
  if [ "$whole" != "$split" ]; then
    echo "scene $scene: 1000 frames give $whole, 500 + 500 from a snapshot $split" >&2
    status=1
  elif [ $pictures = 1 ] && ! cmp -s "$dir/whole.png" "$dir/split.png"; then
    echo "scene $scene: the last frame's picture differs after a snapshot" >&2
    status=1
  else
    echo "scene $scene: $whole"
  fi
done
exit $status
