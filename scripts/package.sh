#!/usr/bin/env bash
# Builds the Debian package of both programs with their desktop entry, icon, manual pages and
# completion, installed under /usr, and prints the package's path.
#   package.sh            a release build of the programs in build/package
#   package.sh BUILD_DIR  packages what BUILD_DIR holds, as it is built
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/package"
  # Only the programs are built; the package installs nothing else.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWQJ5_BUILD_TESTS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  cmake --build "$build" --target wqj5 wqj5-updater >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/*.deb)
mv "$deb" "$build/"
echo "$build/$(basename "$deb")"
