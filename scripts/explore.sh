#!/usr/bin/env bash
# The fault explorer over the whole space: every schedule of up to three faults (or the number
# given) for the update, the update with read-back and the version check, at 0, 1 and 10 ms of
# latency, on simulated time; then every schedule of two operations in a row, the first failing
# (up to two faults in all). Prints one line of figures per space and the simplest schedule of
# each finding; exits non-zero when a run is broken, a false success falls outside the class
# that no reply can tell apart (or any false success with the read-back), or a run with at most
# one fault sends an acknowledged block again; then an update of the whole image interrupted
# right after each of its requests (power lost, link cut, window closed), followed by a version
# check and an update on the same unit, exiting non-zero when a unit is not named or restored.
#   scripts/explore.sh [FAULTS] [update|verify|versions|two|interrupt]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
faults=${1:-3}
case "$faults" in
  1 | 2 | 3) ;;
  *) echo "explore.sh: FAULTS is 1, 2 or 3" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh" plain >/dev/null
explore="$root/build/plain/tests/engine/wqj5-explore"
threads=$(nproc)
if [ $# -ge 2 ]; then
  exec "$explore" --faults "$faults" --threads "$threads" --operation "$2"
fi
status=0
for operation in update verify versions two interrupt; do
  "$explore" --faults "$faults" --threads "$threads" --operation "$operation" || status=1
done
exit $status
