#!/bin/sh
# Soak run: every scene for 20,000 frames of random input (scene key, run and
# pause, Space held and tapped, both buttons with the camera turning, camera
# flying), then 3,000 frames (30 s) with nothing touched to let it settle, in
# a release build; then again with grabs and throws among the input, and the
# pile of 4,000 pellets with them. Prints each scene's figures (tumbler-sim
# --stats); a non-finite state stops it.
#
#   scripts/soak.sh [BUILD-FOLDER]    default build/soak, configured if new
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build/soak}
frames=20000
settle=3000

if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTUMBLER_TESTS=OFF -DTUMBLER_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target tumbler-sim >/dev/null
for scene in $("$dir/tumbler-sim" --scenes | cut -d" " -f1); do
  "$dir/tumbler-sim" --scene "$scene" --random "$scene:$frames" --steps $((frames + settle)) --stats
done
# Grabs and throws among the input, every built-in scene.
for scene in $("$dir/tumbler-sim" --scenes | cut -d" " -f1); do
  "$dir/tumbler-sim" --scene "$scene" --random-tools "$scene:$frames" --steps $((frames + settle)) --stats
done
# The largest scene, the pile of 4,000 pellets, once (about four minutes).
"$dir/tumbler-sim" --scene scene-files/16-pellet-pile-4000.json --random-tools "16:$frames" --steps $((frames + settle)) --stats
