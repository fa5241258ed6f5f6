#!/bin/sh
# usage_error_test.sh PROGRAM [ARG]...: passes when PROGRAM exits 2 after exactly one line on
# stderr that names the program and points at --help, holds no control character, with nothing
# on stdout. A Windows program
# runs under $RUN_UNDER (scripts/wine.sh).
program=$1
shift
err=$(mktemp)
if [ -n "${RUN_UNDER:-}" ]; then
  out=$("$RUN_UNDER" "$program" "$@" 2>"$err")
else
  out=$("$program" "$@" 2>"$err")
fi
rc=$?
cat "$err"
lines=$(wc -l <"$err")
name=$(basename "$program" .exe)
ok=1
[ "$rc" -eq 2 ] || { echo "exit code $rc, expected 2"; ok=0; }
[ "$lines" -eq 1 ] || { echo "$lines lines on stderr, expected 1"; ok=0; }
grep -q "^$name: .*--help" "$err" || { echo "the line does not name $name and --help"; ok=0; }
[ -z "$out" ] || { echo "stdout: $out"; ok=0; }
# (A Windows program's line ends in CR LF.)
sed 's/\r$//' "$err" | LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" &&
  { echo "stderr holds a control character"; ok=0; }
rm -f "$err"
[ "$ok" -eq 1 ]
