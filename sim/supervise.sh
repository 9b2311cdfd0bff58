#!/usr/bin/env bash
# The whole instrument on the simulated hardware, kept running when one program ends,
# so that one program can be killed and started again while the others run on
# (called by ./dorn supervise).
#
#   sim/supervise.sh BUILD_DIR [scenario|file.json]
#
# It starts zul_sim, then zul_adc, zul_mod and zul_ctrl, as ./dorn run does, under a
# fresh ZUL_ROOT (BUILD_DIR/supervise-root, or DORN_RUN_ROOT) and ZUL_IPC_PREFIX.
# A program that ends is reported with its exit status; the others keep running.
# Commands, one per line on standard input:
#   status               every program with its pid, running or ended
#   kill NAME [SIGNAL]   sends SIGNAL (default KILL) to one program
#   start NAME           starts a program that has ended
#   restart NAME         stops one program (TERM, then KILL) and starts it again
#   quit                 stops everything (so do Ctrl-C and the end of the input)
# Every line it prints about the programs starts with "supervise: ".
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/pids.sh
. "$here/lib/pids.sh"

usage() {
  sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") echo "usage: sim/supervise.sh BUILD_DIR [scenario|file.json] (--help for the commands)"; exit 2 ;;
esac
build_dir="$(cd "$1" && pwd)" || { echo "no build folder $1"; exit 2; }
shift
scenario="${1:-healthy}"
# shellcheck source=lib/scenarios.sh
. "$here/lib/scenarios.sh"
case "$scenario" in
  -h|--help) usage; exit 0 ;;
  -*) echo "usage: sim/supervise.sh BUILD_DIR [scenario|file.json]"; exit 2 ;;
  */*|*.json) scenario_file="$scenario" ;;
  *) scenario_file="$(shipped_scenario_file "$scenario")" ;;
esac
[ -r "$scenario_file" ] || { echo "no scenario $scenario_file (shipped: $(cd "$here/scenarios" && ls *.json | sed 's/\.json//' | tr '\n' ' '))"; exit 2; }
scenario_file="$(cd "$(dirname "$scenario_file")" && pwd)/$(basename "$scenario_file")"

bin_sim="$build_dir/sim/core/zul_sim"
bin_clean="$build_dir/platform/zul_ipc_clean"
declare -A path_of=(
  [zul_sim]="$bin_sim"
  [zul_adc]="$build_dir/control/adc/zul_adc"
  [zul_mod]="$build_dir/control/modules/zul_mod"
  [zul_ctrl]="$build_dir/control/zul_ctrl"
)
order=(zul_sim zul_adc zul_mod zul_ctrl)
for n in "${order[@]}"; do
  [ -x "${path_of[$n]}" ] || { echo "missing program ${path_of[$n]} (build first)"; exit 1; }
done
[ -x "$bin_clean" ] || { echo "missing program $bin_clean (build first)"; exit 1; }

export ZUL_ROOT="${DORN_RUN_ROOT:-$build_dir/supervise-root}"
export ZUL_IPC_PREFIX="${DORN_IPC_PREFIX:-dornsv$$r${SRANDOM:-$RANDOM}_}"
export ZUL_GPIO_SIM="$ZUL_ROOT/run/gpio.state"
rm -rf "$ZUL_ROOT"
mkdir -p "$ZUL_ROOT/log"
"$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1 || true

declare -A pid_of=()
stopping=0

say() { echo "supervise: $*"; }

# The program's pid while it runs, else nothing.
running_pid() {
  local p="${pid_of[$1]:-}"
  child_alive "$p" && echo "$p"
}

start_program() {  # start_program NAME
  local name="$1"
  if [ -n "$(running_pid "$name")" ]; then
    say "$name runs already (pid ${pid_of[$name]})"
    return 1
  fi
  # Its own session: a Ctrl-C at the terminal reaches only this script. The log is
  # appended to, so that what a killed run wrote stays readable.
  echo "--- started $(date -u +%FT%TZ)" >>"$ZUL_ROOT/log/$name.log"
  if [ "$name" = zul_sim ]; then
    rm -f "$ZUL_ROOT/run/zul_sim/ready"
    setsid "${path_of[$name]}" "$scenario_file" >>"$ZUL_ROOT/log/$name.log" 2>&1 </dev/null &
  else
    setsid "${path_of[$name]}" >>"$ZUL_ROOT/log/$name.log" 2>&1 </dev/null &
  fi
  pid_of[$name]=$!
  say "$name started (pid ${pid_of[$name]})"
}

# Stops one program: TERM, then KILL after 3 s; waits for it.
stop_program() {
  local name="$1" p
  p="$(running_pid "$name")"
  [ -z "$p" ] && return 0
  child_kill TERM "$p"
  for _ in $(seq 1 30); do
    child_alive "$p" || break
    sleep 0.1
  done
  child_kill KILL "$p"
  wait "$p" 2>/dev/null
  pid_of[$name]=""
}

stop_all() {
  [ "$stopping" -eq 1 ] && return
  stopping=1
  local i
  # In reverse order of start: the programs before the simulated hardware they run against.
  for ((i = ${#order[@]} - 1; i >= 0; i--)); do stop_program "${order[$i]}"; done
  "$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1
}

# Reports every program that has ended since the last look; the others keep running.
reap_ended() {
  local n p rc
  for n in "${order[@]}"; do
    p="${pid_of[$n]:-}"
    [ -z "$p" ] && continue
    child_alive "$p" && continue
    wait "$p" 2>/dev/null
    rc=$?
    pid_of[$n]=""
    say "$n ended with exit status $rc (log: $ZUL_ROOT/log/$n.log); the others keep running, 'start $n' starts it again"
  done
}

status() {
  local n p
  for n in "${order[@]}"; do
    p="$(running_pid "$n")"
    if [ -n "$p" ]; then say "$n running (pid $p)"; else say "$n ended"; fi
  done
}

is_program() {
  local n
  for n in "${order[@]}"; do [ "$n" = "$1" ] && return 0; done
  say "no program '$1' (programs: ${order[*]})"
  return 1
}

command_line() {  # command_line WORDS...
  local cmd="${1:-}" name="${2:-}" sig="${3:-KILL}" p
  case "$cmd" in
    "") ;;
    status) status ;;
    kill)
      is_program "$name" || return
      p="$(running_pid "$name")"
      [ -z "$p" ] && { say "$name is not running"; return; }
      if child_kill "$sig" "$p"; then say "sent $sig to $name (pid $p)"; else say "kill $sig $name failed"; fi
      ;;
    start) is_program "$name" && start_program "$name" ;;
    restart)
      is_program "$name" || return
      stop_program "$name"
      start_program "$name"
      ;;
    quit|exit) return 1 ;;
    help|--help) usage ;;
    *) say "unknown command '$cmd' (status, kill NAME [SIGNAL], start NAME, restart NAME, quit)" ;;
  esac
  return 0
}

trap 'echo; say "stopping"; stop_all; exit 130' INT TERM
trap 'stop_all' EXIT

say "scenario $scenario_file"
say "ZUL_ROOT=$ZUL_ROOT ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX (logs in $ZUL_ROOT/log)"
start_program zul_sim
for _ in $(seq 1 100); do
  [ -e "$ZUL_ROOT/run/zul_sim/ready" ] && break
  [ -z "$(running_pid zul_sim)" ] && { reap_ended; say "zul_sim did not start"; exit 1; }
  sleep 0.1
done
[ -e "$ZUL_ROOT/run/zul_sim/ready" ] || { say "zul_sim did not get ready"; exit 1; }
for n in zul_adc zul_mod zul_ctrl; do start_program "$n"; done
say "ready; commands: status, kill NAME [SIGNAL], start NAME, restart NAME, quit"

while :; do
  reap_ended
  if IFS= read -r -t 0.3 line; then
    read -r -a words <<<"$line"
    command_line "${words[@]}" || break
  else
    # A time-out (status above 128) goes round again; the end of the input stops.
    [ $? -gt 128 ] || break
  fi
done
say "stopping"
exit 0
