#!/usr/bin/env bash
# The README's route for owners, "Updating a unit, step by step", followed as written against an
# emulated unit on a private JACK server: the package it names, unpacked into a scratch root;
# the images in the folder it names, made as it says; then each command it names, with the words
# it says they print. Each word the route relies on is first found in the README, so that the
# README and this test cannot part.
# Prints SKIPPED where JACK or python3 is missing.
#   readme_route_test.sh BUILD_DIR EMULATOR WRITE_FIRMWARE_FOLDER
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
emulator=$2
write_folder=$3
source "$(dirname "$0")/jack_session.sh" route
unset WQJ5_TRACE WQJ5_FIRMWARE_DIR

# The route's section of the README, and the words it gives.
# Its lines joined, since a phrase may run over a line break.
route=$(sed -n '/^## Updating a unit, step by step$/,/^## /p' "$root/README.md" | tr '\n' ' ' |
        tr -s ' ')
says() { grep -qF -- "$1" <<<"$route" || fail "the README's route no longer says: $1"; }
folder_named=$(grep -o 'on Linux the folder `[^`]*`' <<<"$route" | sed 's/.*`\(.*\)`/\1/')
[ -n "$folder_named" ] || fail "the README's route names no folder for the images on Linux"
package_named=$(grep -o 'sudo apt install \./[^`]*\.deb' <<<"$route" | head -1 | sed 's#.*\./##')
[ -n "$package_named" ] || fail "the README's route names no package"
for words in "(make it with \`mkdir -p\`)" '`wqj5 list`' 'unit 1: MAIN 1.20' '`wqj5 update`' \
             'Write MAIN 1.30 to 1 unit? ... [y/N]' '`updated`' '`wqj5 versions`' '`wqj5 verify`' \
             '`wqj5 report FILE`'; do
  says "$words"
done

# 3. Install: the package the README names, unpacked into a scratch root.
deb=$("$root/scripts/package.sh" "$build") || fail "package.sh"
trap 'rm -f "$deb"; cleanup' EXIT
[ "$(basename "$deb")" = "$package_named" ] ||
  fail "the package is $(basename "$deb"), the README names $package_named"
dpkg -x "$deb" "$tmp/root" || fail "dpkg -x"
wqj5="$tmp/root/usr/bin/wqj5"

# 1 and 2. The six images, in the folder the README names, made as it says.
folder=${folder_named/#\~/$HOME}
mkdir -p "$folder" || fail "mkdir -p $folder"
"$write_folder" "$tmp/release" || fail "could not write the images"
for id in 142 143 144 145 147 148; do cp "$tmp/release/$id.bin" "$folder/" || fail "cp $id.bin"; done

# 4. The unit, connected, with MAIN 1.20 as in the README.
"$emulator" --api jack --copy 1 --stamps "1.00,1.01,1.02,1.20,2.00,3.00" >"$tmp/unit.log" 2>&1 &
pids+=($!)
wait_for grep -q '^ready' "$tmp/unit.log" || fail "the emulator did not start"

# 5. It is found, with its copy number and its MAIN.
expect_exit 0 "  unit 1: MAIN 1.20" list

# 6 and 7. The update shows the versions, asks, writes; the unit is then updated.
python3 - "$wqj5" >"$tmp/out.txt" 2>&1 <<'EOF' || fail "wqj5 update on a terminal: exit code $?"
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "update"])
seen, answered, deadline = b"", False, time.time() + 240
while time.time() < deadline:
    if fd not in select.select([fd], [], [], 0.5)[0]:
        continue
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    seen += data
    if not answered and b"[y/N]" in seen:
        os.write(fd, b"y\n")
        answered = True
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status))
EOF
grep -qF "Write MAIN 1.30 to 1 unit?" "$tmp/out.txt" || fail "update did not ask as the README says"
grep -q "updated" "$tmp/out.txt" || fail "update did not end updated"
expect_exit 0 "MAIN:		1.30" versions
expect_exit 0 "verified" verify

# 8. The report for support, to a file.
expect_exit 0 "" report "$tmp/report.txt"
# The report writes the home folder as ~, as the README names the folder.
grep -qxF "  $folder_named: a folder, taken" "$tmp/report.txt" ||
  fail "the report does not name the images' folder"
grep -q "^An update would write them\.$" "$tmp/report.txt" || fail "the report refuses the images"
echo "PASSED"
