#!/usr/bin/env bash
# Runs functions one after another on the running simulated instrument, as the touch
# screen would, and prints each one's result (called by sim/run.sh for
# ./dorn run --test SCENARIO FUNCTION...).
#
#   sim/run_functions.sh BUILD_DIR SCENARIO_FILE FUNCTION...
#   sim/run_functions.sh --check FUNCTION...     only checks the names (before a build)
#
# ZUL_ROOT, ZUL_IPC_PREFIX and ZUL_GPIO_SIM name the running instrument. Functions:
# evac-hose, evac-bag, pump-back, sample (a sample test of every module of the
# scenario), leak-check, dry (or dry-system), zero-sf6, and vessel-test (started on the
# service console with "ST=1", as a service engineer does; its verdict is the
# controller's "Vessel test:" line). For a hose evacuation the operator's
# moves are played on the simulator: the hose goes onto the vessel's shut fitting
# first, and back to where the scenario has it afterwards (the vessel valve opened).
# Exits 0 when every function succeeded, 2 when they could not run (no status from the
# controller).
set -uo pipefail

check_names() {
  local f
  for f in "$@"; do
    case "$f" in
      evac-hose|evac-bag|pump-back|sample|leak-check|dry|dry-system|zero-sf6|vessel-test) ;;
      *) echo "./dorn run: unknown function $f (functions: evac-hose evac-bag pump-back sample leak-check dry zero-sf6 vessel-test)" >&2
         return 2 ;;
    esac
  done
}
if [ "${1:-}" = --check ]; then
  shift
  check_names "$@"
  exit $?
fi

# shellcheck source=lib/pids.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/pids.sh"
build_dir="${1:?build folder}"
scenario_file="${2:?scenario file}"
shift 2
bin_sim="$build_dir/sim/core/zul_sim"
bin_ui="$build_dir/control/ui/zul_ui"
timeout_s=${DORN_TEST_TIMEOUT_S:-180}
check_names "$@" || exit 2

# The slots of the scenario's modules in the bays 0-8, as a test mask.
mask=0
for s in $(grep -o '"slot"[[:space:]]*:[[:space:]]*[0-9]*' "$scenario_file" | grep -o '[0-9]*$'); do
  [ "$s" -le 8 ] && mask=$((mask | (1 << s)))
done
hose=$(grep -o '"hose"[[:space:]]*:[[:space:]]*"[a-z]*"' "$scenario_file" | grep -o '"[a-z]*"$' | tr -d '"')
hose=${hose:-vessel}

# Waits until the controller is idle and shows every module of the mask (and slot 9's, if any).
want=$(for ((s = 0; s <= 8; s++)); do [ $(((mask >> s) & 1)) -eq 1 ] && echo "$s"; done)
echo "waiting for the modules in slots $(echo $want | tr '\n' ' ')"
# A descriptor of our own: a coproc's vanishes with it, so a watch that ends at once
# (no controller queue to open) would leave nothing to read from.
exec {watch_fd}< <(exec "$bin_ui" watch 2>&1)
watch_pid=$!
ready=0
watch_ended=0
last_said=""
declare -A seen
deadline=$((SECONDS + timeout_s))
while [ $SECONDS -lt $deadline ]; do
  IFS= read -r -t 1 line <&"$watch_fd"
  rc=$?
  if [ $rc -gt 128 ]; then continue; fi  # a quiet second
  if [ $rc -ne 0 ]; then
    # The end of its output: the watch is gone.
    watch_ended=1
    break
  fi
  last_said="$line"
  if [[ "$line" =~ slot=([0-9]+)\ connected=1 ]]; then
    seen[${BASH_REMATCH[1]}]=1
    continue
  fi
  [[ "$line" == cur_state=* ]] || continue
  all=1
  for w in $want; do [ -n "${seen[$w]:-}" ] || all=0; done
  seen=()
  if [ "$all" -eq 1 ] && [[ "$line" =~ ^cur_state=0 ]]; then
    ready=1
    break
  fi
done
[ "$watch_ended" -eq 1 ] || child_kill TERM "$watch_pid"
wait "$watch_pid" 2>/dev/null
watch_rc=$?
exec {watch_fd}<&-
if [ "$ready" -ne 1 ] && [ "$watch_ended" -eq 1 ]; then
  # The functions could not run at all: the status watch did not start or stopped.
  echo "zul_ui watch ended (exit $watch_rc)${last_said:+: $last_said}"
  exit 2
fi
[ "$ready" -eq 1 ] || { echo "the modules did not all connect within ${timeout_s} s"; exit 1; }

# The verdicts of a sample test's log.
print_verdicts() {
  local file="$1"
  # The status record names the log inside the saved-logs folder.
  [[ "$file" == */* ]] || file="$ZUL_ROOT/var/opt/zor-udadezu-vezozuvi/saved/$file"
  [ ! -e "$file" ] && [ -e "$ZUL_ROOT$file" ] && file="$ZUL_ROOT$file"
  [ -s "$file" ] || { echo "  no test log at $1"; return 1; }
  grep -o -E '"(Module Channel|Module Type|Sensor Reading|Test Result)": ("[^"]*"|[^,]*)' "$file" |
    sed -E 's/^"[^"]*": //; s/"//g' | paste - - - - |
    while IFS=$'\t' read -r ch ty rd res; do
      printf '  slot %s %-4s reading %-12.6g %s\n' "$ch" "$ty" "$rd" "$res"
    done
  echo "  test log: $file"
}

# The vessel test from the console; it ends with the controller's verdict line, and
# succeeds only when that line finds the vessel connected.
run_vessel_test() {
  local log="$ZUL_ROOT/log/zul_ctrl.log" before line reply
  before=$(grep -c '^Vessel test:' "$log" 2>/dev/null)
  reply=$({ printf 'ST=1\n'; sleep 1; } | "$bin_sim" console ttyS2 | tr -d '\r')
  echo "console: ST=1 -> ${reply:-(no answer)}"
  local deadline=$((SECONDS + timeout_s))
  while [ $SECONDS -lt $deadline ]; do
    line=$(grep '^Vessel test:' "$log" 2>/dev/null | sed -n "$((before + 1))p")
    if [ -n "$line" ]; then
      # The test's verdict is whether it found a vessel: "not connected" is a failed check.
      case "$line" in
        "Vessel test: connected"*) echo "vessel-test: $line"; return 0 ;;
        *) echo "vessel-test: failed: $line"; return 1 ;;
      esac
    fi
    sleep 1
  done
  echo "vessel-test: no verdict within ${timeout_s} s (log: $log)"
  return 1
}

passed=0
for f in "$@"; do
  if [ "$f" = vessel-test ]; then
    run_vessel_test && passed=$((passed + 1))
    continue
  fi
  args=()
  [ "$f" = sample ] && args=("mask=$mask")
  if [ "$f" = evac-hose ] && [ "$hose" != capped ]; then
    "$bin_sim" hose capped >/dev/null || { echo "evac-hose: the hose could not be moved"; continue; }
    echo "operator: hose onto the vessel's shut fitting"
  fi
  out=$("$bin_ui" run "$f" "${args[@]}" --timeout-ms $((timeout_s * 1000)))
  rc=$?
  echo "$out"
  [ $rc -eq 0 ] && passed=$((passed + 1))
  if [ "$f" = sample ] && [[ "$out" =~ log\ \"([^\"]*)\" ]]; then
    print_verdicts "${BASH_REMATCH[1]}"
  fi
  if [ "$f" = evac-hose ] && [ "$hose" != capped ]; then
    "$bin_sim" hose "$hose" >/dev/null && echo "operator: vessel valve opened (hose $hose)"
  fi
done
echo "$passed of $# functions succeeded"
[ "$passed" -eq $# ]
