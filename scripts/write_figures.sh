#!/usr/bin/env bash
# Puts a table that a script measured into a document, between the lines
#   <!-- figures NAME -->
#   <!-- end of figures NAME -->
# under a line that names the run: its date, the commit it measured (and whether the tree had
# changes) and the machine. The table comes on stdin; the document keeps everything else.
#   scripts/write_figures.sh DOC NAME < table
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: write_figures.sh DOC NAME < table" >&2; exit 2; }
doc=$1
name=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
begin="<!-- figures $name -->"
end="<!-- end of figures $name -->"
if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
  echo "write_figures.sh: $doc has no place for the figures $name" >&2
  exit 2
fi
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown")
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit with changes"
fi
cpu=$(awk -F: '/model name/ { sub(/^ /, "", $2); print $2; exit }' /proc/cpuinfo)
head="Measured on $(date -u +%F) at commit $commit, on $(nproc) cores ($cpu):"
table=$(mktemp)
trap 'rm -f "$table" "$doc.new"' EXIT
cat >"$table"
awk -v begin="$begin" -v end="$end" -v head="$head" -v table="$table" '
  $0 == begin {
    print; print ""; print head; print ""; print "```"
    while ((getline line < table) > 0) print line
    print "```"; print ""
    skip = 1; next
  }
  $0 == end { skip = 0 }
  !skip { print }' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
