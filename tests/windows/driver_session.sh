# What the tests of wqj5.exe against the units of winewqj5.drv share; sourced with the test's
# arguments WINE_SH WQJ5_EXE WRITE_FIRMWARE_FOLDER_EXE. A scratch folder $tmp (kept with KEEP
# set), the driver's report in $tmp/report.txt, and:
#   fail TEXT        says so, with what the outputs held, and ends the test
#   win PATH         the path as Windows sees it (this machine's / is drive Z:)
#   run ARGS...      wqj5.exe ARGS, its output in $tmp/out.txt and $tmp/err.txt
#   holds_image N    whether unit N's MAIN held image 143 when its port last closed
set -u
wine=$1
wqj5=$2
write_folder=$3
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*"
  for f in "$tmp"/*.txt; do echo "--- $f"; head -c 3000 "$f"; done
  exit 1
}
win() { echo "Z:$1"; }
export WQJ5_DRIVER_REPORT
WQJ5_DRIVER_REPORT=$(win "$tmp/report.txt")
# The prefix's user has no images installed: the built-in stand-ins are what is found.
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE WQJ5_DRIVER_FAULTS WQJ5_DRIVER_NAMES WQJ5_DRIVER_PIECE
run() { "$wine" "$wqj5" "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"; }
# The driver writes a line for the unit each time its output port closes, also after a
# program read its versions.
holds_image() {
  [ "$(grep "^unit $1: MAIN " "$tmp/report.txt" | tail -1)" = "unit $1: MAIN holds image 143 (1.30)" ]
}
