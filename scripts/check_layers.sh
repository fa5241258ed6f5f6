#!/usr/bin/env bash
# Checks that each folder of the program includes only its own headers and those of the layers
# below it:
#   protocol             nothing else
#   platform             protocol (the checksum a trace names a block by)
#   midi                 platform, protocol
#   engine               midi, platform, protocol
#   emulator             engine (the image catalogue), platform, protocol
#   app/shared           what the programs share: the layers below the programs
#   app/cli              app/shared and below: no window
#   app/window           the window without a toolkit: app/shared and the layers below the
#                        programs but the emulator
#   app/demo             the demos' unit and script: app/window, the emulator and below
#   app/qt, app/win32    app/demo, app/window and below: the two toolkits never include each
#                        other
#   app/web              the page: app/demo, app/window and below
#   tools                everything
# that no MIDI backend of platform/midi/ includes another, and that app/shared, app/cli,
# app/window and app/demo include no toolkit's or system's headers (Qt's,
# windows.h and the Windows headers beside it). Prints every include that breaks the order and
# exits 1 when there is one.
set -uo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
below_programs="emulator engine midi platform protocol"
declare -A allowed=(
  [platform]="platform protocol"
  [protocol]="protocol"
  [midi]="midi platform protocol"
  [engine]="engine midi platform protocol"
  [emulator]="emulator engine platform protocol"
  [app/shared]="app/shared engine midi platform protocol"
  [app/cli]="app/cli app/shared engine midi platform protocol"
  [app/window]="app/window app/shared engine midi platform protocol"
  [app/demo]="app/demo app/window app/shared $below_programs"
  [app/qt]="app/qt app/demo app/window app/shared $below_programs"
  [app/win32]="app/win32 app/demo app/window app/shared $below_programs"
  [app/web]="app/web app/demo app/window app/shared $below_programs"
  [tools]="tools app/shared app/cli app/window app/demo app/qt app/win32 app/web $below_programs"
)
toolkit_free="app/shared app/cli app/window app/demo"
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$root/$layer" ] || { echo "no folder $layer"; status=1; continue; }
  while IFS=: read -r file line text; do
    # The included header's layer: its first folder, or its first two under app/.
    folder=$(sed -E 's/.*#include "(app\/[a-z0-9_]+|[a-z_]+)\/.*/\1/' <<<"$text")
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "${file#"$root"/}:$line: $layer includes $folder: $text"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$layer" --include='*.h' --include='*.cpp')
done
for layer in $toolkit_free; do
  while IFS=: read -r file line text; do
    echo "${file#"$root"/}:$line: $layer includes a toolkit's header: $text"
    status=1
  done < <(grep -rnE '^#include <(Q[A-Za-z]*|windows\.h|mmsystem\.h|commctrl\.h|shellapi\.h)>' \
             "$root/$layer" --include='*.h' --include='*.cpp')
done
# A MIDI backend (a folder of platform/midi/) includes no other backend: each is one place.
for backend in "$root"/platform/midi/*/; do
  name=$(basename "$backend")
  while IFS=: read -r file line text; do
    [[ "$text" == *"\"platform/midi/$name/"* ]] && continue
    echo "${file#"$root"/}:$line: the $name backend includes another backend: $text"
    status=1
  done < <(grep -rnE '^#include "platform/midi/[a-z_]+/' "$backend" --include='*.h' \
             --include='*.cpp')
done
# Every folder of app/ is a layer above.
for folder in "$root"/app/*/; do
  name=app/$(basename "$folder")
  [ -n "${allowed[$name]:-}" ] || { echo "$name: a folder of app/ without layer rules"; status=1; }
done
[ "$status" -eq 0 ] && echo "every include follows the layers"
exit "$status"
