#!/usr/bin/env bash
# Runs a script in the test machine that IMAGE (made by make_image.sh) boots: this machine's root,
# read-only under a layer in memory, with the kernel's USB MIDI stack loaded. The script runs as
# root with JOB, a folder of this machine's, at /job; its output is printed and its exit code is
# this script's. KVM is used where a machine boots on it; else qemu emulates the processor.
#   run_in_vm.sh IMAGE JOB SCRIPT
set -euo pipefail
image=$(cd "$1" && pwd)
job=$(cd "$2" && pwd)
script=$3
# Bounds the machine's whole run (the job's rows bound their own waits far below it).
limit=${WQJ5_VM_LIMIT:-900}

boot() {  # boot ACCEL SECONDS: runs the machine on $job/run
  rm -f "$job/rc" "$job/out.txt"
  timeout -k 5 "$2" qemu-system-x86_64 -accel "$1" -m 1536 -smp 2 -nographic -no-reboot \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1 dummy_hcd.num=2" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$job,mount_tag=job,security_model=none" >"$job/console.txt" 2>&1 || true
}

# Whether KVM boots here: some machines offer /dev/kvm and hang on it. Tried once, kept.
accel=tcg
if [ -w /dev/kvm ]; then
  if [ ! -f "$image/accel" ]; then
    printf 'true\n' >"$job/run"
    boot kvm 20
    if [ "$(cat "$job/rc" 2>/dev/null)" = 0 ]; then echo kvm; else echo tcg; fi >"$image/accel"
  fi
  accel=$(cat "$image/accel")
fi

cp "$script" "$job/run"
boot "$accel" "$limit"
[ -f "$job/out.txt" ] && cat "$job/out.txt"
if [ ! -f "$job/rc" ]; then
  echo "FAILED: the test machine ended without the job's exit code (limit ${limit} s); its console:"
  tail -30 "$job/console.txt"
  exit 1
fi
exit "$(cat "$job/rc")"
