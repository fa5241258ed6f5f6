#!/usr/bin/env bash
# Builds the libFuzzer targets (AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# for a bounded time, starting from the seed corpus in tests/fuzz/corpus. Usage: fuzz.sh [seconds]
# Exits non-zero when a target finds a crash, a sanitizer report or a time-out; the failing input
# is left in build/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
"$root/scripts/setup.sh" fuzz >/dev/null
mkdir -p "$root/build/fuzz/artifacts"
for target in dispatcher_fuzz unpack_fuzz input_split_fuzz; do
  work="$root/build/fuzz/corpus/$target"
  log="$root/build/fuzz/$target.log"
  mkdir -p "$work"
  echo "=== $target, ${seconds} s"
  if ! "$root/build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$root/build/fuzz/artifacts/$target-" \
      "$work" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target found a failure"
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log" || true
done
