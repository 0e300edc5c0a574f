#!/bin/sh
# tumbler-sim --video and --frames. A two-second video (200 frames of scene 5
# at --fps 50) decodes with ffprobe to 100 H.264 frames, yuv420p, of the size
# asked for, under a file name a shell would split, and the run ends in the
# same state as without it; an odd size is rounded down to even; the PNG
# sequence holds exactly the kept frames, each the picture --png draws after
# as many frames; bad frame rates and sizes are refused (exit 2); a missing,
# failing or vanishing ffmpeg is an error (exit 1) that leaves no video
# behind.
#
#   sim_video.sh TUMBLER_SIM     run from the folder that holds meshes/
set -u
sim=${1:?path of tumbler-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-sim-video.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ffprobe >/dev/null || fail "ffprobe not found (scripts/install-deps.sh test installs ffmpeg)"

# probe FILE: the video stream's figures, one "key=value" a line.
probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,pix_fmt,width,height,nb_read_frames,avg_frame_rate -of default=nw=1 "$1"
}
# expect_probe FILE KEY=VALUE...
expect_probe() {
  figures=$(probe "$1") || fail "ffprobe cannot read $1"
  shift
  for want in "$@"; do
    echo "$figures" | grep -qx "$want" || fail "expected $want, ffprobe says: $(echo $figures)"
  done
}

# Two seconds of simulated time at 50 frames a second. Off a terminal, no
# progress bar and nothing else on standard error; the run ends in the state
# it ends in without the video.
video="$work/blast 'two' \"seconds\".mp4"
hash=$("$sim" --scene 5 --steps 200 --fps 50 --size 320x240 --video "$video" --hash 2>"$work/err.txt") ||
  fail "two-second video: exit code $?: $(cat "$work/err.txt")"
[ ! -s "$work/err.txt" ] || fail "messages from a run that succeeded: $(cat "$work/err.txt")"
[ "$hash" = "$("$sim" --scene 5 --steps 200 --hash)" ] || fail "the video changed the run: $hash"
expect_probe "$video" codec_name=h264 pix_fmt=yuv420p width=320 height=240 nb_read_frames=100 avg_frame_rate=50/1

# An odd size is rounded down to even, and said so once.
"$sim" --scene 1 --steps 4 --size 161x121 --video "$work/odd.mp4" 2>"$work/err.txt" || fail "odd size: exit code $?"
expect_probe "$work/odd.mp4" width=160 height=120 nb_read_frames=4 avg_frame_rate=100/1
grep -qx 'tumbler-sim: size 161x121 rounded down to 160x120: yuv420p video needs even sizes' "$work/err.txt" &&
  [ "$(wc -l <"$work/err.txt")" = 1 ] || fail "odd size: $(cat "$work/err.txt")"

# --fps 25 keeps frames 0, 4, 8, 12 and 16 of 20, numbered 0 to 4, into
# folders made for them; the fifth is the picture after 17 frames.
frames="$work/made/for frames"
"$sim" --scene 5 --steps 20 --fps 25 --size 160x120 --frames "$frames" || fail "--frames: exit code $?"
[ "$(ls "$frames" | tr '\n' ' ')" = "frame-000000.png frame-000001.png frame-000002.png frame-000003.png frame-000004.png " ] ||
  fail "--frames wrote: $(ls "$frames")"
"$sim" --scene 5 --steps 17 --size 160x120 --png "$work/after17.png" || fail "--png: exit code $?"
cmp -s "$frames/frame-000004.png" "$work/after17.png" || fail "the fifth kept frame is not the picture after 17 frames"
cmp -s "$frames/frame-000003.png" "$work/after17.png" && fail "the fourth kept frame is the picture after 17 frames"
# Into the same folder again: the sequences would mix.
"$sim" --scene 5 --steps 8 --fps 25 --size 160x120 --frames "$frames" 2>"$work/err.txt"
rc=$?
[ "$rc" = 1 ] || fail "--frames into a folder of frames: exit code $rc, not 1"
grep -q 'already holds frame pictures' "$work/err.txt" || fail "no refusal: $(cat "$work/err.txt")"

# Bad arguments: exit 2, the reason, no file.
set -f  # the arguments below are split on spaces, not globbed
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$sim" --scene 1 --steps 10 $args 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 2 ] || fail "$args: exit code $rc, not 2"
  grep -qF -e "$message" "$work/err.txt" || fail "$args: expected '$message', got: $(cat "$work/err.txt")"
  [ ! -e "$work/bad.mp4" ] && [ ! -e "$work/bad" ] || fail "$args: an output was made"
done <<EOF
--video $work/bad.mp4 --fps 30|bad frame rate '30' (--fps must divide 100: 1, 2, 4, 5, 10, 20, 25, 50 or 100)
--video $work/bad.mp4 --fps 0|bad frame rate '0'
--frames $work/bad --fps 200|bad frame rate '200'
--frames $work/bad --fps 12.5|bad frame rate '12.5'
--fps 50|--fps needs --video or --frames
--png $work/bad.png --fps 50|--fps needs --video or --frames
--video $work/bad.mp4 --size 1x120|a video needs a size of at least 2x2, not 1x120
--video $work/bad.mp4 --repeat 2|--video and --frames take one run, not --repeat
--video $work/bad.mp4 --steps 0|--video needs at least one frame, not --steps 0
EOF
set +f

# ffmpeg absent, failing at once with a message of its own, quitting without
# reading a frame, and the real one failing to write: exit 1, what went wrong
# (with ffmpeg's message), and nothing left at the video's path.
mkdir "$work/empty" "$work/fails" "$work/quits"
printf '#!/bin/sh\necho "fake ffmpeg: cannot encode" >&2\nexit 3\n' >"$work/fails/ffmpeg"
printf '#!/bin/sh\nexit 0\n' >"$work/quits/ffmpeg"
chmod +x "$work/fails/ffmpeg" "$work/quits/ffmpeg"
while IFS='|' read -r path out message; do
  PATH=$path "$sim" --scene 1 --steps 20 --size 320x240 --video "$out" 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 1 ] || fail "ffmpeg from $path: exit code $rc, not 1"
  grep -qF -e "$message" "$work/err.txt" || fail "ffmpeg from $path: expected '$message', got: $(cat "$work/err.txt")"
  [ ! -e "$out" ] || fail "ffmpeg from $path: $out left behind"
done <<EOF
$work/empty|$work/out.mp4|tumbler-sim: --video needs the ffmpeg program (Debian: apt-get install ffmpeg)
$work/fails|$work/out.mp4|tumbler-sim: ffmpeg failed to make $work/out.mp4 (exit status 3):
$work/fails|$work/out.mp4|fake ffmpeg: cannot encode
$work/quits|$work/out.mp4|tumbler-sim: ffmpeg stopped reading the frames of $work/out.mp4: Broken pipe
$PATH|$work/no such folder/out.mp4|No such file or directory
EOF
# Without ffmpeg no frames folder is made either.
PATH=$work/empty "$sim" --scene 1 --steps 4 --video "$work/out.mp4" --frames "$work/unmade" 2>/dev/null
rc=$?
[ "$rc" = 1 ] && [ ! -e "$work/unmade" ] || fail "without ffmpeg, --frames: exit code $rc, folder made or not"
exit 0
