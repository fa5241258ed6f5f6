#!/usr/bin/env bash
# wqj5 list against three emulated units (copies 1, 2 and 3) on a private JACK server: it sees
# the server, every port, and each unit under its copy number. Prints SKIPPED where JACK is
# missing.
#   cli_list_test.sh WQJ5 EMULATOR
set -u
wqj5=$1
emulator=$2
for tool in jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 0; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  cat "$tmp/list.txt" 2>/dev/null
  exit 1
}
wait_for() { for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

export JACK_DEFAULT_SERVER="wqj5-cli-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 192000 -p 1024 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
wait_for jack_lsp || { echo "SKIPPED: no JACK server could be started here"; exit 0; }

for copy in 1 2 3; do
  "$emulator" --api jack --copy "$copy" >"$tmp/emulator$copy.log" 2>&1 &
  pids+=($!)
  wait_for grep -q '^ready' "$tmp/emulator$copy.log" || fail "emulator $copy did not start"
done

"$wqj5" list >"$tmp/list.txt" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
grep -q '^  JACK: a server is running$' "$tmp/list.txt" || fail "the JACK server is not seen"
# JACK names a port "<client>:<port>": the emulator's client carries the unit's copy number.
grep -q '^  [0-9]*: TAVO WQJ-5 (3):MIDIIN2 (3)$' "$tmp/list.txt" ||
  fail "copy 3's input port is not listed"
grep -q '^  unit 1: input [0-9]* (TAVO WQJ-5:MIDIIN2), output [0-9]* (TAVO WQJ-5 in:MIDIOUT2)$' \
  "$tmp/list.txt" || fail "unit 1 is not found"
for copy in 2 3; do
  grep -q "^  unit $copy: input [0-9]* (TAVO WQJ-5 ($copy):MIDIIN2 ($copy)), output [0-9]* (TAVO WQJ-5 ($copy) in:MIDIOUT2 ($copy))\$" \
    "$tmp/list.txt" || fail "unit $copy is not found"
done
[ "$(grep -c '^  unit ' "$tmp/list.txt")" -eq 3 ] || fail "not exactly three units"
cat "$tmp/list.txt"
echo "PASSED"
