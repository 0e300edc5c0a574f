#!/bin/sh
# Headless record, then replay: every built-in scene and a scene file (in
# the classic and in the standard model, and one of joints), each with random input that grabs
# and throws too, recorded with tumbler-sim --record and replayed with
# tumbler-sim --replay, ends in the same state; the file scenes replay after
# their files are deleted (their text is in the recording).
#
#   record_replay.sh TUMBLER_SIM
set -u
sim=${1:?path of tumbler-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-record-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# check NAME SCENE SEED: records, replays, compares the hashes.
check() {
  recorded=$("$sim" --scene "$2" --random-tools "$3:250" --steps 300 --record "$work/$1.rec" --hash) ||
    fail "$1: recording failed"
  [ "$4" = delete ] && rm -f "$2"
  replayed=$("$sim" --replay "$work/$1.rec" --hash) || fail "$1: replay failed"
  [ "$recorded" = "$replayed" ] || fail "$1: recorded $recorded, replayed $replayed"
  echo "$1: $recorded, $(wc -c <"$work/$1.rec") bytes"
}

for scene in $("$sim" --scenes | cut -d" " -f1); do check "scene-$scene" "$scene" "$scene" keep; done
cp scene-files/9-box-wall.json "$work/wall.json"
check wall-file "$work/wall.json" 11 delete
# A scene file of the standard model: bounces, rolling, speculative contacts.
cp scene-files/21-billiards-break.json "$work/billiards.json"
check billiards-file "$work/billiards.json" 12 delete
# A scene file of joints: a chain the random tools grab, throw at and blast.
cp scene-files/24-chain.json "$work/chain.json"
check chain-file "$work/chain.json" 13 delete

# A recording without its end (a program killed after a checkpoint): the
# replay runs to its last checkpoint, prints its outputs, says it was cut
# short and exits with code 3. Its last 11 bytes are the end record: 'E',
# the tick count 300 as a two-byte varint, the hash.
size=$(wc -c <"$work/scene-1.rec")
head -c $((size - 11)) "$work/scene-1.rec" >"$work/cut.rec"
cut=$("$sim" --replay "$work/cut.rec" --hash 2>"$work/cut.txt")
rc=$?
[ "$rc" = 3 ] || fail "a recording cut short: exit code $rc, not 3 ($(cat "$work/cut.txt"))"
[ "$cut" = "$("$sim" --scene 1 --random-tools 1:250 --steps 300 --hash)" ] || fail "the cut recording's replay: $cut"
grep -q "cut.rec was cut short: replayed to tick 300, its last checkpoint, which matched" "$work/cut.txt" ||
  fail "a recording cut short: $(cat "$work/cut.txt")"
echo "cut short: exit code 3, $(cat "$work/cut.txt")"

# A recording that starts from a snapshot (--state with --record) holds the
# snapshot's bytes: its replay loads them and ends in the recorded state,
# after the snapshot file is gone.
"$sim" --scene 1 --random-tools 14:250 --steps 120 --save-state "$work/half.snap" >/dev/null ||
  fail "from a snapshot: --save-state failed"
recorded=$("$sim" --state "$work/half.snap" --random-tools 14:250 --steps 180 --record "$work/from-snapshot.rec" --hash) ||
  fail "from a snapshot: recording failed"
rm "$work/half.snap"
replayed=$("$sim" --replay "$work/from-snapshot.rec" --hash) || fail "from a snapshot: replay failed"
[ "$recorded" = "$replayed" ] || fail "from a snapshot: recorded $recorded, replayed $replayed"
echo "from a snapshot: $recorded, $(wc -c <"$work/from-snapshot.rec") bytes"

# Recordings of earlier formats replay to their recorded final state. Format
# 1, made in the window: a file scene, B while paused (the ball waits), R, S;
# the file broken, then Backspace (the scene goes on), 2, L (nothing), V while
# paused, R, Esc. Format 2 gives these keys other meanings.
old=tests/recordings/format-1-file-keys-and-paused-throws.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash 94a1846b6d811aaa" ] || fail "$old: $replayed, recorded 94a1846b6d811aaa"
echo "format 1: $replayed"

# Format 2: a scene file whose camera looks down from the side, the mouse
# turning it, attract, push and throws aimed along it; format 3 turns the
# view from the scene's rotation instead of replacing it.
old=tests/recordings/format-2-tilted-camera.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash dadd4d7c496e6b53" ] || fail "$old: $replayed, recorded dadd4d7c496e6b53"
echo "format 2: $replayed"

# Format 3: scene-files/13-ball-row.json as it was before scene files named
# their physics (no "physics" field, which then meant the classic model),
# read again by Backspace and L; throws, a grab carried with the wheel,
# attract and push. In format 4 a file without the field runs the standard
# model; the replay reads the recorded texts with their old meaning.
old=tests/recordings/format-3-ball-row-file.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash 320c214c7cdd3288" ] || fail "$old: $replayed, recorded 320c214c7cdd3288"
echo "format 3: $replayed"

# Format 4 (standard model revision 1): scene-files/21-billiards-break.json
# with random grabs, throws, attract and push, made before format 5 added
# the session events' records and the time scale to the header.
old=tests/recordings/format-4-billiards-file-tools.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash e3559fa90de39104" ] || fail "$old: $replayed, recorded e3559fa90de39104"
echo "format 4: $replayed"

# Format 4 of standard model revision 1: the rope bridge, a ball and a cube
# thrown onto it. Revision 2 carries the crate with the planks in the joints'
# projection; the replay runs revision 1's numbers.
old=tests/recordings/format-4-revision-1-rope-bridge.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash 1e732e9311b66d7b" ] || fail "$old: $replayed, recorded 1e732e9311b66d7b"
echo "format 4, revision 1: $replayed"

# Format 5: the cross tower with random grabs, throws, attract and push,
# the quality lowered and slow motion set as session events, made before
# format 6 let a recording start from a snapshot and hold those F8 loads.
old=tests/recordings/format-5-cross-tower-tools-settings.rec
replayed=$("$sim" --replay "$old" --hash) || fail "$old does not replay"
[ "$replayed" = "hash d2a727a201152e22" ] || fail "$old: $replayed, recorded d2a727a201152e22"
echo "format 5: $replayed"

# Scenes asked for by the scene list (--pick, as a click): a built-in is
# recorded as its key and replays to the state of a run that pressed it; a
# scene file is loaded where nothing records and refused while recording
# (format 4 has no record of it), the recorded scene going on.
recorded=$("$sim" --scene 1 --pick 5:40 --hold r:60-60 --steps 200 --record "$work/pick.rec" --hash) ||
  fail "pick: recording failed"
replayed=$("$sim" --replay "$work/pick.rec" --hash) || fail "pick: replay failed"
[ "$recorded" = "$replayed" ] || fail "pick: recorded $recorded, replayed $replayed"
pressed=$("$sim" --scene 1 --hold 5:41-41 --hold r:60-60 --steps 200 --hash)
[ "$recorded" = "$pressed" ] || fail "pick: $recorded, key 5 pressed in the next frame $pressed"
picked=$("$sim" --scene 1 --pick scene-files/22-pendulum.json:10 --steps 11 --hash)
[ "$picked" = "$("$sim" --scene scene-files/22-pendulum.json --paused --steps 0 --hash)" ] ||
  fail "a picked file: $picked"
# A file picked while recording: the recording keeps its text, and replays
# where the file is not.
cp scene-files/22-pendulum.json "$work/pendulum.json"
recorded=$("$sim" --scene 1 --paused --pick "$work/pendulum.json:10" --hold r:20-20 --steps 100 --record "$work/picked.rec" --hash)
rm "$work/pendulum.json"
replayed=$("$sim" --replay "$work/picked.rec" --hash) || fail "a file picked while recording: the replay failed"
[ "$recorded" = "$replayed" ] || fail "a file picked while recording: recorded $recorded, replayed $replayed"
echo "picks: $recorded"
