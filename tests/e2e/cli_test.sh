#!/usr/bin/env bash
# wqj5 against three emulated units (copies 1, 2 and 3; unit 3 answers with another model) on a
# private JACK server:
#   list sees the server, every port, and each unit under its copy number with its MAIN, in
#   its lines and as JSON lines;
#   versions reads unit 2 (text and JSON, which a JSON parser reads back), fails on unit 3 with
#   exit code 1, wants --unit among three units (2) and finds no unit 4 (3).
# Prints SKIPPED where JACK or python3 is missing.
#   cli_test.sh WQJ5 EMULATOR
set -u
wqj5=$1
emulator=$2
source "$(dirname "$0")/jack_session.sh" cli

stamps=(x "1.00,1.01,1.02,1.10,2.00,3.00" "1.03,1.04,1.05,1.11,2.01,3.01" "1.00,1.01,1.02,1.10,2.00,3.00")
for copy in 1 2 3; do
  model=6c
  [ "$copy" -eq 3 ] && model=50
  "$emulator" --api jack --copy "$copy" --model "$model" --stamps "${stamps[copy]}" \
    >"$tmp/emulator$copy.log" 2>&1 &
  pids+=($!)
  wait_for grep -q '^ready' "$tmp/emulator$copy.log" || fail "emulator $copy did not start"
done

"$wqj5" list >"$tmp/out.txt" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
grep -q '^  JACK: a server is running$' "$tmp/out.txt" || fail "the JACK server is not seen"
# JACK names a port "<client>:<port>": the emulator's client carries the unit's copy number.
grep -q '^  [0-9]*: TAVO WQJ-5 (3):MIDIIN2 (3)$' "$tmp/out.txt" ||
  fail "copy 3's input port is not listed"
# Each unit, then what its MAIN holds, as it answered.
grep -q '^  unit 1: input [0-9]* (TAVO WQJ-5:MIDIIN2), output [0-9]* (TAVO WQJ-5 in:MIDIOUT2)$' \
  "$tmp/out.txt" || fail "unit 1 is not found"
main=(x "MAIN 1.10" "MAIN 1.11" "MAIN could not be read (Illegal device connected.)")
for copy in 2 3; do
  grep -q "^  unit $copy: input [0-9]* (TAVO WQJ-5 ($copy):MIDIIN2 ($copy)), output [0-9]* (TAVO WQJ-5 ($copy) in:MIDIOUT2 ($copy))\$" \
    "$tmp/out.txt" || fail "unit $copy is not found"
done
for copy in 1 2 3; do
  sed -n '/^MAIN of each unit, as it answers:$/,$p' "$tmp/out.txt" | grep -qxF "  unit $copy: ${main[copy]}" ||
    fail "unit $copy's MAIN is not shown"
done
[ "$(grep -c '^  unit [0-9]*: input ' "$tmp/out.txt")" -eq 3 ] || fail "not exactly three units"
cat "$tmp/out.txt"

# The same list as JSON lines: every line parses, the three units and their MAIN, the summary last.
"$wqj5" list --json >"$tmp/out.txt" 2>"$tmp/err.txt" || fail "list --json: exit code $?"
python3 -c '
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="latin-1")]
events = [r["event"] for r in rows]
assert {"event": "service", "name": "JACK", "state": "a server is running"} in rows, rows
assert any(r["event"] == "port" and r["direction"] == "input" and
           r["name"] == "TAVO WQJ-5 (3):MIDIIN2 (3)" for r in rows), rows
units = {r["unit"]: r for r in rows if r["event"] == "unit"}
assert sorted(units) == [1, 2, 3] and units[1]["input_name"] == "TAVO WQJ-5:MIDIIN2", units
assert all(u["found_by"] == "names" and not u["in_use"] for u in units.values()), units
mains = {r["unit"]: (r["state"], r["main"]) for r in rows if r["event"] == "main"}
assert mains == {1: ("answered", "1.10"), 2: ("answered", "1.11"), 3: ("unreadable", None)}, mains
assert events.index("main") > max(i for i, e in enumerate(events) if e == "unit"), events
summary = rows[-1]
assert summary["event"] == "summary" and summary["exit"] == 0, summary
assert sorted((u["unit"], u["main"]) for u in summary["units"]) == \
    [(1, "1.10"), (2, "1.11"), (3, None)], summary
assert events.count("summary") == 1, events
' "$tmp/out.txt" || fail "list --json does not parse to the three units"

# versions of unit 2: the five lines, then the same as JSON.
"$wqj5" versions --unit 2 >"$tmp/out.txt" 2>&1 || fail "versions --unit 2: exit code $?"
printf 'BOOT:\t\t1.03         \nUPDATER: \t1.04         \nMAIN:\t\t1.11        \nDSP:\t\t2.01         \nCPLD:\t\t3.01        \n' |
  cmp -s - "$tmp/out.txt" || fail "versions --unit 2 printed something else"
"$wqj5" versions --unit 2 --json >"$tmp/out.txt" 2>&1 || fail "versions --json: exit code $?"
python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
assert report["unit"] == 2, report
found = {c["name"]: (c["device"], c["offered"]) for c in report["components"]}
assert found == {"BOOT": ("1.03", None), "UPDATER": ("1.04", None), "MAIN": ("1.11", None),
                 "DSP": ("2.01", None), "CPLD": ("3.01", None)}, found
' "$tmp/out.txt" || fail "the JSON does not parse to unit 2's versions"

# The failures and their exit codes.
expect_exit 1 "wqj5: unit 3: Illegal device connected." versions --unit 3
expect_exit 2 "several units found; choose one with --unit N" versions
expect_exit 3 "no unit 4 found" versions --unit 4
echo "PASSED"
