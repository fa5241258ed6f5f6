#!/usr/bin/env bash
# A demo left running, its emulated unit being written, is out of the updater's way: meanwhile
# another process claims copy number 1 as the updater does, and unit 1's lock is free, while the
# demo's own unit lock is held; the demo's update still completes.
#   demo_beside_test.sh DEMO HOLDER [DEMO ARG]...
# A Windows program runs under $RUN_UNDER (scripts/wine.sh).
set -u
demo=$1
holder=$2
shift 2
tmp=$(mktemp -d)
export WQJ5_MARKER_DIR="$tmp/markers"
mkdir -m 700 "$WQJ5_MARKER_DIR"
run() { if [ -n "${RUN_UNDER:-}" ]; then "$RUN_UNDER" "$@"; else "$@"; fi; }
# What the holder says of its claims, one word a line, without Windows' line ends.
ask() { run "$holder" "$@" </dev/null 2>/dev/null | tr -d '\r' | tr '\n' ' '; }
env -u DISPLAY -u WAYLAND_DISPLAY "${RUN_UNDER:-env}" "$demo" "$@" >"$tmp/demo.txt" 2>&1 &
pid=$!
fail() {
  echo "FAILED: $*"
  tail -20 "$tmp/demo.txt"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$tmp"
  exit 1
}
# The demo's blocks are under way once its output shows the transfer. Only then is the lock
# probed: a probe of a free lock holds it for a moment and could refuse the demo's Execute.
for _ in $(seq 600); do
  grep -q "Data transmit" "$tmp/demo.txt" && break
  kill -0 "$pid" 2>/dev/null || fail "the demo ended before its update began"
  sleep 0.1
done
[ "$(ask "Demo of TAVO WQJ-5 System v1.20 Updater unit 1")" = "busy " ] ||
  fail "the demo's unit lock was not held during its update"
copy=$(ask --claim)
[ "$copy" = "1 " ] || fail "beside the demo the updater would be copy '$copy', not 1"
lock=$(ask "TAVO WQJ-5 System v1.20 Updater unit 1")
[ "$lock" = "held " ] || fail "beside the demo unit 1's lock is '$lock', not free"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "the demo: exit code $rc"
rm -rf "$tmp"
echo PASSED
