#!/usr/bin/env bash
# Runs the whole instrument on the simulated hardware (called by ./dorn run).
#
#   sim/run.sh BUILD_DIR [--test | --bench] [scenario] [function ...]
#
# A fresh ZUL_ROOT (BUILD_DIR/run-root) and ZUL_IPC_PREFIX, then zul_sim, zul_adc,
# zul_mod and zul_ctrl, and the live status of the controller. Ctrl-C, or the end of
# any program, stops every process and removes every IPC object of the prefix.
# With --test it runs a sample test of every module of the scenario through zul_ui,
# prints the verdicts and the test log's path, and exits 0 when the log was written;
# function names after the scenario run those functions in order instead
# (sim/run_functions.sh).
# With --bench it measures instead: each daemon's CPU use idle and during a sample run,
# the interval between status records, and the module line's poll cycle (figures only).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${1:?build folder}"
shift
mode=run
scenario=healthy
scenario_given=0
functions=()  # after the scenario with --test: functions to run in order (sim/run_functions.sh)
while [ $# -gt 0 ]; do
  case "$1" in
    --test) mode=test ;;
    --bench) mode=bench ;;
    -*) echo "usage: ./dorn run [--test] [scenario|file.json] [function ...]"; exit 2 ;;
    *) if [ "$scenario_given" -eq 0 ]; then scenario="$1"; scenario_given=1; else functions+=("$1"); fi ;;
  esac
  shift
done
if [ ${#functions[@]} -gt 0 ] && [ "$mode" != test ]; then
  echo "function names (${functions[*]}) need --test: ./dorn run --test $scenario ${functions[*]}"
  exit 2
fi
case "$scenario" in
  */*|*.json) scenario_file="$scenario" ;;
  *) scenario_file="$here/scenarios/$scenario.json" ;;
esac
[ -r "$scenario_file" ] || { echo "no scenario $scenario_file (shipped: $(cd "$here/scenarios" && ls *.json | sed 's/\.json//' | tr '\n' ' '))"; exit 2; }
scenario_file="$(cd "$(dirname "$scenario_file")" && pwd)/$(basename "$scenario_file")"

bin_sim="$build_dir/sim/core/zul_sim"
bin_adc="$build_dir/control/adc/zul_adc"
bin_mod="$build_dir/control/modules/zul_mod"
bin_ctrl="$build_dir/control/zul_ctrl"
bin_ui="$build_dir/control/ui/zul_ui"
bin_clean="$build_dir/platform/zul_ipc_clean"
for b in "$bin_sim" "$bin_adc" "$bin_mod" "$bin_ctrl" "$bin_ui" "$bin_clean"; do
  [ -x "$b" ] || { echo "missing program $b (build first)"; exit 1; }
done

export ZUL_ROOT="${DORN_RUN_ROOT:-$build_dir/run-root}"
export ZUL_IPC_PREFIX="dorn$$_"
export ZUL_GPIO_SIM="$ZUL_ROOT/run/gpio.state"
rm -rf "$ZUL_ROOT"
mkdir -p "$ZUL_ROOT/log"
"$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1 || true

names=()
pids=()
watch_pid=""
stopping=0

start() {  # start NAME PROGRAM ARGS...: runs it with its output in the log folder
  local name="$1"
  shift
  # Its own session: a Ctrl-C at the terminal reaches only this script, which stops them in order.
  setsid "$@" >"$ZUL_ROOT/log/$name.log" 2>&1 </dev/null &
  names+=("$name")
  pids+=("$!")
}

stop_all() {
  [ "$stopping" -eq 1 ] && return
  stopping=1
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  local i
  # In reverse order of start: the programs before the simulated hardware they run against.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[$i]}" 2>/dev/null; done
  for _ in $(seq 1 30); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  "$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1
}

# Any program that ended: prints its name and exit status; 0 when all still run.
check_programs() {
  local i
  for i in "${!pids[@]}"; do
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      wait "${pids[$i]}" 2>/dev/null
      local rc=$?
      echo "${names[$i]} ended with exit status $rc (log: $ZUL_ROOT/log/${names[$i]}.log)"
      tail -n 5 "$ZUL_ROOT/log/${names[$i]}.log" | sed 's/^/  | /'
      return 1
    fi
  done
  return 0
}

trap 'echo; echo "stopping"; stop_all; exit 130' INT TERM
trap 'stop_all' EXIT

echo "scenario $scenario_file"
echo "ZUL_ROOT=$ZUL_ROOT ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX (logs in $ZUL_ROOT/log)"
start zul_sim "$bin_sim" "$scenario_file"
for _ in $(seq 1 100); do
  [ -e "$ZUL_ROOT/run/zul_sim/ready" ] && break
  check_programs || exit 1
  sleep 0.1
done
[ -e "$ZUL_ROOT/run/zul_sim/ready" ] || { echo "zul_sim did not get ready"; exit 1; }
start zul_adc "$bin_adc"
start zul_mod "$bin_mod"
start zul_ctrl "$bin_ctrl"
echo "consoles: $bin_sim console ttyS2 (or ttyS4), with the same ZUL_ROOT"

# The slots of the scenario's modules in the bays 0-8, as a test mask.
scenario_mask() {
  local mask=0 s
  for s in $(grep -o '"slot"[[:space:]]*:[[:space:]]*[0-9]*' "$scenario_file" | grep -o '[0-9]*$'); do
    [ "$s" -le 8 ] && mask=$((mask | (1 << s)))
  done
  echo "$mask"
}

# One compact line from a status record.
summary() {
  local l="$1" out=""
  local k
  [[ "$l" =~ cur_state=([0-9]+\([^\)]*\)) ]] && out+="state=${BASH_REMATCH[1]} "
  for k in substate state_err bag_fill vessel_psi test_complete error; do
    [[ "$l" =~ (^|[[:space:]])$k=([^[:space:]]*) ]] && out+="$k=${BASH_REMATCH[2]} "
  done
  echo "$out"
}

if [ ${#functions[@]} -gt 0 ]; then
  "$here/run_functions.sh" "$build_dir" "$scenario_file" "${functions[@]}"
  exit $?
fi

if [ "$mode" = run ]; then
  echo "Ctrl-C stops everything."
  coproc WATCH { exec "$bin_ui" watch 2>/dev/null; }
  watch_pid=$WATCH_PID
  watch_fd=${WATCH[0]}
  last=0
  while :; do
    check_programs || exit 1
    if IFS= read -r -t 0.5 line <&"$watch_fd"; then
      # Status records come many times a second; show one a second.
      now=$(printf '%(%s)T' -1)
      if [[ "$line" == cur_state=* ]] && [ "$now" != "$last" ]; then
        last=$now
        echo "ctrl: $(summary "$line")"
        echo "sim:  $(tail -n 1 "$ZUL_ROOT/log/zul_sim.log" | sed 's/^zul_sim: //')"
      fi
    elif ! kill -0 "$watch_pid" 2>/dev/null; then
      echo "zul_ui watch ended"
      exit 1
    fi
  done
fi


# CPU ticks (user + system) used so far by each daemon.
cpu_ticks() {
  local i out=""
  for i in "${!pids[@]}"; do
    local st
    st=$(cat "/proc/${pids[$i]}/stat" 2>/dev/null) || { out+="0 "; continue; }
    st=${st##*) }  # the fields after the program name
    read -r -a f <<<"$st"
    out+="$((f[11] + f[12])) "
  done
  echo "$out"
}
cpu_report() {  # cpu_report LABEL "TICKS_BEFORE" "TICKS_AFTER" SECONDS
  local -a a=($2) b=($3)
  local hz i
  hz=$(getconf CLK_TCK)
  for i in "${!names[@]}"; do
    awk -v n="${names[$i]}" -v l="$1" -v d=$((b[i] - a[i])) -v hz="$hz" -v s="$4" \
      'BEGIN { printf "  %-8s %-14s %6.2f %% of one core\n", n, l, (s > 0 ? 100.0 * d / hz / s : 0) }'
  done
}

# --test: wait for the modules, run a sample test, report the verdicts.
mask=$(scenario_mask)
want=$(for ((s = 0; s <= 8; s++)); do [ $(((mask >> s) & 1)) -eq 1 ] && echo "$s"; done)
timeout_s=${DORN_TEST_TIMEOUT_S:-180}
deadline=$((SECONDS + timeout_s))
saved="$ZUL_ROOT/var/opt/zor-udadezu-vezozuvi/saved"
phase=connect
idle_s=${DORN_BENCH_IDLE_S:-10}
stamps=()
sent_at=0
log_path=""
declare -A seen
state_line=""
coproc WATCH { exec "$bin_ui" watch 2>&1; }
watch_pid=$WATCH_PID
watch_fd=${WATCH[0]}
echo "waiting for the modules in slots $(echo $want | tr '\n' ' ')"
while [ $SECONDS -lt $deadline ] && [ "$phase" != done ] && [ "$phase" != failed ]; do
  check_programs || exit 1
  if ! IFS= read -r -t 1 line <&"$watch_fd"; then
    kill -0 "$watch_pid" 2>/dev/null || { echo "zul_ui watch ended"; exit 1; }
    continue
  fi
  if [[ "$line" =~ slot=([0-9]+)\ connected=1 ]]; then
    seen[${BASH_REMATCH[1]}]=1
    continue
  fi
  [[ "$line" == cur_state=* ]] || continue
  state_line="$line"
  case "$phase" in
    connect)
      all=1
      for w in $want; do [ -n "${seen[$w]:-}" ] || all=0; done
      seen=()
      if [ "$all" -eq 1 ] && [[ "$line" =~ ^cur_state=0 ]] && [ "$mode" = bench ]; then
        echo "modules connected; measuring ${idle_s} s idle"
        idle_until=$((SECONDS + idle_s))
        ticks_idle0=$(cpu_ticks)
        t_idle0=$EPOCHREALTIME
        phase=idle
      elif [ "$all" -eq 1 ] && [[ "$line" =~ ^cur_state=0 ]]; then
        echo "modules connected; starting a sample test (mask $mask)"
        "$bin_ui" send RUN_SAMPLES "mask=$mask" >/dev/null || { echo "zul_ui send failed"; phase=failed; }
        sent_at=$SECONDS
        [ "$phase" = failed ] || phase=sent
      fi
      ;;
    idle)
      stamps+=("$EPOCHREALTIME")
      if [ $SECONDS -ge $idle_until ]; then
        ticks_idle1=$(cpu_ticks)
        t_idle1=$EPOCHREALTIME
        echo "starting a sample test (mask $mask)"
        "$bin_ui" send RUN_SAMPLES "mask=$mask" >/dev/null || { echo "zul_ui send failed"; phase=failed; }
        sent_at=$SECONDS
        [ "$phase" = failed ] || phase=sent
      fi
      ;;
    sent)
      if [[ "$line" =~ ^cur_state=4 ]]; then
        phase=running
        echo "sample test running"
      elif [ $((SECONDS - sent_at)) -gt 15 ]; then
        echo "the sample test did not start: $(summary "$line")"
        phase=failed
      fi
      ;;
    running)
      if [[ "$line" =~ test_complete=1 ]]; then
        [[ "$line" =~ log_path=\"([^\"]*)\" ]] && log_path="${BASH_REMATCH[1]}"
        phase=done
      elif [[ "$line" =~ ^cur_state=0 ]]; then
        if [[ "$line" =~ state_err=0 ]]; then
          phase=done
        else
          echo "the sample test failed: $(summary "$line")"
          phase=failed
        fi
      fi
      ;;
  esac
done
[ "$phase" = done ] || { [ "$phase" = failed ] || echo "no completed sample test within ${timeout_s} s"; exit 1; }
if [ "$mode" = bench ]; then
  ticks_run1=$(cpu_ticks)
  t_run1=$EPOCHREALTIME
  secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
  echo
  echo "CPU use (scenario $(basename "$scenario_file" .json)):"
  cpu_report idle "$ticks_idle0" "$ticks_idle1" "$(secs "$t_idle0" "$t_idle1")"
  cpu_report "sample run" "$ticks_idle1" "$ticks_run1" "$(secs "$t_idle1" "$t_run1")"
  echo "Interval between status records while idle (${#stamps[@]} records, read through zul_ui watch's 10 ms polling):"
  printf '%s\n' "${stamps[@]}" | awk 'NR > 1 { print ($1 - prev) * 1000 } { prev = $1 }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "  none"; exit }
         m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.99 + 0.999)]; if (p == "") p = v[NR];
         printf "  median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n", m, p, v[NR] }'
  echo "Poll cycle of the module line (zul_mod_bench):"
  if [ -x "$build_dir/control/modules/zul_mod_bench" ]; then
    "$build_dir/control/modules/zul_mod_bench" 2>&1 | sed 's/^/  /'
  else
    echo "  zul_mod_bench not built"
  fi
  exit 0
fi

# The log the run wrote: the one the status record names, else the newest in the saved folder.
file="$log_path"
[ -n "$file" ] && [ ! -e "$file" ] && [ -e "$ZUL_ROOT$file" ] && file="$ZUL_ROOT$file"
if [ -z "$file" ] || [ ! -e "$file" ]; then
  for _ in $(seq 1 30); do
    file=$(ls -t "$saved" 2>/dev/null | head -n 1)
    [ -n "$file" ] && { file="$saved/$file"; break; }
    sleep 0.1
  done
fi
if [ -z "$file" ] || [ ! -s "$file" ]; then
  echo "sample test ended but no test log was written"
  exit 1
fi
echo "sample test complete; verdicts:"
# Each result entry of the log carries these keys in this order.
grep -o -E '"(Module Channel|Module Type|Sensor Reading|Test Result)": ("[^"]*"|[^,]*)' "$file" |
  sed -E 's/^"[^"]*": //; s/"//g' | paste - - - - |
  while IFS=$'\t' read -r ch ty rd res; do
    printf '  slot %s %-4s reading %-12.6g %s\n' "$ch" "$ty" "$rd" "$res"
  done
echo "test log: $file"
exit 0
