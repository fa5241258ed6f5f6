#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in the project's own Wine prefix
# ($WQJ5_WINEPREFIX, by default build/wine), which it creates on first use. The prefix's MIDI
# driver is the build's emulated units ($WQJ5_WINE_DRIVER, by default
# build/windows/tools/winmm_driver/winewqj5.drv), installed anew whenever the build has changed
# it; its graphics driver is Wine's null driver ($WQJ5_WINE_GRAPHICS). A persistent Wine
# server serves every run: without it each program starts and stops a server of its own, and
# CTest's parallel runs stall waiting on one another's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WQJ5_WINEPREFIX:-$root/build/wine}
# A test program (GoogleTest's) gets Wine's own error messages, so that a test that ends without
# a word of its own still says why; other programs get none.
case " $* " in
  *" --gtest_filter="*) test_run=1 ;;
  *) test_run=0 ;;
esac
if [ "$test_run" = 1 ]; then
  export WINEDEBUG=${WINEDEBUG:-err+all,fixme-all}
else
  export WINEDEBUG=${WINEDEBUG:--all}
fi
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
  echo "wine.sh: Wine is not installed (apt-get install wine64)" >&2
  exit 127
fi
mkdir -p "$WINEPREFIX"
# The server outlives this script: it must hold neither the lock nor the caller's output, or
# whoever waits for either (CTest reading a test's output) waits for ever.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    "$server" -w 9>&-
  fi
  "$server" -p </dev/null >/dev/null 2>&1 9>&- || true
  driver=${WQJ5_WINE_DRIVER:-$root/build/windows/tools/winmm_driver/winewqj5.drv}
  installed="$WINEPREFIX/drive_c/windows/system32/winewqj5.drv"
  if [ -f "$driver" ] && ! cmp -s "$driver" "$installed"; then
    cp "$driver" "$installed"
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d wqj5 /f </dev/null >/dev/null 2>&1 9>&-
  fi
  # Windows are made on Wine's null graphics driver unless a prefix asks for X
  # ($WQJ5_WINE_GRAPHICS=x11): tests create and drive them without a display.
  graphics=${WQJ5_WINE_GRAPHICS:-null}
  if [ "$(cat "$WINEPREFIX/.wqj5-graphics" 2>/dev/null)" != "$graphics" ]; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f \
      </dev/null >/dev/null 2>&1 9>&-
    echo "$graphics" >"$WINEPREFIX/.wqj5-graphics"
  fi
) 9>"$WINEPREFIX.lock"
if [ "$test_run" = 0 ]; then
  exec "$wine" "$@"
fi
# The exit code of a test program is named when it is not 0, with the signal or Windows status it
# stands for, for CTest's log.
set +e
"$wine" "$@"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "wine.sh: $1 exited with code $rc$( [ "$rc" -gt 128 ] && echo " (signal $((rc - 128)) or a Windows status)")" >&2
fi
exit "$rc"
