# Sourced by the e2e scripts that run wqj5 against emulated units: a scratch folder, the
# processes to stop at the end (in reverse order), and a private JACK server.
#   source jack_session.sh NAME
# Exits with SKIPPED where JACK or python3 is missing or no server can be started.
for tool in jackd jack_lsp python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 0; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
# Says what failed and shows the end of what the last command printed.
fail() {
  echo "FAILED: $*"
  for f in "$tmp/out.txt" "$tmp/err.txt"; do [ -f "$f" ] && tail -20 "$f"; done
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
# The same, for up to 45 s: long enough for an identity request whose reply was lost to be asked
# again (10 s each).
wait_long() { for _ in $(seq 450); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

export JACK_DEFAULT_SERVER="wqj5-$1-$$" JACK_NO_START_SERVER=1
# What the programs keep between runs (their history, their last traces) stays in the scratch
# folder, under a home of its own.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share"
mkdir -p "$HOME"
# Periods of about 10 ms: with the program and three units (seven clients) in the graph, shorter
# ones overran now and then on a two-core machine. The server runs synchronously (-S): it waits
# for every client to finish its cycle, so a client that is late (a process that a busy machine
# did not run for a while) delays the graph instead of losing the messages of its cycles, as an
# asynchronous server does (a lost erase request fails an update after its 30 s wait).
jackd -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 192000 -p 2048 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
wait_for jack_lsp || { echo "SKIPPED: no JACK server could be started here"; exit 0; }
