#!/bin/sh
# Renders the README's pictures with tumbler-sim into docs/images/: four
# scenes at a moment worth seeing, camera placed with scripted keys and mouse,
# the panels, two lines of time compared, and an animated one of scene 5's blast (tumbler-sim --frames, then the
# ffmpeg program for the GIF).
#
#   scripts/readme-pictures.sh [BUILD-FOLDER]    default build/release, configured if new
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build/release}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTUMBLER_TESTS=OFF -DTUMBLER_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target tumbler-sim >/dev/null
sim="$dir/tumbler-sim"
out=docs/images
mkdir -p "$out"
size=400x300

# Dominoes, seen from above as the striker's push runs down the line.
"$sim" --scene 4 --steps 200 --hold rshift:0-59 --mouse 0,10:0-9 --size $size --png "$out/dominoes.png"
# The sphere block blown apart, from further back and a little above.
"$sim" --scene 5 --steps 240 --hold down:0-59 --hold rshift:0-39 --mouse 0,8:0-9 --size $size --png "$out/sphere-block.png"
# The cross tower, from 8 units back, looking up at it.
"$sim" --scene 7 --steps 160 --hold down:0-159 --hold rshift:0-99 --mouse 0,-9:0-9 --mouse 15,0:0-9 --hold s:159-159 \
  --size $size --png "$out/cross-tower.png"
# The twin columns of balls and cubes a moment after the start.
"$sim" --scene 2 --steps 60 --hold down:0-59 --hold rshift:0-59 --mouse 0,-4:0-9 --size $size --png "$out/twin-columns.png"

# The panels: the scene list and the settings in pointer mode (M) and the
# inspector of a brick (Q) with its height plotted, three seconds into the
# wrecking ball; no folders opened before (a list of the script's own).
state=$(mktemp -d)
XDG_STATE_HOME=$state "$sim" --scene scene-files/26-wrecking-ball.json --steps 300 --hold m:0-0 --hold q:1-1 \
  --mouse 0,60:0-0 --watch height:2 --panels --size 1280x720 --png "$out/panels.png"
rm -rf "$state"

# Back in time in the tile floor: 400 ticks run untouched, two seconds back
# ([ twice), a blast there takes over (a new line of time); compared (\)
# with the line left, whose tiles lie still, drawn as a ghost, and the
# timeline panel in pointer mode (M).
"$sim" --scene 6 --steps 470 --hold rshift:0-49 --hold down:0-59 --mouse 0,7:0-9 --hold lbracket:400-400 \
  --hold lbracket:402-402 --hold space:410-425 --hold backslash:459-459 --hold m:460-460 --panels --overlay \
  --size 1280x720 --png "$out/timeline.png"

# Scene 5's blast as an animated GIF: five seconds at 20 frames a second from
# the sphere block picture's camera, one palette for the whole clip.
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
"$sim" --scene 5 --steps 500 --fps 20 --hold down:0-59 --hold rshift:0-39 --mouse 0,8:0-9 --size 320x240 \
  --frames "$frames"
ffmpeg -v error -y -framerate 20 -i "$frames/frame-%06d.png" \
  -vf "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=3" -loop 0 \
  "$out/blast.gif"
ls -l "$out"
