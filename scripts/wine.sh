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
graphics=${WQJ5_WINE_GRAPHICS:-null}
# Written once the prefix is complete, with the graphics driver it was made for.
marker="$WINEPREFIX/.wqj5-prefix"
# The prefix is complete once its registry, as written to disk, holds both drivers.
has_drivers() {
  local section
  section=$(sed -n '/^\[Software\\\\Wine\\\\Drivers\]/,/^$/p' "$WINEPREFIX/user.reg" 2>/dev/null)
  grep -qxF "\"Graphics\"=\"$graphics\"" <<<"$section" && grep -qxF '"Audio"="wqj5"' <<<"$section"
}
# Ends every process of the prefix and its server, within a bound.
end_prefix() {
  "$server" -k 9>&- 2>/dev/null || true
  if ! timeout 60 "$server" -w 9>&-; then
    echo "wine.sh: the Wine server of $WINEPREFIX did not end within 60 s" >&2
    return 1
  fi
}
# Makes the prefix, or gives it another graphics driver: the first boot, then the drivers'
# registry values, then every process of the prefix is ended, so that no desktop made before the
# values (on Wine's default graphics driver, which finds no display here) serves a later window;
# the server writes the registry out as it ends, and the file is checked.
make_prefix() {
  end_prefix || return 1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
  fi
  local value
  for value in "Graphics $graphics" "Audio wqj5"; do
    set -- $value
    DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Drivers' /v "$1" /d "$2" /f \
      </dev/null >/dev/null 2>&1 9>&- || true
  done
  end_prefix || return 1
  if ! has_drivers; then
    echo "wine.sh: the Wine prefix $WINEPREFIX could not be made: its registry does not name the graphics driver '$graphics' and the MIDI driver 'wqj5'" >&2
    return 1
  fi
  echo "graphics=$graphics" >"$marker"
}
# The server outlives this script: it must hold neither the lock nor the caller's output, or
# whoever waits for either (CTest reading a test's output) waits for ever.
(
  flock 9
  if [ "$(cat "$marker" 2>/dev/null)" != "graphics=$graphics" ]; then
    rm -f "$marker"
    make_prefix || exit 1
  fi
  # A server started here (exit code 0; 2 when one is running already) gets the prefix's services
  # at once, on no output of the caller's: a service started by the caller's program would keep
  # the caller's output open for as long as the server runs.
  if "$server" -p </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
  driver=${WQJ5_WINE_DRIVER:-$root/build/windows/tools/winmm_driver/winewqj5.drv}
  installed="$WINEPREFIX/drive_c/windows/system32/winewqj5.drv"
  if [ -f "$driver" ] && ! cmp -s "$driver" "$installed"; then
    cp "$driver" "$installed"
  fi
) 9>"$WINEPREFIX.lock" || exit 1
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
