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
# Ends with the figures as tables; --write puts them into docs/RELIABILITY.md under the run's
# date and commit. --every K runs every K-th schedule; --jitter runs the fault spaces on the
# jittered link (update, verify and versions unless operations are given).
#   scripts/explore.sh [--write] [--every K] [--jitter] [FAULTS] [update|verify|versions|two|interrupt]...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stamp=$("$root/scripts/write_figures.sh" --stamp)
usage() {
  echo "usage: explore.sh [--write] [--every K] [--jitter] [1|2|3] [update|verify|versions|two|interrupt]..." >&2
  exit 2
}
write=0 every=1 jitter=0 faults=3 operations=""
while [ $# -gt 0 ]; do
  case "$1" in
    --write) write=1 ;;
    --jitter) jitter=1 ;;
    --every)
      [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]{0,3}$ ]] || usage
      every=$2
      shift ;;
    1 | 2 | 3) faults=$1 ;;
    update | verify | versions | two | interrupt) operations="$operations $1" ;;
    *) usage ;;
  esac
  shift
done
if [ -z "$operations" ]; then
  if [ "$jitter" = 1 ]; then operations="update verify versions"; else operations="update verify versions two interrupt"; fi
fi
"$root/scripts/setup.sh" plain >/dev/null
explore="$root/build/plain/tests/engine/wqj5-explore"
threads=$(nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for operation in $operations; do
  "$explore" --faults "$faults" --threads "$threads" --operation "$operation" --every "$every" \
    --jitter "$jitter" | tee -a "$out/lines" || status=1
done

# The figures lines as table rows: the fault spaces' and the interruptions'.
awk -v spaces="$out/spaces" -v interruptions="$out/interruptions" '
  function n(s) { s = s ""; while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|[^0-9])/, ",&", s); return s }
  function span(s) {
    s = s + 0
    if (s < 2 * 3600) return sprintf("%.0f min", s / 60)
    if (s < 2 * 86400) return sprintf("%.0f h", s / 3600)
    return sprintf("%.0f days", s / 86400)
  }
  function real(s) { s = s + 0; return s < 120 ? sprintf("%.0f s", s) : sprintf("%.1f min", s / 60) }
  /: [0-9]+ schedules in / {
    title = $0; sub(/: [0-9]+ schedules in .*/, "", title)
    match($0, /: [0-9]+ schedules in [0-9.]+ s \([0-9]+ s/)
    split(substr($0, RSTART, RLENGTH), a, " ")
    count = a[2]; seconds = a[5]; simulated = substr(a[7], 2)
    match($0, /false successes [0-9]+ \([0-9]+/); split(substr($0, RSTART, RLENGTH), fs, " ")
    match($0, /false failures [0-9]+/); split(substr($0, RSTART, RLENGTH), ff, " ")
    match($0, /broken [0-9]+/); split(substr($0, RSTART, RLENGTH), br, " ")
    match($0, /second writes [0-9]+ \([0-9]+/); split(substr($0, RSTART, RLENGTH), sw, " ")
    match($0, /waited [0-9]+/); split(substr($0, RSTART, RLENGTH), wt, " ")
    class = substr(fs[4], 2)
    falses = fs[3] == 0 ? "0" : (class == fs[3] ? n(fs[3]) ", all of the class" : n(fs[3]) " (" n(class) " of the class)")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s (%s) | %s |\n", title, n(count), real(seconds),
      span(simulated), falses, n(ff[3]), n(br[2]), n(sw[3]), n(substr(sw[4], 2)), n(wt[2]) >> spaces
  }
  /: [0-9]+ runs in / {
    title = $0; sub(/: [0-9]+ runs in .*/, "", title)
    match($0, /: [0-9]+ runs in [0-9.]+ s; not recovered [0-9]+/)
    split(substr($0, RSTART, RLENGTH), a, " ")
    printf "| %s | %s | %s | %s |\n", title, n(a[2]), real(a[5]), n(a[9]) >> interruptions
  }' "$out/lines"

name="explore-$faults-faults"
[ "$every" = 1 ] || name="$name-every-$every"
[ "$jitter" = 1 ] && name="$name-jittered"
if [ -s "$out/spaces" ]; then
  {
    echo "| space | schedules | real time | simulated time | false successes | false failures | broken | second writes (with at most one fault) | fault-free runs that waited |"
    echo "|---|---|---|---|---|---|---|---|---|"
    cat "$out/spaces"
  } >"$out/spaces.md"
  echo
  cat "$out/spaces.md"
  [ "$write" = 0 ] || "$root/scripts/write_figures.sh" "$root/docs/RELIABILITY.md" "$name" "$stamp" <"$out/spaces.md"
fi
if [ -s "$out/interruptions" ]; then
  {
    echo "| space | runs | real time | not recovered |"
    echo "|---|---|---|---|"
    cat "$out/interruptions"
  } >"$out/interruptions.md"
  echo
  cat "$out/interruptions.md"
  name="explore-interruptions"
  [ "$every" = 1 ] || name="$name-every-$every"
  [ "$write" = 0 ] || "$root/scripts/write_figures.sh" "$root/docs/RELIABILITY.md" "$name" "$stamp" <"$out/interruptions.md"
fi
exit $status
