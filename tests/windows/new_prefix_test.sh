#!/usr/bin/env bash
# A Windows program run under scripts/wine.sh in a Wine prefix that does not exist yet: wine.sh
# makes the prefix first, and the program's windows are made on the prefix's own graphics driver
# from the first run on (Wine says "no driver could be loaded" for each window otherwise). No
# process of the prefix that still runs afterwards (its server, services, desktop) was started
# before the prefix was complete: one started during its making could hold another driver.
#   new_prefix_test.sh WINE_SH PROGRAM [ARGUMENT...]
set -u
wine=$1
shift
tmp=$(mktemp -d)
export WQJ5_WINEPREFIX=$tmp/prefix
cleanup() {
  WINEPREFIX=$WQJ5_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
  WINEPREFIX=$WQJ5_WINEPREFIX timeout 60 /usr/lib/wine/wineserver -w 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
"$wine" "$@" >"$tmp/out.txt" 2>&1
rc=$?
cat "$tmp/out.txt"
[ "$rc" -eq 0 ] || { echo "FAILED: exit code $rc in a new prefix"; exit 1; }
if grep -q 'no driver could be loaded' "$tmp/out.txt"; then
  echo "FAILED: a window in a new prefix found no graphics driver"
  exit 1
fi
marker=$WQJ5_WINEPREFIX/.wqj5-prefix
[ -f "$marker" ] || { echo "FAILED: the prefix was not marked complete"; exit 1; }
# Each process's start (ticks since boot) against the mark's time, on the same clock within
# 20 ms (the ticks' and the uptime's resolution).
python3 - "$WQJ5_WINEPREFIX" "$marker" <<'PY' || exit 1
import os, sys, time
prefix, marker = sys.argv[1], sys.argv[2]
boot = time.time() - float(open("/proc/uptime").read().split()[0])
made = os.stat(marker).st_mtime
tick = os.sysconf("SC_CLK_TCK")
early = []
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        env = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
        stat = open(f"/proc/{pid}/stat").read()
        args = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        continue
    if ("WINEPREFIX=" + prefix).encode() not in env:
        continue
    started = boot + int(stat.rsplit(")", 1)[1].split()[19]) / tick
    if started < made - 0.05:
        early.append(f"{args.strip()} ({made - started:.2f} s before)")
if early:
    print("FAILED: started before the prefix was complete: " + "; ".join(early))
    sys.exit(1)
PY
echo PASSED
