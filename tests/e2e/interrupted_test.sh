#!/usr/bin/env bash
# wqj5 where things go wrong around the unit, on a private JACK server:
#   a unit under port names of its own: list and versions find it by its answer to the
#   identity request; versions, update and verify take it by --ports too, and a second --ports
#   on the pair while it is written is refused before it sends anything; a pair that answers
#   as another device gets nothing but the identity request (exit 1), and list shows its ports
#   and how to use them; through a pipe, list writes its ports and that it is asking while a
#   silent pair is still being asked;
#   an interrupted update: the emulator, keeping its flash in a file, is killed while the blocks
#   are written (its ports leave the system with it: the update fails within seconds) and
#   started again on the same file; versions and list say that MAIN holds no
#   complete firmware; update restores it and verify finds the image;
#   a power cut of the whole computer: wqj5 killed with the unit during the write, and the
#   history shows the update as interrupted at the write.
# Prints SKIPPED where JACK or python3 is missing.
#   interrupted_test.sh WQJ5 EMULATOR WRITE_FIRMWARE_FOLDER
set -u
wqj5=$1
emulator=$2
write_folder=$3
source "$(dirname "$0")/jack_session.sh" interrupted
unset WQJ5_TRACE
"$write_folder" "$tmp/good" || fail "could not write the images"
export WQJ5_FIRMWARE_DIR="$tmp/good"

start() {  # start LOG ARGS...: an emulator, its pid in $started
  local log=$1
  shift
  "$emulator" --api jack --main-image "$tmp/good/143.bin" "$@" >"$log" 2>&1 &
  started=$!
  pids+=($started)
  wait_for grep -q '^ready' "$log" || fail "the emulator did not start: $(cat "$log")"
}

# --- A unit under names of its own, and a pair that is no WQJ-5.
start "$tmp/own.log" --names "WQJ-5 USB,Port 1,Port 2"
own=$started
in_name="WQJ-5 USB:Port 1"
out_name="WQJ-5 USB in:Port 2"
expect_exit 0 "($out_name) (other names; it answered as a WQJ-5)" list
grep -qxF "  unit 1: MAIN 1.10" "$tmp/out.txt" || fail "list does not show the unit's MAIN: $(cat "$tmp/out.txt")"
grep -qF "($in_name), output " "$tmp/out.txt" || fail "list does not show the unit's input"
expect_exit 0 "MAIN:		1.10" versions
expect_exit 0 "MAIN:		1.10" versions --ports "$in_name" "$out_name"
# While one wqj5 writes the unit by --ports, another's --ports on the same pair is refused
# before it sends anything (not even the identity request).
"$wqj5" update --ports "$in_name" "$out_name" --yes >"$tmp/first.txt" 2>&1 &
first=$!
pids+=($first)
wait_long sh -c "grep -c '^received  2359' '$tmp/own.log' | grep -q '^[0-9][0-9]'" ||
  fail "the blocks did not begin"
identities=$(grep -c '^received.* F0 7E 00 06 01 F7$' "$tmp/own.log")
expect_exit 1 "are in use by another updater" versions --ports "$in_name" "$out_name"
wait "$first" || fail "the update by --ports failed: $(cat "$tmp/first.txt")"
grep -q "updated" "$tmp/first.txt" || fail "the update by --ports did not end updated"
[ "$(grep -c '^received.* F0 7E 00 06 01 F7$' "$tmp/own.log")" -eq "$identities" ] ||
  fail "the refused wqj5 sent the identity request"
expect_exit 0 "verified" verify --ports "$in_name" "$out_name"
expect_exit 3 "no input port is named 'Port 9'" versions --ports "Port 9" "$out_name"
kill "$own"
wait "$own" 2>/dev/null
grep -q '^MAIN holds image 143' "$tmp/own.log" || fail "the unit under its own names was not updated"

# Through a pipe (a script's, a log's), list writes each part as soon as it is known: the
# services and ports, and that it is asking, come while a silent pair is still being asked.
start "$tmp/silent.log" --names "WQJ-5 USB,Port 1,Port 2" --fault identity:noanswer:100
silent=$started
mkfifo "$tmp/list.pipe"
"$wqj5" list >"$tmp/list.pipe" 2>&1 &
lister=$!
pids+=($lister)
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$tmp/list.txt"
  case $line in *"asking ports that carry WQJ-5 who they are…"*) break ;; esac
done <"$tmp/list.pipe"
kill -0 "$lister" 2>/dev/null || fail "list wrote nothing until it was done: $(cat "$tmp/list.txt")"
grep -qF "Input ports:" "$tmp/list.txt" || fail "list did not write the ports before asking"
grep -qF "  asking ports that carry WQJ-5 who they are…" "$tmp/list.txt" ||
  fail "list did not say that it was asking: $(cat "$tmp/list.txt")"
kill "$lister" "$silent"
wait "$lister" "$silent" 2>/dev/null

start "$tmp/other.log" --names "WQJ-5 Other,Port 1,Port 2" --model 50
other=$started
expect_exit 0 'Ports that carry "WQJ-5" under other names, none of which answered as a WQJ-5:' list
grep -qF -- "--ports" "$tmp/out.txt" || fail "list does not say how to use them"
expect_exit 1 "answered the identity request, but not as a WQJ-5; nothing else was sent" \
  update --ports "WQJ-5 Other:Port 1" "WQJ-5 Other in:Port 2" --yes
grep '^received' "$tmp/other.log" | grep -vq 'F0 7E 00 06 01 F7$' &&
  fail "the other device got more than the identity request: $(grep '^received' "$tmp/other.log")"
grep -q '^received' "$tmp/other.log" || fail "the other device was not asked who it is"
kill "$other"
wait "$other" 2>/dev/null

# Starts a unit on the flash file and an update of it, and returns once it has received at least
# BLOCKS blocks (a count of that many digits): the unit's pid in $unit, the update's in $updater.
update_until() {  # update_until LOG DIGITS
  local log=$1 digits=$2
  start "$log" --flash "$tmp/flash.bin"
  unit=$started
  "$wqj5" update --yes >"$tmp/update.txt" 2>&1 &
  updater=$!
  pids+=($updater)
  wait_long sh -c "grep -c '^received  2359' '$log' | grep -q '^$(printf '[0-9]%.0s' $(seq "$digits"))'" ||
    fail "the blocks did not begin"
}

# --- An update cut short by a power cut: the emulator is killed while the blocks are written.
update_until "$tmp/unit1.log" 3
kill -9 "$unit"
pulled=$(date +%s.%N)
wait "$updater"
rc=$?
ended=$(date +%s.%N)
[ "$rc" -eq 1 ] || fail "the cut update ended with exit code $rc, expected 1: $(tail -5 "$tmp/update.txt")"
grep -qF "Time out error(4)" "$tmp/update.txt" || fail "the cut update did not end with the block's time-out"
# The port has left the system: the update ends when the block's wait ends, not after 32 waits.
delay=$(python3 -c "print(f'{$ended - $pulled:.1f}')")
echo "the update failed $delay s after the cable was pulled"
python3 -c "import sys; sys.exit(0 if $delay < 5 else 1)" ||
  fail "the update failed $delay s after the cable was pulled"
# The cut update's record names the step it failed at.
expect_exit 0 "update  unit 1  failed at write" history

# --- A power cut of the whole computer: the updater is killed with the unit while the blocks
# are written. The history, written ahead of each step, shows the update as interrupted there.
update_until "$tmp/unit1-cut.log" 2
kill -9 "$updater" "$unit"
wait "$updater" "$unit" 2>/dev/null
expect_exit 0 "update  unit 1  interrupted at write" history
grep -qF "No end was recorded" "$tmp/out.txt" || fail "history does not say that no end was recorded"

start "$tmp/unit1-again.log" --flash "$tmp/flash.bin"
expect_exit 0 "MAIN holds no complete firmware: the last update did not finish; run 'wqj5 update'" \
  versions
grep -qF "MAIN:		Erased" "$tmp/out.txt" || fail "versions does not show MAIN erased"
expect_exit 0 "unit 1: input" list
grep -qF "MAIN holds no complete firmware" "$tmp/out.txt" || fail "list does not name the interrupted unit"
expect_exit 0 "updated" update --yes
expect_exit 0 "verified" verify
expect_exit 0 "MAIN:		1.30 -> 1.30" versions
echo "PASSED"
