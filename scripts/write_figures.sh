#!/usr/bin/env bash
# Puts a table that a script measured into a document, between the lines
#   <!-- figures NAME -->
#   <!-- end of figures NAME -->
# under a line that names the run: its date, the commit it measured (and whether the tree had
# changes) and the machine. The table comes on stdin; the document keeps everything else. A
# Markdown table (its lines begin with "|") goes in as it is, any other text as a code block.
# A script that measures takes the line with --stamp before it starts, so that the line names
# what was measured, and hands it over with the table. Changes to the documents alone do not
# count as changes.
#   scripts/write_figures.sh --stamp
#   scripts/write_figures.sh DOC NAME [STAMP] < table
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stamp() {
  local commit cpu
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown")
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- . ':!docs' ':!*.md' 2>/dev/null)" ]; then
    commit="$commit with changes"
  fi
  cpu=$(awk -F: '/model name/ { sub(/^ /, "", $2); print $2; exit }' /proc/cpuinfo)
  echo "Measured on $(date -u +%F) at commit $commit, on $(nproc) cores ($cpu):"
}
if [ $# -eq 1 ] && [ "$1" = --stamp ]; then
  stamp
  exit 0
fi
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: write_figures.sh DOC NAME [STAMP] < table" >&2; exit 2; }
doc=$1
name=$2
head=${3:-$(stamp)}
begin="<!-- figures $name -->"
end="<!-- end of figures $name -->"
if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
  echo "write_figures.sh: $doc has no place for the figures $name" >&2
  exit 2
fi
table=$(mktemp)
trap 'rm -f "$table" "$doc.new"' EXIT
cat >"$table"
awk -v begin="$begin" -v end="$end" -v head="$head" -v table="$table" '
  $0 == begin {
    print; print ""; print head; print ""
    fence = 1
    if ((getline line < table) > 0 && line ~ /^\|/) fence = 0
    close(table)
    if (fence) print "```"
    while ((getline line < table) > 0) print line
    if (fence) print "```"
    print ""
    skip = 1; next
  }
  $0 == end { skip = 0 }
  !skip { print }' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
