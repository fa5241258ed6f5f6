#!/bin/sh
# no_display_test.sh PROGRAM [VARIABLE=VALUE]...: passes when PROGRAM, started without a display
# (WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, DISPLAY unset unless given), exits 1 after exactly
# one line that says there is no display, rather than Qt's abort.
program=$1
shift
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "exit code $rc, expected 1"; exit 1; }
[ "$(echo "$out" | wc -l)" -eq 1 ] || { echo "more than one line"; exit 1; }
echo "$out" | grep -q "^$(basename "$program"): no display" || { echo "the line does not say so"; exit 1; }
