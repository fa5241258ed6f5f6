#!/usr/bin/env bash
# The gap between a block's acknowledgement and the next block on JACK, beside the kernel's
# figure of the same run: one update of the emulated unit by BUILD's wqj5 on a private JACK
# server with the dummy driver (192 kHz, 2048-frame periods, as the e2e tests run it).
#   jack_block_gap.sh BUILD
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../e2e/jack_session.sh" kernel-gap
wqj5=$build/app/wqj5
"$build/tests/e2e/write_firmware_folder" "$tmp/good" >/dev/null || fail "could not write the images"
export WQJ5_FIRMWARE_DIR=$tmp/good
"$build/emulator/wqj5-device-emulator" --api jack --main-image "$tmp/good/143.bin" \
  >"$tmp/unit.log" 2>&1 &
pids+=($!)
wait_for grep -q '^ready' "$tmp/unit.log" || fail "the emulator did not start"
expect_exit 0 "updated" update --yes --trace "$tmp/trace.txt"
echo "block gap on JACK: $(awk -f "$here/block_gap.awk" "$tmp/trace.txt")"
