#!/usr/bin/env bash
# Checks that each folder of the program includes only its own headers and those of the layers
# below it:
#   platform, protocol   nothing else
#   midi                 platform, protocol
#   engine               midi, platform, protocol
#   emulator             engine (the image catalogue), platform, protocol
#   app                  everything
# Prints every include that breaks the order and exits 1 when there is one.
set -uo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
declare -A allowed=(
  [platform]="platform"
  [protocol]="protocol"
  [midi]="midi platform protocol"
  [engine]="engine midi platform protocol"
  [emulator]="emulator engine platform protocol"
  [app]="app emulator engine midi platform protocol"
)
status=0
for layer in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    folder=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "${file#"$root"/}:$line: $layer includes $folder: $text"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$layer" --include='*.h' --include='*.cpp')
done
[ "$status" -eq 0 ] && echo "every include follows the layers"
exit "$status"
