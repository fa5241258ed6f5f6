#!/usr/bin/env bash
# Serves the page (build/web/site, built by scripts/setup.sh web) on http://localhost:PORT
# (default 8080) with the headers its threads need; the demo page is /demo.html.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${1:-8080}
site=${WQJ5_SITE:-$root/build/web/site}
if [ ! -f "$site/index.html" ]; then
  echo "serve-web.sh: no page in $site: build it with scripts/setup.sh web" >&2
  exit 1
fi
exec python3 "$root/scripts/serve_web.py" "$site" "$port"
