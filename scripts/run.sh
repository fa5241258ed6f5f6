#!/usr/bin/env bash
# Builds the updater and runs it against the built-in demonstration device.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" plain >/dev/null
# Without a display, the demo presses its own buttons and prints what its window shows.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/plain/app/wqj5-demo"
fi
exec "$root/build/plain/app/wqj5-demo" --unattended
