# Sourced in the test machine: units as USB MIDI gadgets on the virtual USB bus (dummy_hcd, two
# buses), configured through configfs as a WQJ-5 describes itself (manufacturer "TAVO", product
# "TAVO WQJ-5", two cables each way), which the kernel's USB MIDI driver then binds as it binds a
# real unit. The gadget's own side of unit N is ALSA card "wqj5dev<N>"; its second cable, the one
# the updater uses, is rawmidi "hw:wqj5dev<N>,0,1".
gadgets=/sys/kernel/config/usb_gadget

make_gadget() {  # make_gadget N: the gadget of unit N, not yet plugged in
  local g=$gadgets/wqj5-$1
  mkdir "$g"
  echo 0x1d6b >"$g/idVendor"
  echo 0x0104 >"$g/idProduct"
  mkdir "$g/strings/0x409"
  echo TAVO >"$g/strings/0x409/manufacturer"
  echo "TAVO WQJ-5" >"$g/strings/0x409/product"
  printf 'WQJ5-%04d\n' "$1" >"$g/strings/0x409/serialnumber"
  mkdir "$g/configs/c.1" "$g/functions/midi.usb0"
  echo 2 >"$g/functions/midi.usb0/in_ports"
  echo 2 >"$g/functions/midi.usb0/out_ports"
  echo "wqj5dev$1" >"$g/functions/midi.usb0/id"
  ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
}
# The unit's cable plugged in: bound to bus N (dummy_udc.N-1), and up once the host's side lists
# its sequencer client.
plug() {  # plug N
  [ -d "$gadgets/wqj5-$1" ] || make_gadget "$1"
  echo "dummy_udc.$(($1 - 1))" >"$gadgets/wqj5-$1/UDC"
  for _ in $(seq 100); do
    [ "$(grep -c '^Client.*: "TAVO WQJ-5' /proc/asound/seq/clients)" -ge "$(plugged_count)" ] && return 0
    sleep 0.1
  done
  echo "FAILED: unit $1's ports did not appear on the sequencer"
  return 1
}
unplug() {  # unplug N: the cable pulled
  echo "" >"$gadgets/wqj5-$1/UDC"
}
# The unit's gadget taken apart, so that nothing it had queued is left (a reply cut off when its
# emulator was stopped stays in the gadget's buffers otherwise, and reaches the next program).
remove_gadget() {  # remove_gadget N: after unplug N
  local g=$gadgets/wqj5-$1
  rm -f "$g/configs/c.1/midi.usb0"
  rmdir "$g/configs/c.1/strings/0x409" 2>/dev/null
  rmdir "$g/configs/c.1" "$g/functions/midi.usb0" "$g/strings/0x409" "$g"
}
plugged_count() { cat "$gadgets"/wqj5-*/UDC 2>/dev/null | grep -c .; }
