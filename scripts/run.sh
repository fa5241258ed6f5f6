#!/usr/bin/env bash
# Builds the updater and runs it against the built-in demonstration device.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" plain >/dev/null
exec "$root/build/plain/app/wqj5-demo"
