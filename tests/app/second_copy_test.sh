#!/bin/sh
# second_copy_test.sh HOLDER DEMO [ARG]...: while HOLDER holds the demo's copy 1 marker, DEMO
# (with ARGs, without a display) is the second copy, finds its own device and updates it: passes
# when it exits 0. Windows programs run under $RUN_UNDER (scripts/wine.sh).
holder=$1
demo=$2
shift 2
run() {
  if [ -n "${RUN_UNDER:-}" ]; then "$RUN_UNDER" "$@"; else "$@"; fi
}
sleep 120 | run "$holder" 'Demo of TAVO WQJ-5 System v1.20 Updater' >/dev/null &
held=$!
sleep 2
env -u DISPLAY -u WAYLAND_DISPLAY "${RUN_UNDER:-env}" "$demo" "$@" >/dev/null 2>&1
rc=$?
kill "$held" 2>/dev/null
pkill -P $$ sleep 2>/dev/null
exit "$rc"
