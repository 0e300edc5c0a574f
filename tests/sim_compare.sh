#!/bin/sh
# tumbler-sim --compare: two recordings replayed side by side. A recording
# against itself is identical (exit 0); a ball thrown in frame 150 of one
# makes the first difference after tick 151 (the 151st tick), the thrown
# ball the body that differs (exit 1); another scene differs from the start;
# a shorter run of the same scene agrees for its length; a recording that
# cannot be read gives the reader's message (exit 2), as do other options.
#
#   sim_compare.sh TUMBLER_SIM
set -u
sim=${1:?path of tumbler-sim}
case $sim in /*) ;; *) sim=$PWD/$sim ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/tumbler-sim-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work" || fail "no work folder"
record() { name=$1; shift; "$sim" "$@" --record "$name.rec" 2>/dev/null || fail "recording $name: exit code $?"; }
record plain --scene 1 --steps 250
record throw --scene 1 --steps 250 --hold b:150-150
record other --scene 2 --steps 250
record short --scene 1 --steps 200

# expect CODE LINE A B [options]: the line printed and the exit code.
expect() {
  code=$1 line=$2
  shift 2
  got=$("$sim" --compare "$@" 2>"$work/err.txt")
  rc=$?
  [ "$rc" = "$code" ] || fail "--compare $*: exit code $rc, not $code ($(cat "$work/err.txt"))"
  [ "$got" = "$line" ] || fail "--compare $*: '$got', not '$line'"
  echo "--compare $*: $got"
}
expect 0 "identical for 250 ticks" plain.rec plain.rec
expect 1 "first difference after tick 151: body 5 (of 5 and 6)" plain.rec throw.rec
expect 1 "first difference after tick 151: body 5 (of 6 and 5)" throw.rec plain.rec
expect 0 "identical for 150 ticks" plain.rec throw.rec --steps 150
expect 1 "different from the start: bodies 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 6 more (of 5 and 17)" plain.rec other.rec
expect 1 "identical for the 200 ticks of short.rec; plain.rec runs on to tick 250" plain.rec short.rec

# Unreadable recordings and other options: exit 2 and why.
head -c 40 plain.rec >cut.rec
printf 'not a recording' >junk.rec
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$sim" $args >/dev/null 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 2 ] || fail "$args: exit code $rc, not 2"
  grep -qF -e "$message" "$work/err.txt" || fail "$args: expected '$message', got: $(cat "$work/err.txt")"
done <<END
--compare plain.rec missing.rec|cannot open recording "missing.rec"
--compare junk.rec plain.rec|junk.rec: is not a tumbler recording
--compare plain.rec cut.rec|cut.rec: truncated
--compare plain.rec|--compare needs two recordings
--compare plain.rec throw.rec --hash|--compare replays two recordings and compares them: no --hash
--replay plain.rec --compare plain.rec throw.rec|no --replay
END
echo "bad recordings and options refused"
