#!/usr/bin/env bash
# What wqj5 keeps and reports, against three emulated units on a private JACK server whose MAIN
# is newer than the image (1.43), the same (1.30) and older (1.10):
#   update --all writes units 2 and 3, refuses unit 1 with one line naming both versions and
#   sends it nothing beyond its version check (exit 1); --allow-older then writes it;
#   history keeps one record per operation with its fields (text and JSON);
#   report holds every section, the units' versions as they now are, the history and the last
#   traces, and no home folder (written "~").
# Prints SKIPPED where JACK or python3 is missing.
#   records_test.sh WQJ5 EMULATOR WRITE_FIRMWARE_FOLDER
set -u
wqj5=$1
emulator=$2
write_folder=$3
source "$(dirname "$0")/jack_session.sh" records
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE

"$write_folder" "$tmp/good" || fail "could not write the images"
mains=(x 1.43 1.30 1.10)
for copy in 1 2 3; do
  "$emulator" --api jack --copy "$copy" --stamps "1.00,1.01,1.02,${mains[copy]},2.00,3.00" \
    >"$tmp/emulator$copy.log" 2>&1 &
  pids+=($!)
  wait_for grep -q '^ready' "$tmp/emulator$copy.log" || fail "emulator $copy did not start"
done
# What unit 1 received beyond the identity request and the reads of its versions.
beyond_versions() {
  grep '^received' "$tmp/emulator1.log" |
    grep -v -e ' F0 7E 00 06 01 F7$' -e '^received    17 bytes: F0 7D 00 6C 60 30 60 '
}

"$wqj5" update --all --yes --firmware "$tmp/good" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "update --all with one newer unit: exit code $rc, expected 1"
grep -qxF "wqj5: unit 1: the image's MAIN 1.30 is older than the unit's 1.43; nothing was written (--allow-older writes it)" \
  "$tmp/err.txt" || { cat "$tmp/err.txt"; fail "the refusal does not name both versions"; }
grep -q '^received' "$tmp/emulator1.log" || fail "unit 1's versions were not read"
beyond_versions && fail "unit 1 was sent more than its version check"
for copy in 2 3; do
  grep -q "^$copy  *updated" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "unit $copy was not updated"; }
done

"$wqj5" update --unit 1 --yes --allow-older --firmware "$tmp/good" >"$tmp/out.txt" 2>&1 ||
  fail "update --allow-older: exit code $?"
beyond_versions >/dev/null || fail "--allow-older did not write unit 1"

"$wqj5" history >"$tmp/out.txt" 2>&1 || fail "history: exit code $?"
grep -q "update  unit 1  refused" "$tmp/out.txt" || fail "the refusal is not in the history"
"$wqj5" history --json >"$tmp/history.json" 2>&1 || fail "history --json: exit code $?"
python3 - "$tmp/history.json" <<'PY' || fail "the history's records are not those of the operations"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
def only(unit, operation, result):
    found = [r for r in records if (r["unit"], r["operation"], r["result"]) == (unit, operation, result)]
    assert len(found) == 1, (unit, operation, result, records)
    return found[0]
refused = only(1, "update", "refused")
assert "MAIN 1.43" in refused["versions"] and refused["image"] == "1.30", refused
assert "1.43" in refused["text"] and refused["trace"] is None, refused
for unit, main in ((2, "1.30"), (3, "1.10")):
    updated = only(unit, "update", "updated")
    assert "MAIN " + main in updated["versions"] and updated["image"] == "1.30", updated
    assert updated["trace"].startswith("~/.local/share/wqj5-updater/traces/"), updated
    assert updated["program"].startswith("wqj5 ") and updated["seconds"] > 0, updated
allowed = only(1, "update", "updated")
assert "MAIN 1.43" in allowed["versions"], allowed
assert len([r for r in records if r["operation"] == "version_check"]) == 4, records
PY

"$wqj5" report "$tmp/report.txt" >"$tmp/out.txt" 2>&1 || fail "report: exit code $?"
grep -qF "the report is in $tmp/report.txt" "$tmp/out.txt" || fail "report did not say where it is"
for section in Program System "MIDI services" Ports Units History "Last traces"; do
  grep -qxF "== $section ==" "$tmp/report.txt" || fail "the report has no section $section"
done
grep -qxF "  JACK: a server is running" "$tmp/report.txt" || fail "the report does not see JACK"
for copy in 1 2 3; do
  sed -n "/^Unit $copy: /,/^  CPLD /p" "$tmp/report.txt" | grep -qxF "  MAIN 1.30" ||
    fail "the report does not show unit $copy's MAIN as written"
done
grep -qxF "  MAIN 1.10" "$tmp/report.txt" && fail "the report shows a version no unit holds now"
grep -q "update  unit 1  refused" "$tmp/report.txt" || fail "the report holds no history"
grep -q '^--- .*\.txt ---$' "$tmp/report.txt" || fail "the report holds no trace"
grep -q " out .* Write.*CRC-32 " "$tmp/report.txt" || fail "the trace does not name the blocks"
grep -qF "$HOME" "$tmp/report.txt" && fail "the report names the home folder"
grep -qF "~/.local/share/wqj5-updater/history.txt" "$tmp/report.txt" ||
  fail "the report does not say where the history is"
echo "PASSED"
