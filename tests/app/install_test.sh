#!/usr/bin/env bash
# cmake --install puts both programs, their manual pages, the desktop entry, the icon and wqj5's
# bash completion in place, and what it installed runs and completes.
#   install_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
for file in bin/wqj5 bin/wqj5-updater share/man/man1/wqj5.1 share/man/man1/wqj5-updater.1 \
            share/applications/wqj5-updater.desktop \
            share/icons/hicolor/scalable/apps/wqj5-updater.svg \
            share/bash-completion/completions/wqj5; do
  [ -s "$prefix/$file" ] || { echo "FAILED: $file was not installed"; exit 1; }
done
"$prefix/bin/wqj5" --version | grep -q '^wqj5 ' || { echo "FAILED: the installed wqj5 does not run"; exit 1; }
# The completion offers the commands, then a command's options, then the copy numbers.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _wqj5
           echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/wqj5" "$@"
}
[ "$(complete_words wqj5 ver)" = "versions verify" ] || { echo "FAILED: no command completed"; exit 1; }
[ "$(complete_words wqj5 versions --j)" = "--json" ] || { echo "FAILED: no option completed"; exit 1; }
[ "$(complete_words wqj5 versions --unit 2)" = "2 20" ] || { echo "FAILED: no unit completed"; exit 1; }
[ "$(complete_words wqj5 update --a)" = "--all --allow-older --allow-stand-in-images" ] || { echo "FAILED: update's options not completed"; exit 1; }
[ "$(complete_words wqj5 hi)" = "history" ] || { echo "FAILED: history not completed"; exit 1; }
[ "$(complete_words wqj5 help up)" = "update" ] || { echo "FAILED: help's command not completed"; exit 1; }
[ "$(complete_words wqj5 list --trace-)" = "--trace-full" ] || { echo "FAILED: --trace-full not completed"; exit 1; }
echo "PASSED"
