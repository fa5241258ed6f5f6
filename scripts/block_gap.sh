#!/usr/bin/env bash
# The gap between a block's acknowledgement and the next block, through the kernel's USB MIDI
# stack and on JACK in one run: the kernel stage of the test command (tests/kernel/), whose rows
# measure one update each way. Prints the two lines; --write puts them into docs/BENCHMARKS.md
# under the run's date and commit. Exits non-zero when the stage fails or is skipped.
#   scripts/block_gap.sh [--write]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stamp=$("$root/scripts/write_figures.sh" --stamp)
write=0
case "${1:-}" in
  "") ;;
  --write) write=1 ;;
  *) echo "usage: block_gap.sh [--write]" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh" plain >/dev/null
"$root/scripts/setup.sh" kernel >/dev/null
rows=$(mktemp)
trap 'rm -f "$rows" "$rows.gap"' EXIT
"$root/tests/kernel/kernel_test.sh" "$root/build/plain" "$root/build/kernel" >"$rows" || true
if ! grep -qx "PASSED" "$rows" || grep -q "^FAILED" "$rows"; then
  grep -E "^(FAILED|SKIPPED)" "$rows" >&2 || true
  echo "block_gap.sh: the kernel stage did not pass" >&2
  exit 1
fi
grep "^block gap" "$rows" >"$rows.gap"
cat "$rows.gap"
[ "$write" = 0 ] || "$root/scripts/write_figures.sh" "$root/docs/BENCHMARKS.md" block-gap "$stamp" <"$rows.gap"
