#!/bin/sh
# tumbler-sim --set: the settings of the running scene changed while it
# runs. In the billiards break each setting alone changes the final state,
# but the time scale, which changes no bit of the simulation; a recording
# with a change of every field replays to its final state, which differs
# from the same run without the changes; in slow motion the pictures follow
# the window's time, each frame kept 1 / time scale times; bad --set
# arguments are refused with their problem (exit 2).
#
#   sim_settings.sh TUMBLER_SIM     run from the folder that holds scene-files/
set -u
sim=${1:?path of tumbler-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-sim-settings.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

scene=scene-files/21-billiards-break.json
run() { "$sim" --scene "$scene" --random-tools 5:250 --steps 400 --hash "$@"; }
plain=$(run) || fail "the run without changes failed"

# One change of every field, at ticks while the balls still move.
set -- --set quality=8:50 --set 'physics.gravity=[0.5,-3,0]:60' --set physics.friction=0.5:70 \
  --set physics.restitution=0.5:80 --set physics.rolling=0.3:90 --set physics.bounceThreshold=4:100 \
  --set 'physics.damping=[0.5,2]:110' --set timeScale=0.2:120
all="$*"
while [ $# -gt 0 ]; do
  changed=$(run "$1" "$2") || fail "$2: exit code $?"
  case $2 in
    timeScale=*) [ "$changed" = "$plain" ] || fail "$2 changed the simulation: $changed, without $plain" ;;
    *) [ "$changed" != "$plain" ] || fail "$2 changed nothing: $changed" ;;
  esac
  echo "$2: $changed"
  shift 2
done

# All of them, recorded and replayed (the file gone: its text is in the
# recording).
cp "$scene" "$work/billiards.json"
scene="$work/billiards.json"
# shellcheck disable=SC2086
recorded=$(set -f; run $all --record "$work/all.rec") || fail "the recording failed"
[ "$recorded" != "$plain" ] || fail "the changes changed nothing: $recorded"
rm "$scene"
replayed=$("$sim" --replay "$work/all.rec" --hash) || fail "the replay failed"
[ "$replayed" = "$recorded" ] || fail "recorded $recorded, replayed $replayed"
echo "every field recorded and replayed: $replayed, without the changes $plain"

# Slow motion from frame 10 at 0.5: frames 0-9 give a picture each, frames
# 10-19 two each, the same picture twice.
frames="$work/slow"
"$sim" --scene 5 --steps 20 --size 80x60 --frames "$frames" --set timeScale=0.5:10 || fail "--frames: exit code $?"
[ "$(ls "$frames" | wc -l)" = 30 ] || fail "slow motion: $(ls "$frames" | wc -l) pictures, not 30"
cmp -s "$frames/frame-000010.png" "$frames/frame-000011.png" || fail "frame 10's two pictures differ"
cmp -s "$frames/frame-000011.png" "$frames/frame-000012.png" && fail "frames 10 and 11 gave the same picture"
"$sim" --scene 5 --steps 12 --size 80x60 --png "$work/after12.png" || fail "--png: exit code $?"
cmp -s "$frames/frame-000012.png" "$work/after12.png" || fail "the pictures of frame 11 are not the picture after 12 frames"
echo "slow motion: 30 pictures of 20 frames"

# Bad arguments: exit 2 and the reason.
set -f
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$sim" --steps 10 $args 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 2 ] || fail "$args: exit code $rc, not 2"
  grep -qF -e "$message" "$work/err.txt" || fail "$args: expected '$message', got: $(cat "$work/err.txt")"
done <<EOF
--scene 1 --set physics.frction=1:3|bad --set 'physics.frction=1:3': no setting "physics.frction" (the settings: quality, physics.gravity, physics.friction, physics.restitution, physics.rolling, physics.bounceThreshold, physics.damping, timeScale)
--scene 1 --set quality=0:3|bad --set 'quality=0:3': quality: must be a whole number from 1 to 100000
--scene 1 --set quality=1e3:3|quality: must be a whole number from 1 to 100000
--scene scene-files/19-bouncing-balls.json --set physics.friction=-1:3|physics.friction: must be a finite number, 0 or more
--scene scene-files/19-bouncing-balls.json --set physics.restitution=2:3|physics.restitution: must be a number from 0 to 1
--scene scene-files/19-bouncing-balls.json --set physics.gravity=[0,-1]:3|physics.gravity: must be an array of 3 or 4 finite numbers
--scene scene-files/19-bouncing-balls.json --set physics.damping=0.5:3|physics.damping: must be [linear, angular]: 2 finite numbers, 0 or more
--scene scene-files/19-bouncing-balls.json --set physics.rolling=x:3|physics.rolling: not a value as a scene file writes it
--scene 1 --set timeScale=0:3|timeScale: must be a number from 0.05 to 1
--scene 1 --set timeScale=1.5:3|timeScale: must be a number from 0.05 to 1
--scene 1 --set quality=8|bad --set 'quality=8' (expected NAME=VALUE:TICK)
--scene 1 --set quality:8|bad --set 'quality:8' (expected NAME=VALUE:TICK)
--scene 1 --set quality=8:|bad --set tick '' (expected 0 to
--scene 1 --set quality=8:-1|bad --set tick '-1' (expected 0 to
--scene 1 --set quality=8:x|bad --set tick 'x' (expected 0 to
--scene 1 --set physics.friction=0.5:3|bad --set 'physics.friction=0.5:3': the scene runs the classic model, which has only quality (and the time scale)
--scene scene-files/1-spinning-stack.json --set physics.gravity=[0,0,0]:3|the scene runs the classic model
--replay tests/recordings/format-4-billiards-file-tools.rec --set quality=8:3|--replay takes its input from the recording
EOF
echo "bad --set arguments refused"
