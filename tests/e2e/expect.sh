# Sourced by the scripts that run wqj5 ($wqj5) with a scratch folder ($tmp) and a fail function.
# Runs wqj5 (through the words of $wqj5_launcher, if any) and checks its exit code and that its
# output says MESSAGE.
expect_exit() {  # expect_exit CODE MESSAGE ARGS...
  local code=$1 message=$2
  shift 2
  # shellcheck disable=SC2086  # the launcher is words
  ${wqj5_launcher:-} "$wqj5" "$@" >"$tmp/out.txt" 2>&1
  local rc=$?
  [ "$rc" -eq "$code" ] || fail "wqj5 $*: exit code $rc, expected $code"
  grep -qF -- "$message" "$tmp/out.txt" || fail "wqj5 $*: no '$message'"
}
# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
