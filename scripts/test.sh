#!/usr/bin/env bash
# Builds and runs the whole test suite three times: plain (after clang-tidy over the tree), under
# ThreadSanitizer, and under AddressSanitizer with UndefinedBehaviorSanitizer, each followed by a
# bounded fault soak (the plain build's programs also on the kernel's USB MIDI stack, in a test
# machine); then cross-builds the Windows programs and runs their tests under Wine;
# then builds the engine as WebAssembly and runs the codec's and the engine's tests under Node;
# then runs each fuzz target for 60 s. Exits non-zero on any failure or report.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
export ASAN_OPTIONS="abort_on_error=1 detect_leaks=1 strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
# What the programs keep between runs (their history, their last traces) goes to a scratch
# folder, not to the user's.
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
# The Windows tests' Wine server is left running between tests; it goes when the Windows stage
# is over, and when the command ends, whichever way.
end_wine() { WINEPREFIX="$root/build/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap 'end_wine; rm -rf "$XDG_DATA_HOME"' EXIT

# Fault-soak updates per build (the soak's own default is 200).
declare -A soak=([plain]=20 [thread]=6 [address]=6 [windows]=2 [web]=2)
# The fault explorer runs every schedule in the plain build and every n-th under a sanitizer and
# under Wine (whose waits and hand-offs are 10 to 15 times slower than Linux's), and every 10th
# under Node (whose WebAssembly runs the explorer about 3 times slower).
declare -A explore_stride=([plain]=1 [thread]=100 [address]=40 [windows]=40 [web]=10)
for variant in plain thread address windows web; do
  echo "=== $variant build"
  "$root/scripts/setup.sh" "$variant"
  if [ "$variant" = plain ]; then
    echo "=== clang-tidy"
    "$root/scripts/tidy.sh"
  fi
  echo "=== $variant tests"
  WQJ5_EXPLORE_STRIDE=${explore_stride[$variant]} \
    ctest --test-dir "$root/build/$variant" --output-on-failure --no-tests=error -j 2 -LE soak
  echo "=== $variant fault soak, ${soak[$variant]} updates"
  WQJ5_SOAK_COUNT=${soak[$variant]} ctest --test-dir "$root/build/$variant" --output-on-failure \
    --no-tests=error -L soak
  if [ "$variant" = windows ]; then end_wine; fi
  if [ "$variant" = plain ]; then
    # The plain build's programs on the kernel's own USB MIDI stack, in a test machine.
    echo "=== kernel USB MIDI stack"
    "$root/scripts/setup.sh" kernel
    "$root/tests/kernel/kernel_test.sh" "$root/build/plain" "$root/build/kernel" | tee "$root/build/kernel/rows.txt"
    if ! grep -qx "PASSED" "$root/build/kernel/rows.txt" || grep -q "^FAILED" "$root/build/kernel/rows.txt"; then
      echo "the kernel stage failed"
      exit 1
    fi
  fi
done
echo "=== fuzzing, 60 s a target"
"$root/scripts/fuzz.sh" 60
echo "=== all tests passed"
