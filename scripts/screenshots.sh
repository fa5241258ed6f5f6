#!/usr/bin/env bash
# Renders the main window, the version report, the box about missing firmware images and the
# About box under a virtual X display into build/screenshots.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" plain >/dev/null
out="$root/build/screenshots"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$root/build/plain/app/wqj5-screenshot" "$out"
echo "written to $out"
