#!/usr/bin/env bash
# child_alive and child_kill refuse every pid that is not a running child of the shell.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../pids.sh"
fail=0
check() {  # check WHAT EXPECTED(0|1) COMMAND...
  local what="$1" want="$2"
  shift 2
  "$@"
  local got=$?
  [ "$got" -ne 0 ] && got=1
  if [ "$got" -ne "$want" ]; then echo "FAIL: $what: got $got, want $want"; fail=1; else echo "ok: $what"; fi
}
sleep 30 &
live=$!
true &
reaped=$!
wait "$reaped"
for p in "" 0 -1 1 "1 2" abc "$$" "$PPID" "$reaped"; do
  check "child_alive '$p' refused" 1 child_alive "$p"
  check "child_kill TERM '$p' refused" 1 child_kill TERM "$p"
done
check "a running child is alive" 0 child_alive "$live"
check "a running child is signalled" 0 child_kill TERM "$live"
wait "$live" 2>/dev/null
check "a child signalled and reaped is not signalled again" 1 child_kill TERM "$live"
[ "$fail" -eq 0 ] && echo "all passed"
exit "$fail"
