#!/usr/bin/env bash
# The programs of BUILD on the kernel's USB MIDI stack, in a test machine made from Debian's own
# kernel (tests/kernel/make_image.sh, kept in IMAGE): the rows of kernel_rows.sh, then those of
# the window (window_rows.sh) and of PipeWire beside the sequencer (pipewire_rows.sh), in one run
# of the machine.
# Prints SKIPPED where qemu is missing.
#   kernel_test.sh BUILD IMAGE
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
image=$2
command -v qemu-system-x86_64 >/dev/null || { echo "SKIPPED: qemu-system-x86_64 is missing"; exit 0; }
"$here/make_image.sh" "$image" || { echo "FAILED: the test machine could not be made"; exit 1; }
job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
{
  echo "build=$(printf '%q' "$build")"
  echo "source=$(printf '%q' "$(dirname "$(dirname "$here")")")"
  cat "$here/kernel_rows.sh" "$here/window_rows.sh" "$here/pipewire_rows.sh"
  echo 'echo PASSED'
} >"$job/rows.sh"
"$here/run_in_vm.sh" "$image" "$job" "$job/rows.sh" || exit 1
# The block gap on JACK in the same run, beside the kernel's (the rows print that one).
"$here/jack_block_gap.sh" "$build"
