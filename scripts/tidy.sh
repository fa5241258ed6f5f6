#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every C++ source of the tree, with the compile
# commands of the plain build; the fuzz targets, which only the fuzz build compiles, with the
# project's standard and include root. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
[ -f build/plain/compile_commands.json ] || scripts/setup.sh plain >/dev/null
mapfile -t built < <(git ls-files '*.cpp' | grep -v '^tests/fuzz/')
mapfile -t fuzz < <(git ls-files 'tests/fuzz/*.cpp')
jobs=$(nproc)
# The project's own headers are checked where they are included; compilers see them by absolute
# path, which the relative filter of .clang-tidy does not match.
headers="^$root/(app|emulator|engine|midi|platform|protocol|bench|tests)/"
run-clang-tidy -quiet -p build/plain -j "$jobs" -header-filter "$headers" "${built[@]/#/$root/}" \
  >build/tidy.log 2>&1 || {
  grep -E '(warning|error): ' build/tidy.log | sed 's/\x1b\[[0-9;]*m//g' | sort -u
  echo "clang-tidy found problems (build/tidy.log)"
  exit 1
}
for file in "${fuzz[@]}"; do
  clang-tidy --quiet --header-filter "$headers" "$file" -- -std=c++20 -I"$root" \
    >>build/tidy.log 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' build/tidy.log | grep -E '(warning|error): ' | sort -u
    echo "clang-tidy found problems in $file"
    exit 1
  }
done
echo "clang-tidy: no findings in ${#built[@]} + ${#fuzz[@]} files"
