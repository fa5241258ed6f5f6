#!/usr/bin/env bash
# Zips the page (build/web/site) into build/web/wqj5-page.zip, for any static web server: one that
# can send the headers in scripts/serve_web.py should; one that cannot is covered by the page's
# service worker.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
site=$root/build/web/site
if [ ! -f "$site/index.html" ]; then
  echo "package-web.sh: no page in $site: build it with scripts/setup.sh web" >&2
  exit 1
fi
rm -f "$root/build/web/wqj5-page.zip"
(cd "$site" && zip -q -r "$root/build/web/wqj5-page.zip" .)
echo "$root/build/web/wqj5-page.zip"
