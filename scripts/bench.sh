#!/usr/bin/env bash
# Runs the benchmarks and prints one table: the update pipeline against its floor, the update at
# realistic link speeds against the pure wire time, the codec against zlib, and the demo's peak
# memory through a full update and the CPU its idle window uses over 10 s; then the page's figures.
# With --write, both tables also go into docs/BENCHMARKS.md under the run's date and commit.
#   scripts/bench.sh [--write]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stamp=$("$root/scripts/write_figures.sh" --stamp)
write=0
case "${1:-}" in
  "") ;;
  --write) write=1 ;;
  *) echo "usage: bench.sh [--write]" >&2; exit 2 ;;
esac
table=$(mktemp)
page_table=$(mktemp)
trap 'rm -f "$table" "$page_table" "${out:-}"' EXIT
"$root/scripts/setup.sh" plain >/dev/null
bench="$root/build/plain/bench/wqj5_bench"
out=$(mktemp)
# Two runs: the CSV report wants the same counters in every row.
"$bench" --benchmark_format=csv --benchmark_filter='Update|Floor' 2>/dev/null >"$out"
"$bench" --benchmark_format=csv --benchmark_filter='Pack|Crc' 2>/dev/null | tail -n +2 >>"$out"

value() {  # value <benchmark name prefix> <column>
  awk -F, -v name="$1" -v col="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); h[$i] = i }; next }
    index($1, "\"" name) == 1 { gsub(/"/, "", $h[col]); print $h[col]; exit }' "$out"
}
ms() { awk -v ns="$(value "$1" real_time)" 'BEGIN { printf "%.1f", ns }'; }

update=$(ms BM_UpdateZeroLatency); floor=$(ms BM_Floor)
exec 3>&1 >"$table"
printf '%-44s %12s\n' "measure" "figure"
printf '%-44s %12s\n' "full update, zero-latency link (ms)" "$update"
printf '%-44s %12s\n' "floor: same 512 blocks, bare bus (ms)" "$floor"
printf '%-44s %12s\n' "ratio update / floor" "$(awk -v a="$update" -v b="$floor" 'BEGIN{printf "%.1f", a/b}')"
# The update's fixed pause (500 ms before the plan) is the protocol's, not the program's cost.
pause=500
printf '%-44s %12s\n' "ratio - pause (update - 500 ms) / floor" \
  "$(awk -v a="$update" -v b="$floor" -v p="$pause" 'BEGIN{printf "%.2f", (a-p)/b}')"
printf '%-44s %12s\n' "per block, update (us)" "$(value BM_UpdateZeroLatency block_us | cut -d. -f1)"
printf '%-44s %12s\n' "per block, floor (us)" "$(value BM_Floor block_us | cut -d. -f1)"
for b in BM_UpdateDinMidiOneBlock:"DIN MIDI 3125 B/s, one block" BM_UpdateUsbMidi:"USB MIDI 75 KiB/s, 1 MiB" \
         BM_Update1MBps:"1 MB/s, 1 MiB"; do
  name=${b%%:*}; label=${b#*:}
  total=$(ms "$name"); wire=$(value "$name" wire_s)
  printf '%-44s %12s\n' "$label: total / wire (ms)" \
    "$total / $(awk -v w="$wire" 'BEGIN{printf "%.0f", w*1000}')"
  printf '%-44s %12s\n' "$label: ratio" "$(awk -v t="$total" -v w="$wire" 'BEGIN{printf "%.2f", t/(w*1000)}')"
  printf '%-44s %12s\n' "$label: ratio - pause" \
    "$(awk -v t="$total" -v w="$wire" -v p="$pause" 'BEGIN{printf "%.3f", (t-p)/(w*1000)}')"
done
# A trace (--trace) against none, on the same runs.
traced=$(ms BM_UpdateZeroLatencyTraced)
printf '%-44s %12s\n' "zero-latency update traced (ms)" "$traced"
printf '%-44s %12s\n' "ratio traced / untraced, zero latency" \
  "$(awk -v a="$traced" -v b="$update" 'BEGIN{printf "%.3f", a/b}')"
usb=$(ms BM_UpdateUsbMidi); usbtraced=$(ms BM_UpdateUsbMidiTraced)
printf '%-44s %12s\n' "ratio traced / untraced, USB MIDI" \
  "$(awk -v a="$usbtraced" -v b="$usb" 'BEGIN{printf "%.3f", a/b}')"
# wqj5 update --all: versions read and update, N units at USB MIDI speed, each on its own link.
one=$(ms BM_UpdateAllUsbMidi/1)
for n in 1 2 4; do
  t=$(ms "BM_UpdateAllUsbMidi/$n")
  printf '%-44s %12s\n' "update --all, $n unit(s), USB MIDI (ms)" "$t"
  printf '%-44s %12s\n' "update --all, $n unit(s) / 1 unit" "$(awk -v a="$t" -v b="$one" 'BEGIN{printf "%.3f", a/b}')"
done
mbps() { awk -v b="$(value "$1" bytes_per_second)" 'BEGIN { printf "%.0f", b / 1e6 }'; }
printf '%-44s %12s\n' "PackSevenBit + Crc32, 1 MiB (MB/s)" "$(mbps BM_PackAndCrc)"
printf '%-44s %12s\n' "Crc32 alone (MB/s)" "$(mbps BM_Crc32Only)"
printf '%-44s %12s\n' "zlib crc32 (MB/s)" "$(mbps BM_ZlibCrc32)"

# The check that a pair of ports is still there, on a private JACK server with an emulated unit:
# the program's kept listing client against a client opened per listing.
jack_server="wqj5-bench-$$"
jackd -n "$jack_server" -d dummy -r 192000 -p 2048 >/dev/null 2>&1 &
jack_pid=$!
sleep 2
JACK_DEFAULT_SERVER=$jack_server JACK_NO_START_SERVER=1 \
  "$root/build/plain/emulator/wqj5-device-emulator" --api jack >/dev/null 2>&1 &
emulator_pid=$!
sleep 2
JACK_DEFAULT_SERVER=$jack_server JACK_NO_START_SERVER=1 "$bench" --benchmark_format=csv \
  --benchmark_filter='Presence' 2>/dev/null | tail -n +2 >>"$out"
kill "$emulator_pid" "$jack_pid" 2>/dev/null; wait "$emulator_pid" "$jack_pid" 2>/dev/null || true
msf() { awk -v ns="$(value "$1" real_time)" 'BEGIN { printf "%.2f", ns }'; }
kept=$(msf BM_PairPresenceOnJack/); own=$(msf BM_PairPresenceOnJackAClientPerListing)
printf '%-44s %12s\n' "pair still there? JACK, kept client (ms)" "$kept"
printf '%-44s %12s\n' "pair still there? JACK, client per list (ms)" "$own"

# Peak memory of the demo through a full update and a version check (off screen).
peak=$(/usr/bin/time -v "$root/build/plain/app/wqj5-demo" --unattended 2>&1 >/dev/null |
       awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
printf '%-44s %12s\n' "demo peak memory through an update (KiB)" "$peak"

# CPU of the idle demo window over 10 s, under a virtual display.
cpu=$(xvfb-run -a bash -c '
  "$0" & pid=$!; sleep 3
  a=$(awk "{print \$14+\$15}" /proc/$pid/stat); sleep 10
  b=$(awk "{print \$14+\$15}" /proc/$pid/stat); kill $pid
  echo $(( (b - a) * 1000 / $(getconf CLK_TCK) ))' "$root/build/plain/app/wqj5-demo" 2>/dev/null)
printf '%-44s %12s\n' "idle window CPU over 10 s (ms)" "$cpu"
exec >&3 3>&-
cat "$table"

# The page in headless Chromium: its update against the native demo's, hidden against shown, its
# download and first paint (bench/page_bench.mjs; needs scripts/setup.sh web).
"$root/scripts/setup.sh" web >/dev/null
NODE_PATH=${NODE_PATH:-/usr/share/nodejs} node "$root/bench/page_bench.mjs" >"$page_table"
echo
cat "$page_table"
echo
echo "machine: $(nproc) cores, $(awk -F: '/model name/ {print $2; exit}' /proc/cpuinfo | sed 's/^ //')"
if [ "$write" = 1 ]; then
  "$root/scripts/write_figures.sh" "$root/docs/BENCHMARKS.md" bench "$stamp" <"$table"
  "$root/scripts/write_figures.sh" "$root/docs/BENCHMARKS.md" page "$stamp" <"$page_table"
fi
