#!/bin/bash
# End-to-end test: tumbler on a real X server, driven with xdotool the way a
# person plays with it, judged by screenshots of what that person would see.
#
#   run_e2e.sh xvfb|xorg TUMBLER PROBE TUMBLER-SIM
#   E2E_STEPS="step step..." run_e2e.sh ...   only these steps (from
#                                             window_is_full_screen on, the first
#                                             ones share one window)
#
# tumbler runs in a folder of its own (it finds its meshes beside itself),
# where its screenshots land. xvfb: Xvfb, which lacks the
# video-mode extension, so tumbler takes its full-screen window fallback.
# xorg: Xorg with the dummy video driver, where GLUT's game mode works; needs
# root (exit code 77, a skip, otherwise). Keys are held for a few frames
# unless a step taps them on purpose; modifiers are sent
# by key code, since xdotool presses the left modifier too when given
# Shift_R by name. Screenshots of a failed run are kept.
#
# Nothing here counts on how many ticks the machine manages: a held key acts
# in every tick, and a busy machine runs fewer ticks than wall time (time
# beyond a frame's budget is dropped), so a moving key is tapped until its
# effect is on the screen (with a generous time-out), a settled picture is
# one that stayed the same for half a second, and what must have happened
# in the simulation is waited for, not slept for.
set -u

server=${1:?xvfb or xorg}
tumbler=${2:?path of tumbler}
probe=${3:?path of e2e_probe}
sim=${4:?path of tumbler-sim}
tumbler=$(cd "$(dirname "$tumbler")" && pwd)/$(basename "$tumbler")
# Mesa's software rasteriser on one thread: 40 % less processor time a frame
# than its thread per core, still over 60 frames a second, and the cores
# left to the tests that run beside this one.
export LP_NUM_THREADS=1
probe=$(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")

case $server in
  xvfb | xorg) ;;
  *) echo "unknown server $server" >&2; exit 2 ;;
esac
# One run per kind of server at a time on this machine: the test command
# tests several builds at once, and two runs side by side would only slow
# each other down.
exec 9>"${TMPDIR:-/tmp}/tumbler-e2e-$server.lock"
flock 9
[ -f "$(dirname "$tumbler")/meshes/cube.msh" ] || { echo "no meshes/ beside $tumbler" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-e2e-$server.XXXXXX")
run="$work/run"  # tumbler's current folder: no meshes/ here
mkdir -p "$run"
# The scene list's folders opened before: the test's own, empty list.
export XDG_STATE_HOME="$work/state"
server_pid=""
tumbler_pid=""
other_pid=""
keep=0
shots=0
picture=""

cleanup() {
  for pid in $other_pid $tumbler_pid; do kill "$pid" 2>/dev/null; done
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null
  fi
  wait 2>/dev/null
  if [ "$keep" = 1 ]; then echo "screenshots and logs kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL ($server): $*" >&2
  keep=1
  exit 1
}

# ---- helpers ----------------------------------------------------------------

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# hold SECONDS KEY...: keys down together for a few frames, then up.
hold() {
  local seconds=$1
  shift
  xdotool keydown "$@"
  sleep "$seconds"
  xdotool keyup "$@"
  sleep 0.2  # a few frames to show the result
}

# press BUTTON SECONDS
press() {
  xdotool mousedown "$1"
  sleep "$2"
  xdotool mouseup "$1"
  sleep 0.2
}

# shot NAME: takes a screenshot into $picture (files numbered in order taken).
shot() {
  shots=$((shots + 1))
  picture="$work/$(printf '%03d' $shots)-$1.ppm"
  "$probe" shot "$picture" || fail "screenshot $1"
}

# still NAME: waits (up to 20 s) until the picture has stayed the same for
# half a second (several frames, even on a busy machine); the last shot is in
# $picture.
still() {
  local previous same=0
  shot "$1"
  for _ in $(seq 200); do
    previous=$picture
    sleep 0.1
    shot "$1"
    if [ "$(differing "$previous" "$picture")" = 0 ]; then
      same=$((same + 1))
      [ "$same" -ge 5 ] && return 0
    else
      same=0
    fi
  done
  fail "$1: the picture keeps changing"
}

# until_seen SECONDS CHECK: takes shots until the function CHECK, judging
# the shot in $picture, succeeds; fails after SECONDS with what CHECK last
# put in $seen.
until_seen() {
  local seconds=$1 check=$2 start=$SECONDS
  seen=""
  while :; do
    shot "$check"
    "$check" && return 0
    [ $((SECONDS - start)) -lt "$seconds" ] || fail "$check: not seen within $seconds s ($seen)"
    sleep 0.1
  done
}

# tap_until SECONDS CHECK KEY...: taps the keys (0.2 s each), each time
# waiting for the picture to settle, until CHECK passes; fails after SECONDS.
# Taps, not one long hold: a busy machine shows the effect late, and a key
# held until then would have carried the view far past it.
tap_until() {
  local seconds=$1 check=$2 start=$SECONDS
  shift 2
  seen=""
  while :; do
    hold 0.2 "$@"
    still "$check"
    "$check" && return 0
    [ $((SECONDS - start)) -lt "$seconds" ] || fail "$check: not seen within $seconds s ($seen)"
  done
}

# The help shown over the pile of short_taps_are_not_lost, in a new shot.
help_over_the_pile() { shot taps-help; changed_from "$before"; }

# changed_from PICTURE: the latest shot differs from PICTURE in over 100 pixels.
changed_from() { local n; n=$(differing "$1" "$picture"); seen="$n pixels changed"; [ "$n" -gt 100 ]; }

differing() { "$probe" diff "$1" "$2"; }
expect_same() { local n; n=$(differing "$1" "$2"); [ "$n" = 0 ] || fail "$3 ($n pixels differ)"; }
expect_changed() { local n; n=$(differing "$1" "$2"); [ "$n" -gt "${4:-100}" ] || fail "$3 (only $n pixels differ)"; }
# balls: "x y count" of the teal balls' pixels in $picture
balls() { "$probe" teal "$picture"; }
running() { kill -0 "$tumbler_pid" 2>/dev/null; }

# start_tumbler [OPTION...]: in the run folder, with --verbose, whose lines
# expect_clean_exit allows on stderr.
start_tumbler() {
  (cd "$run" && exec "$tumbler" --verbose "$@") >"$work/stdout" 2>"$work/stderr" &
  tumbler_pid=$!
  for _ in $(seq 200); do
    running || break
    "$probe" window >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1  # a few frames
  if ! running; then
    wait "$tumbler_pid"
    fail "tumbler ended at start with exit code $? (stderr: $(cat "$work/stderr"))"
  fi
  "$probe" window >/dev/null 2>&1 || fail "no window appeared"
}

# Waits for tumbler to end; checks exit code 0 and an empty stderr.
expect_clean_exit() {
  local rc
  for _ in $(seq 100); do running || break; sleep 0.1; done
  running && fail "$1: tumbler still runs"
  wait "$tumbler_pid"
  rc=$?
  tumbler_pid=""
  [ "$rc" = 0 ] || fail "$1: exit code $rc"
  local other
  other=$(grep -v -e '^tumbler: full screen' -e '^tumbler: a window' -e '^tumbler: [0-9]* frames drawn' \
    -e '^tumbler: replay finished' "$work/stderr")
  [ -n "$other" ] && fail "$1: stderr: $other"
  return 0
}

# ---- the X server -------------------------------------------------------------

# The servers choose a free display number themselves and write it to fd 8
# once they take connections (another X server, or another run of this test,
# may hold one).
start_xvfb() {
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/server.log" 2>&1 8>"$work/display" &
  server_pid=$!
}

start_xorg() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: Xorg with the dummy driver needs root here" >&2
    exit 77
  fi
  mkdir -p "$work/xorg.conf.d"
  cat >"$work/xorg.conf" <<'EOF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 28.0-80.0
    VertRefresh 48.0-75.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1024x768"
    EndSubSection
EndSection
EOF
  Xorg -displayfd 8 -config "$work/xorg.conf" -configdir "$work/xorg.conf.d" -noreset -nolisten tcp \
    -logfile "$work/xorg.log" -novtswitch -sharevts >"$work/server.log" 2>&1 8>"$work/display" &
  server_pid=$!
}

# ---- the steps ----------------------------------------------------------------

window_is_full_screen() {
  local id geometry screen name
  read -r id geometry screen name < <("$probe" window)
  [ "$geometry" = "$screen+0+0" ] || fail "window $geometry on a $screen screen is not full-screen"
  [ "$name" = tumbler ] || fail "the window is called \"$name\", not tumbler"
  # What the program got, as it says on --verbose.
  case $server in
    xvfb) grep -q "^tumbler: full screen in a window" "$work/stderr" || fail "expected the full-screen fallback window" ;;
    xorg) grep -q "^tumbler: full screen through GLUT's game mode" "$work/stderr" || fail "expected game mode" ;;
  esac
}

first_frame_at_rest() {
  shot first
  first=$picture
  sleep 0.5
  shot first-again
  expect_same "$first" "$picture" "scene 1 moves before R"
  local x y n
  read -r x y n < <(balls)
  [ "$n" -gt 1000 ] || fail "no balls of scene 1 on screen"
  [ $((x - screen_width / 2)) -le 4 ] && [ $((screen_width / 2 - x)) -le 4 ] || fail "balls off centre at x=$x"
  [ "$("$probe" red "$first")" = 0 ] || fail "red points before C"
  # The window shows what tumbler-sim draws of scene 1 paused, status line
  # ("1 spinning stack | PAUSED (R: run, O: single step) | H: help") included.
  "$sim" --scene 1 --paused --steps 0 --overlay --size "${screen_width}x$screen_height" --png "$work/sim-start.png" ||
    fail "tumbler-sim could not draw the start picture"
  expect_same "$first" "$work/sim-start.png" "the start picture is not scene 1 paused with its status line"
  local n
  n=$(differing "$first" "$work/sim-start.png")
  "$sim" --scene 1 --steps 0 --overlay --size "${screen_width}x$screen_height" --png "$work/sim-running.png"
  n=$("$probe" diff "$first" "$work/sim-running.png" 0 0 "$screen_width" 48)
  [ "$n" -gt 100 ] || fail "the status line does not tell paused from running"
}

# H shows the key list and hides it again: one press, one toggle, however
# long it is held.
help_shows_and_hides() {
  hold 0.6 h
  still help-shown
  local n
  n=$(differing "$first" "$picture")
  [ "$n" -gt 20000 ] || fail "H did not show the help ($n pixels changed)"
  hold 0.6 h
  still help-hidden
  expect_same "$first" "$picture" "the second H did not hide the help"
}

# Backspace rebuilds the scene paused: the start picture again.
backspace_restarts() {
  hold 0.2 r
  sleep 0.5
  hold 0.2 BackSpace
  still restarted
  expect_same "$first" "$picture" "Backspace did not restore the start picture"
}

# F12 writes one picture of the screen into the current folder.
f12_writes_a_picture() {
  hold 0.3 F12
  wait_for 20 sh -c "ls \"$run\"/tumbler-*.png" || fail "F12 wrote no picture"
  sleep 0.5
  local pictures
  pictures=$(ls "$run"/tumbler-*.png 2>/dev/null | wc -l)
  [ "$pictures" = 1 ] || fail "F12 held for a while wrote $pictures pictures, not one"
  [ "$("$probe" size "$run"/tumbler-*.png)" = "$screen_width $screen_height" ] ||
    fail "the screenshot does not decode to the screen's size"
}

paused_tools_do_nothing() {
  hold 0.3 space
  press 1 0.3
  press 3 0.3
  still paused-tools
  expect_same "$first" "$picture" "Space or a mouse button acted while paused"
}

r_runs() {
  hold 0.2 r
  running_started() { changed_from "$first"; }
  until_seen 20 running_started
  local a=$picture
  running_on() { changed_from "$a"; }
  until_seen 20 running_on
}

# Scene 1 keeps spinning for much longer than this test runs, so a picture
# that stands still is S's doing.
s_stops() {
  hold 0.2 s
  still stopped
  local a=$picture
  sleep 0.5
  shot stopped-later
  expect_same "$a" "$picture" "S did not stop the simulation"
}

scene_key_shows_scene() {
  hold 0.2 3
  still scene-3
  local a=$picture n
  expect_changed "$first" "$a" "key 3 did not change the scene" 10000
  read -r _ _ n < <(balls)
  [ "$n" = 0 ] || fail "balls on screen in scene 3 (the slab tower has none)"
  sleep 0.5
  shot scene-3-later
  expect_same "$a" "$picture" "scene 3 moves without R"
}

# F backs the view off until the whole slab tower is in sight: the window
# shows what tumbler-sim draws after the same key.
f_frames_the_scene() {
  local before=$picture
  hold 0.3 f
  still framed
  expect_changed "$before" "$picture" "F did not move the view" 10000
  "$sim" --scene 3 --paused --steps 1 --hold f:0-0 --overlay --size "${screen_width}x$screen_height" \
    --png "$work/sim-framed.png" || fail "tumbler-sim could not draw scene 3 framed"
  expect_same "$picture" "$work/sim-framed.png" "F framed scene 3 otherwise than tumbler-sim"
}

contacts_show_and_hide() {
  # One step (O) makes the tower's contacts, however slow the machine.
  hold 0.5 o
  still before-c
  local base=$picture count
  [ "$("$probe" red "$base")" = 0 ] || fail "red points before C"
  hold 0.5 c
  still contacts-shown
  count=$("$probe" red "$picture")
  [ "$count" -gt 200 ] || fail "C shows no red contact points ($count red pixels)"
  hold 0.5 g
  still contacts-hidden
  expect_same "$base" "$picture" "G did not hide the contact points"
}

# Moves and turns are judged by where the teal balls of scene 1 go on screen.
arrows_move_the_view() {
  hold 0.2 1 Return
  still rebuilt
  expect_same "$first" "$picture" "key 1 and Enter do not show the first frame again"
  local x0 y0 n0 x y n n_back
  read -r x0 y0 n0 < <(balls)
  # Each key is tapped until the balls have moved far enough on the screen.
  Left_moves_the_view_left() { read -r x y n < <(balls); seen="balls at x $x0 -> $x"; [ "$x" -gt $((x0 + 20)) ]; }
  tap_until 30 Left_moves_the_view_left Left
  Right_moves_the_view_right() {
    read -r x y n < <(balls)
    seen="balls at x $x0 -> $x"
    [ "$n" -gt 0 ] && [ "$x" -lt $((x0 - 20)) ]
  }
  tap_until 30 Right_moves_the_view_right Right
  hold 0.2 Return
  Down_moves_the_view_back() {
    read -r x y n_back < <(balls)
    seen="ball pixels $n0 -> $n_back"
    [ "$n_back" -lt $((n0 - n0 / 10)) ]
  }
  tap_until 30 Down_moves_the_view_back Down
  Up_moves_the_view_forward() {
    read -r x y n < <(balls)
    seen="ball pixels $n_back -> $n"
    [ "$n" -gt $((n_back + n_back / 10)) ]
  }
  tap_until 30 Up_moves_the_view_forward Up
  hold 0.2 Return
  Right_Shift_moves_the_view_up() {
    read -r x y n < <(balls)
    seen="balls at y $y0 -> $y"
    [ "$n" -gt 0 ] && [ "$y" -gt $((y0 + 20)) ]
  }
  tap_until 30 Right_Shift_moves_the_view_up "$rshift"
  # Right Control with 3: scene 3 and the view moves down; the program goes on.
  hold 0.2 Return
  hold 0.5 "$rcontrol" 3
  still down
  running || fail "Right Control + 3 ended the program"
  hold 0.2 1 Return
  still reset
  expect_same "$first" "$picture" "Enter did not reset the view"
}

# mouse NAME XDOTOOL-ARGUMENTS...: moves the pointer, waits for the view to settle.
mouse() {
  local name=$1
  shift
  xdotool "$@"
  sleep 0.3
  still "$name"
}

mouse_turns_the_view() {
  local x0 y0 n0 x y n
  read -r x0 y0 n0 < <("$probe" teal "$first")
  # Relative motion (raw device counts): right turns the view right.
  mouse mouse-right mousemove_relative -- 100 0
  read -r x y n < <(balls)
  [ "$x" -lt $((x0 - 50)) ] || fail "moving the mouse right did not turn the view right (x $x0 -> $x)"
  mouse mouse-back mousemove_relative -- -100 0
  read -r x y n < <(balls)
  [ $((x - x0)) -le 2 ] && [ $((x0 - x)) -le 2 ] || fail "turning back did not restore the view (x $x0 -> $x)"
  # Away from the user raises the view; the scene goes down on screen.
  mouse mouse-away mousemove_relative -- 0 -60
  read -r x y n < <(balls)
  [ "$y" -gt $((y0 + 50)) ] || fail "moving the mouse away did not raise the view (y $y0 -> $y)"
  # I inverts: the same motion lowers it again.
  hold 0.2 i
  mouse mouse-inverted mousemove_relative -- 0 -60
  read -r x y n < <(balls)
  [ $((y - y0)) -le 2 ] && [ $((y0 - y)) -le 2 ] || fail "I did not invert the mouse (y $y0 -> $y)"
  hold 0.2 n
  # An absolute pointer move (no raw motion) is measured at the pointer,
  # which the program keeps at the window centre.
  mouse pointer-right mousemove $((screen_width / 2 + 100)) $((screen_height / 2))
  read -r x y n < <(balls)
  [ "$x" -lt $((x0 - 50)) ] || fail "an absolute pointer move did not turn the view (x $x0 -> $x)"
  hold 0.2 Return
  still mouse-reset
  expect_same "$first" "$picture" "Enter did not reset the view after the mouse"
}

other_window_keeps_its_keys() {
  xev -geometry 300x200+40+40 -name tumbler-e2e-other >/dev/null 2>&1 &
  other_pid=$!
  local id
  wait_for 10 sh -c "\"$probe\" window | grep -q tumbler-e2e-other" || fail "the other window did not appear"
  read -r id _ < <("$probe" window)
  xdotool windowfocus --sync "$id"
  sleep 0.2
  xdotool mousemove 100 100
  sleep 0.2
  hold 0.3 Escape
  running || fail "Escape typed into another window ended tumbler"
  local location
  location=$(xdotool getmouselocation)
  case $location in
    "x:100 y:100 "*) ;;
    *) fail "the pointer was moved while another window had the focus ($location)" ;;
  esac
  kill "$other_pid"
  wait "$other_pid" 2>/dev/null
  other_pid=""
  sleep 0.3
}

escape_quits() {
  hold 0.2 Escape
  expect_clean_exit "Escape"
}

close_button_quits() {
  start_tumbler
  local id
  read -r id _ < <("$probe" window)
  "$probe" close "$id" || fail "close request"
  expect_clean_exit "window close"
}

# O pressed three times while paused steps three times: the hash at exit is
# tumbler-sim's with the same presses.
single_steps_match_the_runner() {
  start_tumbler --print-hash
  local k
  for k in 1 2 3; do hold 0.3 o; done
  hold 0.2 Escape
  expect_clean_exit "single steps"
  local got want
  got=$(sed -n 's/^hash //p' "$work/stdout")
  want=$("$sim" --scene 1 --paused --steps 10 --hold o:1-3 --hold o:5-5 --hold o:7-9 --hash | sed -n 's/^hash //p')
  [ -n "$got" ] && [ "$got" = "$want" ] || fail "three single steps: window hash '$got', tumbler-sim '$want'"
  local moved
  moved=$("$sim" --scene 1 --paused --steps 10 --hash | sed -n 's/^hash //p')
  [ "$moved" != "$want" ] || fail "the single steps did not move anything"
}

# Taps shorter than a frame, where frames are slow (the 2,000 pellets of a
# scene file drawn full-screen by a software renderer): five taps of O while
# paused are five single steps, and a tap of Escape quits.
short_taps_are_not_lost() {
  start_tumbler --scene "$(pwd)/scene-files/11-pellet-pile.json" --print-hash
  # First the window takes keys: on a busy machine its first frame (and so
  # its first poll of the keyboard, which reads what is down, not what was
  # tapped before) may come seconds after it appears. H shows the help,
  # which changes no state; pressed again only if it never showed.
  still taps-start
  local before=$picture tries  # before: seen by help_over_the_pile (bash locals are dynamic)
  for tries in 1 2 3; do
    hold 0.3 h
    wait_for 30 help_over_the_pile && break
  done
  help_over_the_pile || fail "the window took no H to show its help"
  local k started=$SECONDS
  for k in 1 2 3 4 5; do
    xdotool keydown o
    sleep 0.01
    xdotool keyup o
    sleep 0.15
  done
  xdotool keydown Escape
  sleep 0.01
  xdotool keyup Escape
  expect_clean_exit "short taps"
  local frames seconds=$((SECONDS - started + 1))
  frames=$(sed -n 's/^tumbler: \([0-9]*\) frames drawn.*/\1/p' "$work/stderr")
  echo "$server: taps of 10 ms at $((frames / seconds)) frames a second or fewer"
  [ "$((frames / seconds))" -lt 50 ] || echo "$server: (frames were quick here: the taps did not need the events)"
  local got want
  got=$(sed -n 's/^hash //p' "$work/stdout")
  want=$("$sim" --scene scene-files/11-pellet-pile.json --paused --steps 10 --hold o:1-1 --hold o:3-3 --hold o:5-5 \
    --hold o:7-7 --hold o:9-9 --hash | sed -n 's/^hash //p')
  [ -n "$got" ] && [ "$got" = "$want" ] || fail "five taps of O: window hash '$got', five single steps '$want'"
}

windowed_window_has_its_size() {
  start_tumbler --windowed=800x600
  local id geometry
  read -r id geometry _ < <("$probe" window)
  case $geometry in
    800x600+*) ;;
    *) fail "--windowed=800x600 gave a window of $geometry" ;;
  esac
  # As a person clicks into a window to type into it (without a window
  # manager, the focus may have gone nowhere when the last window closed).
  xdotool mousemove 600 500 windowfocus --sync "$id"
  sleep 0.2
  hold 0.2 Escape
  expect_clean_exit "windowed"
  # -geometry: a window of that size at that place.
  start_tumbler -geometry 640x480+30+40
  read -r id geometry _ < <("$probe" window)
  [ "$geometry" = 640x480+30+40 ] || fail "-geometry 640x480+30+40 gave a window of $geometry"
  xdotool mousemove 300 300 windowfocus --sync "$id"
  sleep 0.2
  hold 0.2 Escape
  expect_clean_exit "-geometry"
}

help_opens_no_window() {
  local rc
  (cd "$run" && "$tumbler" --help) >"$work/help.txt" 2>&1
  rc=$?
  [ "$rc" = 0 ] || fail "--help exit code $rc"
  grep -q "^usage: tumbler" "$work/help.txt" || fail "--help printed no usage"
  grep -q "single step" "$work/help.txt" || fail "--help printed no key table"
  "$probe" window >/dev/null 2>&1 && fail "--help opened a window"
  (cd "$run" && "$tumbler" --scene 9) >/dev/null 2>"$work/bad.txt"
  rc=$?
  [ "$rc" = 2 ] || fail "a bad option: exit code $rc, not 2"
  grep -q "bad scene '9'" "$work/bad.txt" || fail "a bad option: $(cat "$work/bad.txt")"
  return 0
}

no_display_says_so() {
  local rc message
  message=$(cd "$run" && env -u DISPLAY "$tumbler" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" = 1 ] || fail "without a display: exit code $rc, not 1"
  [ "$message" = 'tumbler: cannot open the X display ""; set DISPLAY, or see README for running in a virtual X server' ] ||
    fail "without a display: $message"
}

# Where drawing is slow (scene 5, 343 balls, on a software renderer at the
# full screen's size) the program runs more ticks than it draws frames, and
# the simulation keeps to real time.
ticks_keep_real_time_when_drawing_is_slow() {
  start_tumbler --scene 5 --running
  sleep 4
  hold 1.5 Escape  # frames may be slow here (a sanitizer build): held long enough for a poll to see it
  expect_clean_exit "scene 5"
  local frames ticks dropped
  read -r frames ticks dropped < <(sed -n 's/^tumbler: \([0-9]*\) frames drawn, \([0-9]*\) ticks .*, \([0-9.]*\) s dropped$/\1 \2 \3/p' "$work/stderr")
  [ -n "$frames" ] || fail "no frame and tick count on --verbose"
  echo "$server: scene 5 at ${screen_width}x$screen_height: $frames frames, $ticks ticks ($(awk "BEGIN { printf \"%.2f\", $ticks / $frames }") per frame), $dropped s dropped"
  [ "$ticks" -ge "$frames" ] || fail "fewer ticks ($ticks) than frames ($frames)"
  # About 5 s ran (4 s, the Escape, start-up): 100 ticks a second of it, or
  # the time dropped when the machine could not keep up.
  [ "$ticks" -ge 300 ] || awk "BEGIN { exit !($dropped > 0.5) }" || fail "only $ticks ticks in over 4 s, none dropped"
}

# A scene file from the command line, then L after editing it: the scene as
# the file now says; then L after breaking it: the scene goes on, the status
# line shows the error.
scene_file_loads_and_reloads() {
  cp scene-files/1-spinning-stack.json "$run/my.json"
  start_tumbler --scene my.json
  still file-start
  # The scene is judged below the status line, which a long error wraps
  # into a few lines.
  local file=$picture top=120 below=$((screen_height - 120))
  "$sim" --scene "$run/my.json" --paused --steps 0 --overlay --size "${screen_width}x$screen_height" \
    --png "$work/sim-file.png" || fail "tumbler-sim could not draw my.json"
  expect_same "$file" "$work/sim-file.png" "the window does not show the scene of my.json"
  sed -i 's/"position": \[0, 0.5, 6\]/"position": [0, 2.5, 9]/' "$run/my.json"
  hold 0.3 l
  still file-reloaded
  local reloaded=$picture n
  "$sim" --scene "$run/my.json" --paused --steps 0 --overlay --size "${screen_width}x$screen_height" \
    --png "$work/sim-edited.png"
  n=$("$probe" diff "$reloaded" "$work/sim-edited.png" 0 "$top" "$screen_width" "$below")
  [ "$n" = 0 ] || fail "L did not show the edited file ($n pixels differ below the status line)"
  echo '{"name": "broken", "bodies": [' >"$run/my.json"
  hold 0.3 l
  still file-broken
  running || fail "a broken file ended the program"
  n=$("$probe" diff "$reloaded" "$picture" 0 "$top" "$screen_width" "$below")
  [ "$n" = 0 ] || fail "a file that no longer loads changed the scene ($n pixels)"
  n=$("$probe" diff "$reloaded" "$picture" 0 0 "$screen_width" 48)
  [ "$n" -gt 100 ] || fail "the status line does not show the error"
  hold 0.2 Escape
  expect_clean_exit "scene file"
  (cd "$run" && "$tumbler" --scene my.json) >/dev/null 2>"$work/bad-file.txt"
  local rc=$?
  [ "$rc" = 2 ] || fail "a broken scene file on the command line: exit code $rc, not 2"
  grep -q '^tumbler: my.json:2:1: syntax error while parsing value - unexpected end of input' "$work/bad-file.txt" || fail "broken file: $(cat "$work/bad-file.txt")"
}

# A middle-button drag carries the body under the crosshair: look down at
# scene 1's lowest ball, grab it, turn right, let go, turn back: a ball now
# lies well to the right of where the stack stood.
middle_button_drag_moves_a_body() {
  start_tumbler --running
  xdotool mousemove_relative -- 0 40
  sleep 0.5
  shot aimed
  local left0 right0 left right
  read -r left0 right0 < <("$probe" teal-span "$picture")
  xdotool mousedown 2
  sleep 0.5  # the press seen in a frame of its own: a turn in the same poll would aim past the ball
  local step
  for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- 25 0; sleep 0.15; done
  # Held until the ball hangs at the crosshair of the turned view, however
  # many ticks that takes; the stack is well left of it now.
  local cx=$((screen_width / 2 - 30)) cy=$((screen_height / 2 - 30))
  ball_at_the_crosshair() {
    local n
    read -r _ _ n < <("$probe" teal "$picture" "$cx" "$cy" 60 60)
    seen="$n teal pixels at the crosshair"
    [ "$n" -gt 1000 ]
  }
  until_seen 20 ball_at_the_crosshair
  xdotool mouseup 2
  sleep 0.2
  hold 0.2 s
  mouse turned-back mousemove_relative -- -150 0
  read -r left right < <("$probe" teal-span "$picture")
  [ "$right" -gt $((right0 + 100)) ] || fail "the middle-button drag did not carry a ball right (rightmost teal $right0 -> $right)"
  hold 0.2 Escape
  expect_clean_exit "grab"
}

# The wheel moves a grabbed body: a ball lifted into the sky ahead looks
# smaller after the wheel turns away from the user (X's button 4).
wheel_moves_a_grabbed_body() {
  start_tumbler --running
  xdotool mousemove_relative -- 0 40
  sleep 0.3
  xdotool mousedown 2
  sleep 0.5
  local step
  for step in 1 2 3 4; do xdotool mousemove_relative -- 0 -30; sleep 0.1; done
  # The ball lifted into the middle of the view, then sent away by the wheel,
  # each waited for however many ticks it takes.
  local cx=$((screen_width / 2 - 200)) cy=$((screen_height / 2 - 200)) near far
  ball_in_the_middle() {
    read -r _ _ near < <("$probe" teal "$picture" "$cx" "$cy" 400 400)
    seen="$near teal pixels in the middle"
    [ "$near" -gt 2000 ]
  }
  until_seen 20 ball_in_the_middle
  sleep 0.5
  shot near
  ball_in_the_middle || fail "the grabbed ball left the middle of the view ($seen)"
  for step in 1 2 3 4 5 6 7 8; do xdotool click 4; sleep 0.05; done
  wheel_sends_the_ball_away() {
    read -r _ _ far < <("$probe" teal "$picture" "$cx" "$cy" 400 400)
    seen="$near -> $far teal pixels in the middle"
    [ "$far" -lt $((near * 3 / 4)) ]
  }
  until_seen 20 wheel_sends_the_ball_away
  xdotool mouseup 2
  hold 0.2 Escape
  expect_clean_exit "wheel"
}

# play: about forty seconds of what a person does with the sandbox: scenes,
# running and pausing, flying, looking, the tools, grabbing and throwing.
play() {
  hold 0.3 r
  xdotool mousemove_relative -- 40 10
  hold 1 Up
  hold 0.5 space
  sleep 1
  hold 0.2 4
  hold 0.2 r
  local k
  for k in 1 2 3; do
    xdotool mousemove_relative -- -20 5
    hold 0.2 b
  done
  sleep 1.5
  hold 0.3 v
  xdotool mousemove_relative -- 10 30
  xdotool mousedown 2
  for k in 1 2 3 4; do xdotool mousemove_relative -- 15 -8; sleep 0.2; done
  for k in 1 2 3; do xdotool click 4; sleep 0.1; done
  sleep 0.5
  xdotool mouseup 2
  hold 1 Left
  hold 0.5 "$rshift"
  xdotool mousedown 1
  for k in 1 2 3 4 5; do xdotool mousemove_relative -- -10 0; sleep 0.2; done
  xdotool mouseup 1
  hold 0.2 5
  hold 0.2 r
  sleep 3
  hold 0.5 space
  sleep 2
  xdotool mousedown 3
  sleep 1
  xdotool mouseup 3
  hold 0.2 s
  for k in 1 2 3; do hold 0.2 o; done
  hold 0.3 BackSpace
  hold 0.2 j
  hold 0.2 r
  xdotool mousemove_relative -- 0 -40
  hold 1 Down
  for k in 1 2; do hold 0.2 b; sleep 0.5; done
  hold 0.3 c
  sleep 2
  hold 0.3 g
  hold 0.2 i
  xdotool mousemove_relative -- 30 30
  hold 0.2 n
  hold 0.3 Return
  sleep 5
  hold 0.2 6
  hold 0.2 r
  hold 0.5 e
  sleep 3
}

# Pointer mode and the panels, driven with the mouse: M frees the pointer
# and shows the scene list; a click in its search field and typing filter it
# (R in "wrecking" must not run the scene); a click on the one scene left
# loads it; a click on a brick opens the inspector and outlines the brick;
# its watch button starts a plot; M hides the list again. The state at the
# end is that of the scene freshly loaded and paused: typing, clicks and
# the panels changed nothing of the simulation.
# A click of the left button at (x, y), slow enough for a frame to see each
# half.
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.2; }

panels_pick_and_inspect() {
  start_tumbler --print-hash
  still look-mode
  local look=$picture
  hold 0.2 m
  still pointer-mode
  local pointer=$picture n
  n=$("$probe" diff "$look" "$pointer" $((screen_width - 450)) 0 450 "$screen_height")
  [ "$n" -gt 20000 ] || fail "M did not show the scene list ($n pixels changed at the right)"
  # The list's search field: its second line, 8 pixels in from the
  # window's right edge, 440 wide.
  local left=$((screen_width - 448))
  click $((left + 200)) 42
  xdotool type --delay 60 wrecking
  still searched
  local searched=$picture
  n=$("$probe" diff "$pointer" "$searched" "$left" 0 440 120)
  [ "$n" -gt 200 ] || fail "typing did not reach the search field ($n pixels changed)"
  # R, K, E... typed into the field did nothing: scene 1 is as it was.
  n=$("$probe" diff "$pointer" "$searched" 0 100 $((screen_width - 460)) $((screen_height - 100)))
  [ "$n" = 0 ] || fail "the keys typed into the search field reached the scene ($n pixels changed)"
  # The one scene left, below its group's title.
  click $((left + 100)) 80
  loaded() { changed_from "$searched"; }
  until_seen 20 loaded
  still wrecking-ball
  local scene=$picture
  # A brick of the wall's top row, below the middle of the view (the rows
  # below are under the settings panel on a screen of 1024 x 768).
  click $((screen_width / 2 - screen_width / 25)) $((screen_height / 2 + screen_height / 10))
  still inspected
  local inspected=$picture
  n=$("$probe" diff "$scene" "$inspected" $((screen_width - 450)) $((screen_height - 260)) 450 260)
  [ "$n" -gt 5000 ] || fail "a click on a brick did not open the inspector ($n pixels changed)"
  n=$("$probe" diff "$scene" "$inspected" $((screen_width / 2 - 150)) $((screen_height / 2)) 300 "$((screen_height / 3))")
  [ "$n" -gt 100 ] || fail "the inspected brick is not outlined ($n pixels changed)"
  # The position's watch button: 143 pixels above the inspector's bottom,
  # 51 in from its right.
  click $((screen_width - 51)) $((screen_height - 143))
  still watched
  n=$("$probe" diff "$inspected" "$picture" $((screen_width - 450)) 0 450 "$screen_height")
  [ "$n" -gt 1000 ] || fail "the watch button did not start a plot ($n pixels changed)"
  hold 0.2 m
  still look-again
  n=$("$probe" diff "$inspected" "$picture" "$left" 60 440 240)
  [ "$n" -gt 5000 ] || fail "M did not hide the scene list ($n pixels changed)"
  hold 0.2 Escape
  expect_clean_exit "panels"
  local got want
  got=$(sed -n 's/^hash //p' "$work/stdout")
  want=$("$sim" --scene "$(dirname "$tumbler")/scene-files/26-wrecking-ball.json" --paused --steps 0 --hash |
    sed -n 's/^hash //p')
  [ -n "$got" ] && [ "$got" = "$want" ] || fail "after the panels: hash '$got', the wrecking ball loaded '$want'"
}

# The settings panel, at the bottom left of the scene list in pointer mode,
# with the mouse: a click on the time scale's slider (slow motion, the
# status line says so), then the quality typed into its field a row below. The
# recording keeps both changes and replays to the window's state.
panels_change_settings() {
  start_tumbler --record "$run/settings.rec" --print-hash
  hold 0.2 m
  still pointer-mode
  local pointer=$picture grab gx gy n
  # The slider's grab, at 1x: the right end of the slider.
  grab=$("$probe" grab "$pointer" 0 $((screen_height / 2)) $((screen_width - 456)) $((screen_height / 2)))
  read -r gx gy n <<<"$grab"
  [ "$n" -gt 50 ] || fail "no time scale slider in pointer mode ($grab)"
  click $((gx - 120)) "$gy"
  still slowed
  local slowed=$picture
  n=$("$probe" diff "$pointer" "$slowed" 0 0 $((screen_width - 456)) 80)
  [ "$n" -gt 100 ] || fail "the time scale's slider did not reach the status line ($n pixels changed)"
  # A click in the quality field selects its number; 64 typed replaces it,
  # and Enter commits it (the status line, up to four lines, notes it).
  click $((gx - 85)) $((gy + 23))
  xdotool type --delay 60 64
  xdotool key Return
  still quality
  n=$("$probe" diff "$slowed" "$picture" 0 0 $((screen_width - 456)) 80)
  [ "$n" -gt 100 ] || fail "the quality typed did not reach the status line ($n pixels changed)"
  hold 0.2 m
  hold 0.3 r
  sleep 1
  hold 0.2 Escape
  expect_clean_exit "settings"
  grep -a -q "timeScale" "$run/settings.rec" || fail "the recording holds no time scale change"
  grep -a -q "quality" "$run/settings.rec" || fail "the recording holds no quality change"
  local got replayed
  got=$(sed -n 's/^hash //p' "$work/stdout")
  replayed=$("$sim" --replay "$run/settings.rec" --hash | sed -n 's/^hash //p')
  [ -n "$got" ] && [ "$got" = "$replayed" ] || fail "after the settings: window hash '$got', replayed '$replayed'"
}

# Back in time and a new line of time, judged by ticks and hashes: scene 1
# runs untouched; [ three times goes back 300 ticks, and F5 there writes the
# state shown, which is the straight run's at its tick (tumbler-sim's); the
# picture stays still (nothing runs back in time). B takes over with a
# throw: the new line's state (a tick back, F5 again) is not the straight
# run's. / goes back to the first line at the same tick, \ shows the other
# line as a ghost, and R plays the first line on to its end and beyond: at
# exit its state is that of a run without the detour, at the tick printed.
# snap_tick FILE: the tick a snapshot holds (a u64 at byte 12).
snap_tick() { od -An -t u8 -j 12 -N 8 "$1" | tr -d ' '; }
sim_hash() { "$sim" "$@" --hash | sed -n 's/^hash //p'; }
# f5_state WHERE: F5, then the state it wrote, into the caller's tick, got
# and want: its tick, its hash and the straight run's hash at that tick.
f5_state() {
  hold 0.2 F5
  wait_for 10 ls "$run"/tumbler-*.snap || fail "F5 $1 wrote no snapshot"
  local snap
  snap=$(ls -t "$run"/tumbler-*.snap | head -n 1)
  tick=$(snap_tick "$snap")
  got=$(sim_hash --state "$snap" --steps 0)
  want=$(sim_hash --scene 1 --steps "$tick")
  rm "$snap"
}

rewind_take_over_and_back() {
  start_tumbler --running --print-hash
  sleep 5
  local k tick got want
  for k in 1 2 3; do hold 0.2 bracketleft; done
  still rewound
  f5_state "back in time"
  [ -n "$got" ] && [ "$got" = "$want" ] || fail "back in time at tick $tick: hash '$got', the straight run's '$want'"
  hold 0.2 b
  sleep 1
  # A tick back on the new line: it stands still while tumbler-sim checks
  # it (slow under the sanitizers), and / then lands within the first line.
  hold 0.2 comma
  still second-line
  f5_state "on the new line"
  [ -n "$got" ] && [ "$got" != "$want" ] || fail "the line taken over with a throw is the straight run at tick $tick ($got)"
  hold 0.2 slash
  still first-line
  local first=$picture
  hold 0.2 backslash
  still ghost
  expect_changed "$first" "$picture" "\\ drew no ghost of the other line"
  hold 0.2 backslash
  hold 0.2 r
  sleep 3
  hold 0.2 Escape
  expect_clean_exit "rewind"
  got=$(sed -n 's/^hash //p' "$work/stdout")
  tick=$(sed -n 's/^tick //p' "$work/stdout")
  want=$(sim_hash --scene 1 --steps "$tick")
  [ -n "$got" ] && [ "$got" = "$want" ] || fail "the first line played on to tick $tick: hash '$got', without the detour '$want'"
}

# Going back and taking over while recording: the recording holds the line
# gone on with (cut back to the tick taken over from). Escape back in time
# ends it at that line's last tick, whose hash the window prints; the
# recording replays to it. (Xvfb only: the window's side is the step
# before's.)
rewind_while_recording() {
  if [ "$server" != xvfb ]; then return 0; fi
  start_tumbler --running --record "$run/rewind.rec" --print-hash
  sleep 3
  hold 0.2 bracketleft
  still back
  hold 0.2 b
  sleep 1
  hold 0.2 comma
  still back-again
  hold 0.2 Escape
  expect_clean_exit "rewind while recording"
  local got replayed
  got=$(sed -n 's/^hash //p' "$work/stdout")
  replayed=$("$sim" --replay "$run/rewind.rec" --hash | sed -n 's/^hash //p')
  [ -n "$got" ] && [ "$got" = "$replayed" ] || fail "recorded while going back: window $got, replayed $replayed"
  [ "$(ls "$run" | grep -c '^rewind\.rec\.')" = 0 ] || fail "a file was left beside the recording"
}

# A recorded session replays to the bit: headless in tumbler-sim, and in the
# window with --print-hash; F9 records into a file of its own.
recording_replays_to_the_bit() {
  if [ "$server" != xvfb ]; then return 0; fi
  start_tumbler --record "$run/session.rec" --print-hash
  play
  hold 1 Escape
  expect_clean_exit "recording"
  local recorded replayed window
  recorded=$(sed -n 's/^hash //p' "$work/stdout")
  replayed=$("$sim" --replay "$run/session.rec" --hash | sed -n 's/^hash //p')
  echo "$server: a session of $("$sim" --replay "$run/session.rec" --stats | sed -n 's/.* frames \([0-9]*\) .*/\1/p') ticks recorded in $(wc -c <"$run/session.rec") bytes"
  [ -n "$recorded" ] && [ "$recorded" = "$replayed" ] || fail "recorded $recorded, tumbler-sim --replay $replayed"
  start_tumbler --replay "$run/session.rec" --print-hash
  # The replay keeps to real time where the machine can: a minute or so.
  wait_for 600 grep -q "^tumbler: replay finished" "$work/stderr" || fail "the window's replay did not finish"
  hold 1 Escape
  expect_clean_exit "replay"
  window=$(sed -n 's/^hash //p' "$work/stdout")
  [ "$window" = "$recorded" ] || fail "recorded $recorded, the window's replay $window"
  # F9, a few seconds of running, F9: a recording of its own, complete.
  start_tumbler
  hold 0.3 F9
  hold 0.3 r
  sleep 2
  hold 0.3 F9
  hold 1 Escape
  expect_clean_exit "F9"
  local files
  files=$(ls "$run"/tumbler-*.rec 2>/dev/null | wc -l)
  [ "$files" = 1 ] || fail "F9 twice left $files recordings"
  "$sim" --replay "$run"/tumbler-*.rec --hash >/dev/null || fail "the F9 recording does not replay"
}

# ---- run ----------------------------------------------------------------------

"start_$server"
wait_for 20 grep -q '^[0-9]' "$work/display" || fail "the X server did not start: $(tail -5 "$work/server.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
kill -0 "$server_pid" 2>/dev/null || fail "the X server ended: $(tail -5 "$work/server.log")"
wait_for 20 "$probe" keycode Escape || fail "no keyboard on display $DISPLAY"
rshift=$("$probe" keycode Shift_R) || fail "no Shift_R key"
rcontrol=$("$probe" keycode Control_R) || fail "no Control_R key"
read -r screen_width screen_height < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
[ -n "$screen_width" ] || fail "no screen size"

# The first steps share the window started here; a list of steps of one's
# own starts it only if it begins with the first.
if [ -z "${E2E_STEPS:-}" ] || [ "${E2E_STEPS%% *}" = window_is_full_screen ]; then start_tumbler; fi
#   step                          what is done                          what must be seen
steps=(
  window_is_full_screen         # (start)                             full screen: game mode or the fallback
  first_frame_at_rest           # (nothing)                           scene 1, still, balls in the middle, status PAUSED
  help_shows_and_hides          # H, H                                the key list, then the start picture
  paused_tools_do_nothing       # Space, left and right button        nothing moves while paused
  r_runs                        # R                                   the bodies move
  s_stops                       # S                                   they stop
  backspace_restarts            # R, Backspace                        the start picture again
  scene_key_shows_scene         # 3                                   the slab tower, paused
  f_frames_the_scene            # F                                   the whole tower, as tumbler-sim frames it
  contacts_show_and_hide        # R, S, C, G                          red points appear, then go
  arrows_move_the_view          # 1, arrows, Right Shift/Control      the view flies; Enter resets it
  mouse_turns_the_view          # mouse moves, I, N                   the view turns; I inverts
  f12_writes_a_picture          # F12                                 one PNG of the screen's size
  other_window_keeps_its_keys   # Escape into another window          tumbler goes on, pointer left alone
  escape_quits                  # Escape                              exit code 0, nothing on stderr
  close_button_quits            # window manager's close request      exit code 0, nothing on stderr
  single_steps_match_the_runner # O three times, Escape               the hash of tumbler-sim's three steps
  short_taps_are_not_lost       # 10 ms taps of O, Escape, slow frames five single steps; it quits
  windowed_window_has_its_size  # tumbler --windowed=800x600          an 800x600 window
  help_opens_no_window          # tumbler --help, --scene 9           usage and keys, exit 0; exit 2
  no_display_says_so            # tumbler without DISPLAY             its message, exit 1
  ticks_keep_real_time_when_drawing_is_slow  # scene 5 running        more ticks than frames
  scene_file_loads_and_reloads  # --scene FILE, edit, L, break, L     the file's scene; the edit; the error
  middle_button_drag_moves_a_body  # R, middle-button drag             the ball carried to the right
  wheel_moves_a_grabbed_body    # middle button held, wheel away      the ball smaller, further away
  panels_pick_and_inspect       # M, clicks in the list, typing, clicks  the scene loaded; the inspector and its plot
  panels_change_settings        # M, the time scale's slider, the quality typed  slow motion shown; both recorded, replayed
  rewind_take_over_and_back     # [ x3, F5, B, Comma, F5, /, \, R, Esc   the straight run's states; a new line; the first played on
  rewind_while_recording        # --record, [, B, Comma, Escape (Xvfb)  the recording replays to the window's end
  recording_replays_to_the_bit  # a recorded session (Xvfb only)      the same hash replayed, headless and in the window
)
[ -n "${E2E_STEPS:-}" ] && read -r -a steps <<<"$E2E_STEPS"
for step in "${steps[@]}"; do
  echo "$server: $step"
  "$step"
done
echo "$server: all steps passed"
