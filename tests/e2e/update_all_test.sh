#!/usr/bin/env bash
# wqj5 update against three emulated units (copies 1, 2 and 3) on a private JACK server:
#   without --yes and without a terminal, and with stand-in images, nothing is sent (exit 2);
#   update --all writes a folder's images to every unit in parallel while unit 2 never answers
#   its third block: units 1 and 3 hold the image afterwards, unit 2 fails with its text, the
#   exit code is 1, every JSON line parses, and the trace shows the messages and the answers;
#   verify --all finds units 1 and 3 whole and names unit 2's first wrong block; update --verify
#   writes a block that was acknowledged but lost once more; a unit whose process stalls now and
#   then is updated (the server is synchronous: a late client loses no messages); a second wqj5
#   on a unit being written is refused and sends nothing; a first Ctrl-C during the write warns,
#   a second stops the unit (exit 130); an update whose output goes into a closed pipe finishes;
#   the update holds logind's lock against sleep (a stand-in on a private bus) while the units
#   are written, and lets it go after.
# Prints SKIPPED where JACK or python3 is missing.
#   update_all_test.sh WQJ5 EMULATOR WRITE_FIRMWARE_FOLDER STAND_IN_LOGIND
set -u
wqj5=$1
emulator=$2
write_folder=$3
logind=$4
source "$(dirname "$0")/jack_session.sh" update
emulators=()
sent_anything() { cat "$tmp"/emulator*.log | grep -q '^received'; }
# No images installed for this user or the system: the built-in stand-ins are what is found.
export XDG_DATA_HOME="$tmp/no-data" XDG_DATA_DIRS="$tmp/no-data"
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE

"$write_folder" "$tmp/good" || fail "could not write the images"
start_emulators() {  # start_emulators [UNIT 2'S FAULT]
  emulators=()
  for copy in 1 2 3; do
    local fault=()
    [ "$copy" -eq 2 ] && fault=(--fault "${1:-write:noanswer:1000000:2}")
    "$emulator" --api jack --copy "$copy" --main-image "$tmp/good/143.bin" "${fault[@]}" \
      >"$tmp/emulator$copy.log" 2>&1 &
    pids+=($!)
    emulators+=($!)
    wait_for grep -q '^ready' "$tmp/emulator$copy.log" || fail "emulator $copy did not start"
  done
}
stop_emulators() {
  for pid in "${emulators[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
start_emulators

# Nothing is written without a question or --yes, nor with stand-in images.
"$wqj5" update --all --firmware "$tmp/good" </dev/null >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 2 ] || fail "update without a terminal or --yes: exit code $rc, expected 2"
grep -q "give --yes" "$tmp/err.txt" || fail "update without --yes did not say what to do"
"$wqj5" update --all --yes >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 2 ] || fail "update with stand-in images: exit code $rc, expected 2"
grep -q "No firmware images are installed" "$tmp/err.txt" || fail "stand-ins were not refused"
sent_anything && fail "a refused update sent something"

# Every unit at once; unit 2 never answers its third block. logind is a stand-in on a bus of the
# test's own.
dbus-daemon --session --nofork --print-address >"$tmp/bus.txt" 2>/dev/null &
pids+=($!)
wait_for grep -q . "$tmp/bus.txt" || fail "no D-Bus daemon"
bus=$(head -1 "$tmp/bus.txt")
"$logind" "$bus" >"$tmp/logind.txt" 2>&1 &
pids+=($!)
wait_for grep -q '^ready' "$tmp/logind.txt" || fail "the stand-in logind did not start"
DBUS_SYSTEM_BUS_ADDRESS=$bus "$wqj5" update --all --yes --json --firmware "$tmp/good" \
  --trace "$tmp/trace.txt" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
grep -qxF "inhibit sleep:shutdown:idle wqj5 The firmware of a WQJ-5 is being written block" \
  "$tmp/logind.txt" || fail "update --all did not ask logind for the lock against sleep"
[ "$(grep -c '^inhibit' "$tmp/logind.txt")" -eq 1 ] || fail "the lock was asked for more than once"
wait_for grep -q '^released' "$tmp/logind.txt" || fail "update --all kept the lock against sleep"
[ "$rc" -eq 1 ] || fail "update --all with a faulty unit: exit code $rc, expected 1"
grep -qxF "wqj5: unit 2: Time out error(4)" "$tmp/err.txt" || fail "unit 2's failure is not said"
python3 -c '
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
summary = events[-1]
assert summary["event"] == "summary", summary
units = {u["unit"]: u for u in summary["units"]}
assert sorted(units) == [1, 2, 3], units
for n in (1, 3):
    assert units[n]["result"] == "updated" and units[n]["main_written"] == "1.30", units[n]
    assert units[n]["main_before"] == "1.10", units[n]
assert units[2]["result"] == "failed" and units[2]["failure"] == "Time out error(4)", units[2]
assert units[2]["main_written"] is None, units[2]
ends = {e["unit"]: e["event"] for e in events[:-1] if e["event"] in ("updated", "failed")}
assert ends == {1: "updated", 2: "failed", 3: "updated"}, ends
progress = [e for e in events if e["event"] == "progress" and e["unit"] == 1]
assert progress[-1]["position"] == 1048576, progress[-1]
' "$tmp/out.txt" || fail "the JSON lines do not tell what happened"
grep -q "out jack:TAVO WQJ-5 (2) in:MIDIOUT2 (2) WriteBlock address 0x140000 length 2048 model 6C: F0 7D 00 6C 02 .* bytes, CRC-32 [0-9A-F]\{8\})$" \
  "$tmp/trace.txt" || fail "the trace does not show unit 2's first block"
grep -q "unit 2 answer acknowledge: none within 1000 ms$" "$tmp/trace.txt" ||
  fail "the trace does not show unit 2's missing answer"
grep -q "in jack:TAVO WQJ-5 (3):MIDIIN2 (3) Acknowledge status 0 model 6C: F0 7D 00 6C 00 00 F7$" \
  "$tmp/trace.txt" || fail "the trace does not show unit 3's answers"
grep -q "unit 1 updated$" "$tmp/trace.txt" || fail "the trace does not show unit 1's end"
# The read-back finds units 1 and 3 whole and names unit 2's first block that is not.
"$wqj5" verify --all --firmware "$tmp/good" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "verify --all: exit code $rc, expected 1"
grep -q "^unit 1: verified$" "$tmp/out.txt" && grep -q "^unit 3: verified$" "$tmp/out.txt" ||
  fail "verify did not find units 1 and 3 whole"
grep -qxF "wqj5: unit 2: Transfer error occurred. (the block at 0x141000 (3 of 512) reads back wrong)" \
  "$tmp/err.txt" || fail "verify did not name unit 2's first wrong block"
stop_emulators
for copy in 1 3; do
  grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator$copy.log" ||
    fail "unit $copy does not hold the image"
done
grep -q '^MAIN holds no complete image' "$tmp/emulator2.log" || fail "unit 2 holds an image"

# A block lost on the way although acknowledged: update --verify writes it once more.
start_emulators write:lostwrite:1:5
"$wqj5" update --unit 2 --verify --yes --firmware "$tmp/good" --trace "$tmp/trace.txt" \
  >"$tmp/out.txt" 2>"$tmp/err.txt" || fail "update --verify with a lost block: exit code $?"
[ "$(grep -c "out .* WriteBlock address 0x142800 " "$tmp/trace.txt")" -eq 2 ] ||
  fail "the lost block was not written once more"
stop_emulators
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator2.log" ||
  fail "update --verify left a lost block behind"

# A unit whose process a busy machine does not run for 30 ms every 230 ms (stopped and
# continued): its replies come late, no message is lost (every request is answered within its
# wait), and it is updated.
start_emulators
( while :; do kill -STOP "${emulators[0]}"; sleep 0.03; kill -CONT "${emulators[0]}"; sleep 0.2
  done ) 2>/dev/null &
staller=$!
"$wqj5" update --unit 1 --yes --firmware "$tmp/good" --trace "$tmp/trace.txt" >"$tmp/out.txt" \
  2>"$tmp/err.txt"
rc=$?
kill "$staller"
wait "$staller" 2>/dev/null
kill -CONT "${emulators[0]}"
[ "$rc" -eq 0 ] || fail "update of a unit whose process stalls: exit code $rc"
grep "none within" "$tmp/trace.txt" && fail "messages were lost while a unit's process stalled"
stop_emulators
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator1.log" ||
  fail "a unit whose process stalls does not hold the image"


start_emulators
"$wqj5" update --unit 1 --yes --firmware "$tmp/good" >"$tmp/out.txt" 2>"$tmp/err.txt" &
updater=$!
wait_long grep -q "the flash is being changed" "$tmp/out.txt" || fail "no write began"
# Meanwhile another wqj5 on the same unit is refused and sends it nothing.
"$wqj5" update --unit 1 --yes --firmware "$tmp/good" --trace "$tmp/second.txt" \
  >/dev/null 2>"$tmp/second-err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "a second update of a unit in use: exit code $rc, expected 1"
grep -qxF "wqj5: unit 1: in use by another updater" "$tmp/second-err.txt" ||
  fail "the second update did not say the unit is in use"
grep -q " out " "$tmp/second.txt" && fail "the second update sent something"
kill -INT "$updater"
wait_long grep -q "Press Ctrl-C again" "$tmp/out.txt" || fail "the first Ctrl-C did not warn"
kill -0 "$updater" 2>/dev/null || fail "the first Ctrl-C stopped the update"
kill -INT "$updater"
wait "$updater"
rc=$?
[ "$rc" -eq 130 ] || fail "two Ctrl-Cs: exit code $rc, expected 130"
grep -q "^1  *aborted" "$tmp/out.txt" || fail "the summary does not say the unit was stopped"
# Output that nobody reads any more does not stop an update.
"$wqj5" update --unit 3 --yes --firmware "$tmp/good" 2>"$tmp/err.txt" | head -1 >/dev/null
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || fail "update into a closed pipe: exit code $rc, expected 0"
stop_emulators
grep -q '^MAIN holds no complete image' "$tmp/emulator1.log" || fail "a stopped unit holds an image"
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator3.log" ||
  fail "an update into a closed pipe did not finish"
echo "PASSED"
