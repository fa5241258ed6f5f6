#!/usr/bin/env bash
# wqj5.exe under Wine against winewqj5.drv playing what Windows' MIDI services do to programs
# (Windows 11's new MIDI stack among them):
#   a service that refuses long buffers of more than 2048 bytes: the update completes in pieces
#   of at most 1024 bytes; one that refuses every piece of a block: the update ends after three
#   refusals, naming the cause, in the error lines and the trace;
#   replies handed back in pieces of 1, 3, 6 and 64 bytes, and several in one buffer: the
#   versions are read, and an update with pieces of 6 bytes completes;
#   ports under new-style names: list, versions and update --all find the units by their
#   answer to the identity request, without --ports;
#   a port held by another program (input, output): the owner's words, exit code 1, and the
#   unit received nothing;
#   a unit whose ports leave the list mid-update and come back: the update fails at once, and
#   the next versions names the unit as interrupted.
#   midi_services_wine_test.sh WINE_SH WQJ5_EXE WRITE_FIRMWARE_FOLDER_EXE
source "$(dirname "$0")/driver_session.sh"
export WQJ5_DRIVER_UNITS=1
err_has() { tr -d '\r' <"$tmp/err.txt" | grep -qF "$1"; }
# The driver's last line of kind $2 ("MAIN", "resets", "messages") for unit $1.
last_line() { grep "^unit $1: $2 " "$tmp/report.txt" | tail -1; }

"$wine" "$write_folder" "$(win "$tmp/good")" || fail "could not write the images"
export WQJ5_DRIVER_MAIN_IMAGE
WQJ5_DRIVER_MAIN_IMAGE=$(win "$tmp/good/143.bin")
good=$(win "$tmp/good")

# Long buffers over 2048 bytes refused: a block goes in pieces, and the update completes.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_LONG_LIMIT=2048 run update --yes --unit 1 --firmware "$good" ||
  fail "update with long buffers over 2048 bytes refused: exit code $?"
holds_image 1 || fail "the update in pieces left unit 1 without the image"
last_line 1 messages | grep -q "largest 1024, refused 0$" ||
  fail "a long buffer of more than 1024 bytes: $(last_line 1 messages)"

# Every piece of a block refused: three refusals, then the block's time-out and the cause.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_LONG_LIMIT=512 run update --yes --unit 1 --firmware "$good" \
  --trace "$(win "$tmp/refused.txt")"
rc=$?
[ "$rc" -eq 1 ] || fail "update with every piece refused: exit code $rc, expected 1"
err_has "wqj5: unit 1: Time out error(4)" || fail "every piece refused did not end in Time out error(4)"
err_has "wqj5: unit 1: The system's MIDI service refused the messages for the unit" ||
  fail "the error lines do not name the cause"
err_has "update from the web page or from another computer" || fail "the error lines do not say what to do"
grep -q "failed Time out error(4).*MIDI service refused" "$tmp/refused.txt" ||
  fail "the trace does not name the cause"
last_line 1 messages | grep -q "refused 3$" || fail "not three refusals: $(last_line 1 messages)"

# Replies in pieces, and several replies in one buffer.
for piece in 1 3 6 64; do
  WQJ5_DRIVER_PIECE=$piece run versions --unit 1 || fail "versions with replies in pieces of $piece: exit code $?"
  tr -d '\r' <"$tmp/out.txt" | grep -q "^MAIN:" || fail "no MAIN line with replies in pieces of $piece"
done
WQJ5_DRIVER_PACK=1 run versions --unit 1 || fail "versions with replies packed: exit code $?"
rm -f "$tmp/report.txt"
WQJ5_DRIVER_PIECE=6 run update --yes --unit 1 --firmware "$good" ||
  fail "update with replies in pieces of 6 bytes: exit code $?"
holds_image 1 || fail "replies in pieces of 6 bytes left unit 1 without the image"

# Units under new-style names, found by their answer to the identity request.
export WQJ5_DRIVER_NAMES="1:WQJ-5 MIDI 1.0 In,WQJ-5 MIDI 1.0 Out;2:WQJ-5 B In,WQJ-5 B Out"
WQJ5_DRIVER_UNITS=2 run list || fail "list with new-style names: exit code $?"
tr -d '\r' <"$tmp/out.txt" | grep -qF "unit 1: input 0 (WQJ-5 MIDI 1.0 In), output 0 (WQJ-5 MIDI 1.0 Out) (other names; it answered as a WQJ-5)" ||
  fail "list does not show unit 1 under its new-style names"
tr -d '\r' <"$tmp/out.txt" | grep -qxF "  unit 1: MAIN 1.10" || fail "list does not show unit 1's MAIN"
tr -d '\r' <"$tmp/out.txt" | grep -qF "unit 2: input 1 (WQJ-5 B In)" || fail "list does not show unit 2"
tr -d '\r' <"$tmp/out.txt" | grep -qF '"MIDI 1.0 port naming" to the classic names' ||
  fail "list does not say how to get the classic names back"
WQJ5_DRIVER_UNITS=2 run versions --unit 2 || fail "versions --unit 2 under new-style names: exit code $?"
rm -f "$tmp/report.txt"
WQJ5_DRIVER_UNITS=2 run update --all --yes --firmware "$good" ||
  fail "update --all under new-style names: exit code $?"
holds_image 1 && holds_image 2 || fail "update --all under new-style names left a unit without the image"
unset WQJ5_DRIVER_NAMES

# A port held by another program: its words, and nothing reaches the unit.
for held in in out; do
  rm -f "$tmp/report.txt"
  WQJ5_DRIVER_HELD="1:$held" run versions --unit 1
  rc=$?
  [ "$rc" -eq 1 ] || fail "versions with the $held port held elsewhere: exit code $rc, expected 1"
  err_has "the unit's MIDI port is in use by another program; close that program (a music program, another updater) and try again" ||
    fail "the $held port held elsewhere was not named"
  if [ -e "$tmp/report.txt" ]; then
    [ "$(last_line 1 messages | cut -d, -f1)" = "unit 1: messages 0" ] ||
      fail "the $held port held elsewhere, yet the unit received: $(last_line 1 messages)"
  fi
done

# The unit's ports leave the list after 40 messages and come back 300 ms later: the update
# fails at once, nothing is sent after, and the next versions names the unit as interrupted.
export WQJ5_DRIVER_FLASH="1:$(win "$tmp/flash.bin")"
WQJ5_DRIVER_BOUNCE=1:40:300 run update --yes --unit 1 --firmware "$good" --trace "$(win "$tmp/bounce.txt")"
rc=$?
[ "$rc" -eq 1 ] || fail "update of a unit that leaves and comes back: exit code $rc, expected 1"
err_has "wqj5: unit 1: Time out error(4)" || fail "the unit that left did not end in Time out error(4)"
sed -n '/has left the system/,$p' "$tmp/bounce.txt" | grep -q "^[0-9.]* out " &&
  fail "a block was sent after the unit left"
run versions --unit 1 || fail "versions after the unit came back: exit code $?"
tr -d '\r' <"$tmp/out.txt" | grep -qxF "MAIN holds no complete firmware: the last update did not finish; run 'wqj5 update'" ||
  fail "versions does not name the interrupted unit"
unset WQJ5_DRIVER_FLASH
echo PASSED
