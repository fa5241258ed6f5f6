# The window's rows of the kernel's USB MIDI stack, sourced after kernel_rows.sh in the test
# machine (its units, helpers and firmware folder): the Qt window under Xvfb, driven with real X
# key and mouse events (xdotool). Each row checks what the unit received, its flash and what the
# window recorded in the history.
updater=$build/app/wqj5-updater
export WQJ5_MARKER_DIR=$tmp/markers
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" \
  >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for grep -q '^[0-9]' "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$tmp/display")"

# A window of the updater, started through $launcher (none: directly); its pid in
# window_pid[NAME], its X window in window_id[NAME]. Each opens centred; it is moved to a place
# of its own, so that a click meant for it reaches it.
declare -A window_pid window_id
windows_opened=0
launcher=()
open_window() {  # open_window NAME [OPTIONS...]
  local name=$1
  shift
  "${launcher[@]}" "$updater" "$@" >"$tmp/window-$name.log" 2>&1 &
  window_pid[$name]=$!
  pids+=($!)
  wait_for xdotool search --all --onlyvisible --pid "${window_pid[$name]}" --name 'TAVO WQJ-5 System' ||
    fail "window $name did not open"
  window_id[$name]=$(xdotool search --all --onlyvisible --pid "${window_pid[$name]}" --name 'TAVO WQJ-5 System' | head -1)
  xdotool windowmove --sync "${window_id[$name]}" 0 $((windows_opened % 2 * 300))
  windows_opened=$((windows_opened + 1))
  sleep 1  # discovery as it opens
}
close_window() {  # close_window NAME
  kill "${window_pid[$1]}" 2>/dev/null
  wait "${window_pid[$1]}" 2>/dev/null
}
# A click on a control of the window, at the centre of its place in the dialog's template
# (239 by 133 dialog units), which the window's size scales.
click() {  # click NAME CONTROL
  local x y width height
  case $2 in
    execute) x=143 y=118 ;;
    rescan) x=189 y=45 ;;
    version) x=75 y=118 ;;
  esac
  eval "$(xdotool getwindowgeometry --shell "${window_id[$1]}")"
  xdotool windowactivate --sync "${window_id[$1]}" 2>/dev/null || xdotool windowfocus "${window_id[$1]}"
  xdotool mousemove --window "${window_id[$1]}" $((x * WIDTH / 239)) $((y * HEIGHT / 133)) click 1
  unset WINDOW X Y SCREEN
}
# The box of window NAME titled TITLE, once it shows; then Enter on its button, again until the
# box has gone (a box takes no keys until it has been drawn).
close_box() {  # close_box NAME TITLE
  local box
  wait_for xdotool search --all --onlyvisible --pid "${window_pid[$1]}" --name "$2" || return 1
  box=$(xdotool search --all --onlyvisible --pid "${window_pid[$1]}" --name "$2" | head -1)
  for _ in $(seq 20); do
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key Return
    sleep 0.5
    xdotool search --all --onlyvisible --pid "${window_pid[$1]}" --name "$2" >/dev/null || return 0
  done
  return 1
}
finished() { grep -q '^received .*F0 7D 00 6C 04' "$tmp/unit$1.log"; }  # finished N: the finish request
wait_long() { for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
# The history's newest record (its last).
newest() { "$wqj5" history | awk '/^[0-9]/ {record = ""} {record = record $0 "\n"} END {printf "%s", record}'; }
records() { "$wqj5" history | grep -c '^[0-9]'; }
# recorded OPERATION COUNT: the history holds more than COUNT records, the newest of OPERATION.
recorded() { [ "$(records)" -gt "$2" ] && newest | head -1 | grep -q "  $1  "; }
# Version Check of window NAME: its box, closed with Enter, and its record.
version_check() {  # version_check NAME
  local before
  before=$(records)
  click "$1" version
  close_box "$1" '^Version Information$' || fail "Version Check showed no box"
  wait_for recorded version_check "$before" || fail "Version Check recorded nothing: $(newest)"
}
# Execute in window NAME, until the window has recorded how the update of unit N ended.
execute() {  # execute NAME N
  local before
  before=$(records)
  click "$1" execute
  wait_long finished "$2" || fail "the update in window $1 did not finish"
  wait_for recorded update "$before" || fail "window $1 recorded no update"
}

row "the window: finds the one unit as it opens, Execute writes it, Version Check reads it"
start_unit 1
open_window one
execute one 1
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512"
newest | grep -q "update  unit 1  updated" || fail "the window recorded no update: $(newest)"
# After an update the window's buttons stay off until Rescan Device.
click one rescan
sleep 1
version_check one
newest | grep -q "MAIN 1.30" || fail "Version Check did not read the new MAIN: $(newest)"
close_window one
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

row "two units: copy 2 finds and writes unit 2 only; copy 1 finds both (the second's names carry the first's), then unit 1 alone once unit 2 is unplugged"
plug 2 || fail "unit 2 was not plugged in"
start_unit 1
start_unit 2
open_window first
open_window second
click first execute
execute second 2
[ "$(received 1 2359)" -eq 0 ] || fail "a copy wrote to unit 1 while two units were plugged in"
[ "$(received 2 2359)" -eq 512 ] || fail "unit 2 received $(received 2 2359) blocks, not 512"
close_window second
stop_unit 2
holds_image 2 || fail "unit 2's MAIN does not hold the image"
unplug 2
click first rescan
sleep 1
execute first 1
[ "$(received 1 2359)" -eq 512 ] || fail "unit 1 received $(received 1 2359) blocks, not 512"
close_window first
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

row "a unit plugged in after the window opened: Rescan Device finds it"
unplug 1
open_window late
plug 1 || fail "unit 1 was not plugged in again"
start_unit 1
click late execute
sleep 1
[ "$(grep -c '^received' "$tmp/unit1.log")" -eq 0 ] || fail "Execute before Rescan Device sent something"
click late rescan
sleep 1
execute late 1
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512"
close_window late
stop_unit 1

row "the cable pulled during the window's update: its box at once, and no word of success"
rm -f "$tmp/flash1.bin"
start_unit 1
open_window cut
click cut execute
wait_long sh -c "[ \$(grep -c '^received  2359' '$tmp/unit1.log') -ge 20 ]" || fail "the blocks did not begin"
unplug 1
close_box cut '^Error$' || fail "no box after the cable was pulled"
newest | grep -q "update  unit 1  failed at write" || fail "the cut update was recorded as: $(newest)"
stop_unit 1
row "plugged back: Version Check reads MAIN as erased, and Execute then completes"
plug 1 || fail "unit 1 was not plugged in again"
start_unit 1
click cut rescan
sleep 1
version_check cut
newest | grep -q "MAIN Erased" || fail "Version Check did not find MAIN erased: $(newest)"
execute cut 1
close_window cut
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image after the cut"

row "another program holds the unit's port: Execute says so in its box and sends nothing"
start_unit 1
card=$(sed -n 's/^ *\([0-9]*\) \[WQJ5 *\].*/\1/p' /proc/asound/cards | head -1)
amidi -p "hw:$card,0,1" -d >/dev/null 2>&1 &
holder=$!
pids+=($holder)
sleep 0.5
open_window held --trace "$tmp/window-trace.txt"
click held execute
close_box held '^Error$' || fail "Execute on a port another program holds showed no box"
# The box's words come from the port's error, which the trace keeps with the service's remark.
grep -qF "already in use" "$tmp/window-trace.txt" &&
  grep -qF "another program has the unit's port open" "$tmp/window-trace.txt" ||
  fail "the window did not hear that another program holds the port"
[ "$(grep -c '^received' "$tmp/unit1.log")" -eq 0 ] || fail "the unit received something"
close_window held
kill "$holder"
wait "$holder" 2>/dev/null
stop_unit 1
