#!/bin/sh
# The rewind keys with a recording and a replay under way, through
# tumbler-sim: a recording made while going back and taking over holds the
# line the run goes on with (cut back to the tick taken over from, the file
# replaced whole), and replays to its end; taking over back in time in a
# replay ends the replay there and goes on with the new input; going back
# before a recording began starts it again from the state shown.
#
#   sim_rewind.sh TUMBLER_SIM
set -u
sim=${1:?path of tumbler-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-sim-rewind.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
hash() { "$sim" "$@" --hash | sed -n 's/^hash //p'; }

# Frames 0-399 run ticks 0-399; frame 400 goes back a second (tick 300),
# frame 410 takes over with a throw there; the 189 frames after run on:
# tick 490, as a straight run with the throw at tick 300.
got=$(hash --scene 1 --steps 600 --hold lbracket:400-400 --hold b:410-410 --record "$work/cut.rec") ||
  fail "the recorded run with a take-over failed"
want=$(hash --scene 1 --steps 490 --hold b:300-300)
[ -n "$got" ] && [ "$got" = "$want" ] || fail "after the take-over: $got, the straight run $want"
replayed=$(hash --replay "$work/cut.rec") || fail "the cut recording does not replay"
[ "$replayed" = "$got" ] || fail "the cut recording replays to $replayed, the run ended at $got"
ls "$work" | grep -v '^cut.rec$' && fail "a file was left beside the recording"

# A replay of the straight run: back a second at frame 200, a throw at 210
# takes over (the replay ends); 189 frames of nothing after.
"$sim" --scene 1 --steps 400 --record "$work/plain.rec" >/dev/null || fail "recording the plain run failed"
got=$(hash --replay "$work/plain.rec" --steps 400 --hold lbracket:200-200 --hold b:210-210) ||
  fail "taking over a replay failed"
want=$(hash --scene 1 --steps 290 --hold b:100-100)
[ "$got" = "$want" ] || fail "taken over from the replay: $got, the straight run $want"
# Going back in a replay and on again along what it held, to its end: the
# replay's own end, checked at every checkpoint.
got=$(hash --replay "$work/plain.rec" --steps 600 --hold lbracket:250-250 --hold r:260-260) ||
  fail "a replay gone back and played on failed"
want=$(hash --scene 1 --steps 400)
[ "$got" = "$want" ] || fail "the replay gone back and on: $got, the recording's end $want"

# Back before the recording began (the run's second second is recorded
# from a snapshot): the recording starts again from the state shown.
"$sim" --scene 1 --steps 100 --save-state "$work/at100.snap" >/dev/null || fail "no snapshot at tick 100"
got=$(hash --state "$work/at100.snap" --steps 150 --hold lbracket:150-150 --hold lbracket:160-160 \
  --hold b:170-170 --record "$work/early.rec") || fail "the recording gone back before its start failed"
replayed=$(hash --replay "$work/early.rec") || fail "the recording started again does not replay"
[ "$replayed" = "$got" ] || fail "the recording started again replays to $replayed, the run ended at $got"
echo "sim_rewind: all passed"
