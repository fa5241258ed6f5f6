#!/usr/bin/env bash
# wqj5-device-emulator.exe under Wine, playing two units to wqj5.exe across processes through the
# loopback cables of winewqj5.drv, as it would on Windows with a loopback MIDI driver:
#   a bad option is one line and exit code 2; without its cables it says which port is missing
#   (exit code 1); versions --json reads the stamps it was given; update --all writes copy 1 and
#   fails on copy 2, whose writes go unanswered (exit code 1); at Ctrl-C each says what its MAIN
#   holds; an emulator keeping its flash in a file, killed during an update and started again,
#   is named as interrupted by versions and list and restored by the next update.
#   emulator_wine_test.sh WINE_SH WQJ5_EXE EMULATOR_EXE WRITE_FIRMWARE_FOLDER_EXE
set -u
wine=$1
wqj5=$2
emulator=$3
write_folder=$4
tmp=$(mktemp -d)
pids=()
stop_all() {
  for pid in $(pgrep -f "wqj5-device-emulator.exe --copy"); do kill -9 "$pid" 2>/dev/null; done
}
trap 'stop_all; [ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*"
  for f in "$tmp"/*.txt; do echo "--- $f"; head -c 3000 "$f"; done
  exit 1
}
win() { echo "Z:$1"; }
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE WQJ5_DRIVER_FAULTS WQJ5_DRIVER_REPORT WQJ5_DRIVER_UNITS

# Bad options, before any port is touched.
for bad in "--copy 21" "--cable-in 12345678901234567890123456789012" "--bogus 1" "--latency"; do
  # shellcheck disable=SC2086
  "$wine" "$emulator" $bad >"$tmp/out.txt" 2>"$tmp/err.txt"
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$bad': exit code $rc, expected 2"
  [ "$(tr -d '\r' <"$tmp/err.txt" | grep -c '^wqj5-device-emulator: .*(see --help)$')" -eq 1 ] ||
    fail "'$bad' did not give one usage line"
done
"$wine" "$emulator" --help >"$tmp/out.txt" || fail "--help: exit code $?"
grep -q -- "--cable-in NAME" "$tmp/out.txt" || fail "--help does not name --cable-in"

# The units of the driver are no cables: the emulator's far ends are not there.
WQJ5_DRIVER_UNITS=1 "$wine" "$emulator" --copy 1 >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "without cables: exit code $rc, expected 1"
grep -qF 'no MIDI input port named "Emulated WQJ-5 IN"' "$tmp/err.txt" ||
  fail "without cables the missing port was not named"

export WQJ5_DRIVER_CABLES=2
"$wine" "$write_folder" "$(win "$tmp/good")" || fail "could not write the images"
image=$(win "$tmp/good/143.bin")
"$wine" "$emulator" --copy 1 --main-image "$image" >"$tmp/emulator1.txt" 2>&1 &
"$wine" "$emulator" --copy 2 --main-image "$image" --stamps 1.00,1.00,1.00,1.20,1.00,1.00 \
  --fault write:noanswer:1000000:2 >"$tmp/emulator2.txt" 2>&1 &
for copy in 1 2; do
  for _ in $(seq 200); do grep -q "^ready" "$tmp/emulator$copy.txt" && break; sleep 0.1; done
  grep -q "^ready: Emulated WQJ-5.* OUT and Emulated WQJ-5.* IN on winmm" "$tmp/emulator$copy.txt" ||
    fail "emulator $copy is not ready"
done

"$wine" "$wqj5" versions --json --unit 2 >"$tmp/out.txt" 2>"$tmp/err.txt" ||
  fail "versions: exit code $?"
tr -d '\r' <"$tmp/out.txt" | python3 -c '
import json, sys
main = [c for c in json.load(sys.stdin)["components"] if c["name"] == "MAIN"][0]
assert main["device"] == "1.20", main
' || fail "versions --json did not read the stamps emulator 2 was given"

"$wine" "$wqj5" update --all --yes --firmware "$(win "$tmp/good")" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "update --all with copy 2 failing: exit code $rc, expected 1"
grep -q "unit 2:" "$tmp/err.txt" || fail "unit 2's failure was not named"

# Wine gives SIGINT to a console program as Ctrl-C.
for copy in 1 2; do
  pid=$(pgrep -f "wqj5-device-emulator.exe --copy $copy" | head -1)
  [ -n "$pid" ] || fail "emulator $copy has gone"
  kill -INT "$pid"
done
for copy in 1 2; do
  for _ in $(seq 100); do grep -q "^MAIN holds" "$tmp/emulator$copy.txt" && break; sleep 0.1; done
done
grep -q "^MAIN holds image 143 (1.30)" "$tmp/emulator1.txt" ||
  fail "emulator 1 does not hold the folder's image 143"
grep -q "^MAIN holds no complete image" "$tmp/emulator2.txt" ||
  fail "emulator 2 does not say its MAIN holds no complete image"

# A power cut in the middle of an update: the emulator keeps its flash in a file and is killed
# (with the updater) while the blocks are written; started again on that file, its MAIN holds no
# complete image, which versions and list say, and the next update restores it.
flash=$(win "$tmp/flash.bin")
start_unit() {
  "$wine" "$emulator" --copy 1 --main-image "$image" --flash "$flash" >"$tmp/emulator1.txt" 2>&1 &
  for _ in $(seq 200); do grep -q "^ready" "$tmp/emulator1.txt" && break; sleep 0.1; done
  grep -q "^ready" "$tmp/emulator1.txt" || fail "emulator 1 did not start on its flash file"
}
start_unit
"$wine" "$wqj5" update --unit 1 --yes --firmware "$(win "$tmp/good")" >"$tmp/out.txt" 2>&1 &
for _ in $(seq 600); do
  [ "$(grep -c '^received  2359' "$tmp/emulator1.txt")" -ge 100 ] && break
  sleep 0.1
done
[ "$(grep -c '^received  2359' "$tmp/emulator1.txt")" -ge 100 ] || fail "the blocks did not begin"
for pid in $(pgrep -f "wqj5-device-emulator.exe --copy 1") $(pgrep -f "wqj5.exe update"); do
  kill -9 "$pid" 2>/dev/null
done
sleep 1
start_unit
"$wine" "$wqj5" versions --unit 1 >"$tmp/out.txt" 2>"$tmp/err.txt" || fail "versions after the cut: exit code $?"
tr -d '\r' <"$tmp/out.txt" | grep -qxF "MAIN holds no complete firmware: the last update did not finish; run 'wqj5 update'" ||
  fail "versions does not say that the update did not finish"
"$wine" "$wqj5" list >"$tmp/out.txt" 2>"$tmp/err.txt" || fail "list after the cut: exit code $?"
tr -d '\r' <"$tmp/out.txt" | grep -q "^  unit 1: MAIN holds no complete firmware" ||
  fail "list does not name the interrupted unit"
"$wine" "$wqj5" update --unit 1 --yes --firmware "$(win "$tmp/good")" >"$tmp/out.txt" 2>&1 ||
  fail "the update after the cut: exit code $?"
"$wine" "$wqj5" verify --unit 1 --firmware "$(win "$tmp/good")" >"$tmp/out.txt" 2>&1 ||
  fail "verify after the cut: exit code $?"
echo PASSED
