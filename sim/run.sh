#!/usr/bin/env bash
# Runs the whole instrument on the simulated hardware (called by ./dorn run and ./dorn bench).
#
#   sim/run.sh BUILD_DIR [--test | --bench] [scenario] [function ...]
#   sim/run.sh --check [--test] [scenario] [function ...]   only checks the arguments (before a build)
#   sim/run.sh --help
#
# Each run gets a fresh ZUL_ROOT under BUILD_DIR/runs/ (the last few are kept, with their
# program logs and saved test logs; BUILD_DIR/run-root points at the newest) and its own
# ZUL_IPC_PREFIX, then zul_sim, zul_adc, zul_mod and zul_ctrl. Ctrl-C, or the end of any
# program, stops every process and removes every IPC object of the prefix.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/pids.sh
. "$here/lib/pids.sh"

usage() {
  cat <<EOF
usage: ./dorn run [scenario | file.json]          the instrument on simulated hardware, until Ctrl-C
       ./dorn run --test [scenario | file.json]   one sample test of the scenario's modules, then stop
       ./dorn run --test scenario FUNCTION...     functions in order, as the touch screen would run them
       ./dorn bench                               benchmark figures (CPU use, status interval, poll cycle)

Scenarios (sim/scenarios/): $(shipped_scenarios)
  the default is healthy; a path to a JSON scenario file works too.
--test prints each module's reading (with its unit) and verdict and the test log's path;
  it exits 0 when every verdict passes, 1 when any fails, 2 when the test could not run.
FUNCTION: evac-hose evac-bag pump-back sample leak-check dry zero-sf6 vessel-test (the last
  started on the service console); each result is printed; exit 0 when every one succeeded.
Every run keeps its folder (program logs, saved test logs) under build/runs/; the last
\$DORN_RUN_KEEP (default 5) are kept and build/run-root points at the newest (DORN_RUNS_DIR=DIR
keeps them in DIR instead, DIR/latest the newest). DORN_RUN_ROOT=DIR
uses DIR instead (its saved test logs are carried over). DORN_TEST_TIMEOUT_S (default 180)
bounds --test.
With a display (DISPLAY or WAYLAND_DISPLAY), ./dorn run also starts the touch interface zul_gui
(DORN_GUI=0: not); it then reads the status records and this screen shows the gas path.
EOF
}

# shellcheck source=lib/scenarios.sh
. "$here/lib/scenarios.sh"
shipped_scenarios() { (cd "$here/scenarios" && ls *.json 2>/dev/null | sed 's/\.json$//' | tr '\n' ' '); }

# ---- arguments ------------------------------------------------------------------------

check_only=0
build_dir=""
case "${1:-}" in
  -h | --help | help) usage; exit 0 ;;
  --check) check_only=1; shift ;;
  "") usage >&2; exit 2 ;;
  *) build_dir="$1"; shift ;;
esac
mode=run
scenario=healthy
scenario_given=0
functions=()  # after the scenario with --test: functions to run in order (sim/run_functions.sh)
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --test) mode=test ;;
    --bench) mode=bench ;;
    -*) echo "./dorn run: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) if [ "$scenario_given" -eq 0 ]; then scenario="$1"; scenario_given=1; else functions+=("$1"); fi ;;
  esac
  shift
done
if [ ${#functions[@]} -gt 0 ] && [ "$mode" != test ]; then
  echo "./dorn run: function names (${functions[*]}) need --test: ./dorn run --test $scenario ${functions[*]}" >&2
  exit 2
fi
[ ${#functions[@]} -eq 0 ] || "$here/run_functions.sh" --check "${functions[@]}" || exit 2
case "$scenario" in
  */* | *.json) scenario_file="$scenario" ;;
  *) scenario_file="$(shipped_scenario_file "$scenario")" ;;
esac
if [ ! -r "$scenario_file" ]; then
  echo "./dorn run: no scenario '$scenario' (shipped: $(shipped_scenarios); or give a file.json)" >&2
  exit 2
fi
scenario_file="$(cd "$(dirname "$scenario_file")" && pwd)/$(basename "$scenario_file")"
[ "$check_only" -eq 1 ] && exit 0

build_dir="$(cd "$build_dir" && pwd)" || exit 2
bin_sim="$build_dir/sim/core/zul_sim"
bin_adc="$build_dir/control/adc/zul_adc"
bin_mod="$build_dir/control/modules/zul_mod"
bin_ctrl="$build_dir/control/zul_ctrl"
bin_ui="$build_dir/control/ui/zul_ui"
bin_gpio="$build_dir/control/tools/zul_gpio_sim"
bin_clean="$build_dir/platform/zul_ipc_clean"
bin_gui="$build_dir/gui/app/zul_gui"
bin_floor="$build_dir/sim/bench/zul_wake_floor"
console_read_ms=50  # the time-out of each of zul_ctrl's console reads
for b in "$bin_sim" "$bin_adc" "$bin_mod" "$bin_ctrl" "$bin_ui" "$bin_clean"; do
  [ -x "$b" ] || { echo "missing program $b (build first: ./dorn build)"; exit 2; }
done

# ---- the programs -----------------------------------------------------------------------

names=()
pids=()
# Part of this run's IPC prefix: the pid alone repeats (it is 1 in every private PID
# namespace), and queues and areas are one name space for the whole machine.
ipc_tag="$$r${SRANDOM:-$RANDOM}"
watch_pid=""
watch_fd=""
saved_rel="/var/opt/zor-udadezu-vezozuvi/saved"

# A fresh root for this run; the last few runs stay for their logs.
new_run_root() {
  local runs="${DORN_RUNS_DIR:-$build_dir/runs}" keep="${DORN_RUN_KEEP:-5}" link="$build_dir/run-root"
  [ -n "${DORN_RUNS_DIR:-}" ] && link="$runs/latest"
  mkdir -p "$runs"
  # The single root of earlier versions holds logs too: it joins the kept runs.
  if [ -d "$link" ] && [ ! -L "$link" ]; then mv "$link" "$runs/earlier-$(date +%Y%m%d-%H%M%S)"; fi
  local root
  root="$runs/$(date +%Y%m%d-%H%M%S)-$$"
  mkdir -p "$root"
  ln -sfn "$root" "$link"
  # Oldest first; the newest $keep stay.
  local old
  old=$(ls -1dtr "$runs"/*/ 2>/dev/null | head -n -"$keep")
  [ -n "$old" ] && echo "$old" | while IFS= read -r d; do rm -rf -- "$d"; done
  echo "$root"
}

# Sets ZUL_ROOT, ZUL_IPC_PREFIX and ZUL_GPIO_SIM for one start of the instrument.
use_root() {  # use_root ROOT PREFIX
  export ZUL_ROOT="$1"
  export ZUL_IPC_PREFIX="$2"
  export ZUL_GPIO_SIM="$ZUL_ROOT/run/gpio.state"
  mkdir -p "$ZUL_ROOT/log" "$ZUL_ROOT/usr/bin" "$ZUL_ROOT/bin"
  # The board's back-light utility, where the touch interface looks for it under the root.
  install -m 0755 "$here/board/viz_adav" "$ZUL_ROOT/usr/bin/viz_adav"
  # systemctl, where the controller's LINUX_TERM= looks for it: it records, it starts nothing.
  install -m 0755 "$here/board/systemctl" "$ZUL_ROOT/bin/systemctl"
  "$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1 || true
}

start() {  # start NAME PROGRAM ARGS...: runs it with its output in the log folder
  local name="$1"
  shift
  # Its own session: a Ctrl-C at the terminal reaches only this script, which stops them in order.
  setsid "$@" >"$ZUL_ROOT/log/$name.log" 2>&1 </dev/null &
  names+=("$name")
  pids+=("$!")
}

# Ends the reader of the status records, and closes its descriptor.
stop_watch() {
  if [ -n "$watch_pid" ]; then
    child_kill TERM "$watch_pid"
    wait "$watch_pid" 2>/dev/null
    watch_pid=""
  fi
  [ -n "$watch_fd" ] && exec {watch_fd}<&- && watch_fd=""
  return 0
}

stop_all() {
  stop_watch
  local i p
  # In reverse order of start: the programs before the simulated hardware they run against.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do child_kill TERM "${pids[$i]}"; done
  for _ in $(seq 1 30); do
    local alive=0
    for p in "${pids[@]}"; do child_alive "$p" && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do child_kill KILL "$p"; wait "$p" 2>/dev/null; done
  names=()
  pids=()
  [ -n "${ZUL_IPC_PREFIX:-}" ] && "$bin_clean" "$ZUL_IPC_PREFIX" >/dev/null 2>&1
}

# Any program that ended: prints its name and exit status; 0 when all still run.
check_programs() {
  local i
  for i in "${!pids[@]}"; do
    if ! child_alive "${pids[$i]}"; then
      wait "${pids[$i]}" 2>/dev/null
      local rc=$?
      echo "${names[$i]} ended with exit status $rc (log: $ZUL_ROOT/log/${names[$i]}.log)"
      tail -n 5 "$ZUL_ROOT/log/${names[$i]}.log" | sed 's/^/  | /'
      return 1
    fi
  done
  return 0
}

# Starts the simulator on a scenario, then the three daemons, then a reader of the status
# records on watch_fd. 0, or 1 when something did not start (said).
start_instrument() {  # start_instrument SCENARIO_FILE
  start zul_sim "$bin_sim" "$1"
  for _ in $(seq 1 100); do
    [ -e "$ZUL_ROOT/run/zul_sim/ready" ] && break
    check_programs || return 1
    sleep 0.1
  done
  [ -e "$ZUL_ROOT/run/zul_sim/ready" ] || { echo "zul_sim did not get ready (log: $ZUL_ROOT/log/zul_sim.log)"; return 1; }
  start zul_adc "$bin_adc"
  start zul_mod "$bin_mod"
  start zul_ctrl "$bin_ctrl"
  # The controller makes the status queue: wait for it before watching (zul_ui watch only
  # opens a queue that is there). Without the mqueue file system to look in, a moment.
  if [ -d /dev/mqueue ]; then
    local ok=1
    for _ in $(seq 1 100); do
      [ -e "/dev/mqueue/${ZUL_IPC_PREFIX}zul_ui_data" ] && { ok=0; break; }
      check_programs || return 1
      sleep 0.1
    done
    [ "$ok" -eq 0 ] || { echo "zul_ctrl made no status queue (log: $ZUL_ROOT/log/zul_ctrl.log)"; return 1; }
  else
    sleep 2
  fi
  exec {watch_fd}< <(exec "$bin_ui" watch 2>/dev/null)
  watch_pid=$!
  return 0
}

# One line of the status records: 0 with the line in $line, 1 after a second without one,
# 2 when the reader has ended.
next_record_line() {
  if IFS= read -r -t 1 line <&"$watch_fd"; then return 0; fi
  child_alive "$watch_pid" || return 2
  return 1
}

# The slots of a scenario's modules in the bays 0-8, as a test mask.
scenario_mask() {
  local mask=0 s
  for s in $(grep -o '"slot"[[:space:]]*:[[:space:]]*[0-9]*' "$1" | grep -o '[0-9]*$'); do
    [ "$s" -le 8 ] && mask=$((mask | (1 << s)))
  done
  echo "$mask"
}
mask_slots() { local s; for ((s = 0; s <= 8; s++)); do [ $((($1 >> s) & 1)) -eq 1 ] && printf '%s ' "$s"; done; }

# Waits until every slot of the mask is connected and the controller idles; 0, or 1 after
# timeout seconds (said).
wait_connected() {  # wait_connected MASK TIMEOUT_S
  local want="$1" until_s=$((SECONDS + $2)) seen=0 rc
  while [ $SECONDS -lt $until_s ]; do
    check_programs || return 1
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && { echo "zul_ui watch ended"; return 1; }
    [ $rc -eq 1 ] && continue
    if [[ "$line" =~ slot=([0-9]+)\ connected=1 ]]; then
      seen=$((seen | (1 << BASH_REMATCH[1])))
    elif [[ "$line" == cur_state=* ]]; then
      [ $((seen & want)) -eq "$want" ] && [[ "$line" =~ ^cur_state=0 ]] && return 0
      seen=0
    fi
  done
  echo "the modules in slots $(mask_slots "$want")did not all connect within $2 s"
  return 1
}

# The value of key=value in a status line ("" when absent).
field() {  # field LINE KEY
  [[ "$1" =~ (^|[[:space:]])$2=([^[:space:]]*) ]] && echo "${BASH_REMATCH[2]}"
}
# A code in a status line with its text: "44 (Bag full)", or "0".
code_field() {  # code_field LINE KEY
  if [[ "$1" =~ (^|[[:space:]])$2=([0-9-]+)(\ \(([^\)]*)\))? ]]; then
    if [ -n "${BASH_REMATCH[4]}" ]; then echo "${BASH_REMATCH[2]} (${BASH_REMATCH[4]})"; else echo "${BASH_REMATCH[2]}"; fi
  fi
}
state_of() { [[ "$1" =~ cur_state=[0-9]+\(([^\)]*)\) ]] && echo "${BASH_REMATCH[1]}"; }
prev_of() { [[ "$1" =~ prev_state=[0-9]+\(([^\)]*)\) ]] && echo "${BASH_REMATCH[1]}"; }

# The controller's part of the screen, from one status line.
ctrl_text() {
  local l="$1" out fill err
  out="$(state_of "$l")"
  local sub
  sub="$(field "$l" substate)"
  [ -n "$sub" ] && out+=" ($sub)"
  err="$(code_field "$l" state_err)"
  out+="  last $(prev_of "$l") result $err"
  out+="  vessel $(awk -v p="$(field "$l" vessel_psi)" 'BEGIN { printf "%.1f", p }') psig"
  if [ "$(field "$l" bag_fill_unknown)" = 1 ]; then
    fill="unknown"
  else
    fill="$(awk -v f="$(field "$l" bag_fill)" 'BEGIN { printf "%.0f %%", 100 * f }')"
  fi
  out+="  bag fill $fill"
  [ "$(field "$l" test_complete)" = 1 ] && out+="  test log ready"
  if [[ "$l" =~ error=([^[:space:]]+)\ code=([0-9-]+)\ \(([^\)]*)\) ]]; then
    out+="  newest error ${BASH_REMATCH[2]} (${BASH_REMATCH[3]}) at ${BASH_REMATCH[1]}"
  fi
  echo "$out"
}

# The gas path's part, from the simulator's status line.
gas_text() {
  local s="$1" open="" n pump
  [[ "$s" =~ PP=([01]) ]] || return 0
  pump=$([ "${BASH_REMATCH[1]}" = 1 ] && echo on || echo off)
  for n in INLET BAG ATM BYP CV PUMP; do [[ "$s" =~ (^|[[:space:]])$n=1 ]] && open+="$n "; done
  [ -z "$open" ] && open="none "
  local bays=""
  [[ "$s" =~ bays\[([^]]*)\] ]] && bays="${BASH_REMATCH[1]}"
  if [[ "$s" =~ vessel\ ([-0-9.]+)\ hose\ ([-0-9.]+)\ bag\ ([-0-9.]+)\ psig\ ([-0-9.]+)\ l ]]; then
    printf 'pump %s  open: %s bays %s  vessel %.1f psig  hose %.1f psig  bag %.2f psig, %.2f L\n' \
      "$pump" "$open" "$bays" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}"
  fi
}

stamp() { printf '%(%H:%M:%S)T' -1; }

print_attach() {
  local mask="$1" gui_started="${2:-0}"
  echo "Attach from another terminal (the same settings):"
  # The status queue hands each record to one reader: a watch beside zul_gui would take its records and errors.
  if [ "$gui_started" = 1 ]; then
    echo "  status:   (no zul_ui watch: zul_gui reads the status records, a second reader would take them from the touch screen)"
  else
    echo "  status:   ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX $bin_ui watch"
  fi
  echo "  command:  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX $bin_ui send RUN_SAMPLES mask=$mask   ($bin_ui --help lists all)"
  echo "  console:  ZUL_ROOT=$ZUL_ROOT $bin_sim console ttyS2   (or ttyS4)"
  echo "  GPIO:     ZUL_GPIO_SIM=$ZUL_GPIO_SIM $bin_gpio show"
  echo "  update:   ZUL_ROOT=$ZUL_ROOT $here/update/demo.sh $build_dir [success|failure]   (the update display follows a played update)"
}

# The touch interface on the display, when there is one (DORN_GUI=0: never). It takes the
# status records (a queue hands each record to one reader), so the screen's own reader stops.
# 0 when it was started.
start_gui() {
  if [ "${DORN_GUI:-1}" = 0 ]; then
    echo "zul_gui not started (DORN_GUI=0); zul_ui stands in for the touch screen"
    return 1
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (DISPLAY and WAYLAND_DISPLAY unset): zul_gui not started; zul_ui stands in for the touch screen"
    return 1
  fi
  [ -x "$bin_gui" ] || { echo "zul_gui is not built ($bin_gui)"; return 1; }
  stop_watch
  # Upright, no boot notice over the screen, logging at level 3.
  start zul_gui "$bin_gui" --UNFLIP -b 0 -l 3 -s 0
  echo "zul_gui runs on the display (log: $ZUL_ROOT/log/zul_gui.log); it reads the status records, so"
  echo "this screen shows the gas path and the touch interface's module lines"
  return 0
}

# The screen while zul_gui reads the status records: the gas path and zul_gui's module line.
gui_screen() {
  local last_gas="" gas="" mods="" last_mods=""
  while :; do
    check_programs || exit 1
    gas="$(gas_text "$(tail -n 1 "$ZUL_ROOT/log/zul_sim.log" 2>/dev/null)")"
    if [ -n "$gas" ] && [ "$gas" != "$last_gas" ]; then
      echo "$(stamp) gas   $gas"
      last_gas="$gas"
    fi
    mods="$(grep '^modules connected' "$ZUL_ROOT/log/zul_gui.log" 2>/dev/null | tail -n 1)"
    if [ -n "$mods" ] && [ "$mods" != "$last_mods" ]; then
      echo "$(stamp) gui   $mods"
      last_mods="$mods"
    fi
    sleep 1
  done
}

say_logs() {
  local saved="$ZUL_ROOT$saved_rel" n=0
  [ -d "$saved" ] && n=$(find "$saved" -maxdepth 1 -type f | wc -l)
  echo "Program logs: $ZUL_ROOT/log; saved test logs ($n): $saved"
}

on_signal() {
  echo
  echo "stopping"
  stop_all
  [ "$mode" = bench ] || say_logs
  exit 130
}
trap on_signal INT TERM
trap 'stop_all' EXIT

# ---- ./dorn run ---------------------------------------------------------------------------

run_screen() {
  local mask root
  mask=$(scenario_mask "$scenario_file")
  if [ -n "${DORN_RUN_ROOT:-}" ]; then
    root="$DORN_RUN_ROOT"
    # The saved test logs of earlier runs in that root stay.
    local keep=""
    if [ -d "$root$saved_rel" ]; then keep="$(mktemp -d)"; mv "$root$saved_rel" "$keep/saved"; fi
    rm -rf "$root"
    if [ -n "$keep" ]; then mkdir -p "$(dirname "$root$saved_rel")"; mv "$keep/saved" "$root$saved_rel"; rmdir "$keep"; fi
  else
    root="$(new_run_root)"
  fi
  use_root "$root" "dorn${ipc_tag}_"
  local desc
  desc=$(grep -o '"description"[[:space:]]*:[[:space:]]*"[^"]*"' "$scenario_file" | sed 's/^[^:]*:[[:space:]]*"//; s/"$//')
  echo "Scenario $(basename "$scenario_file" .json): ${desc:-$scenario_file}"
  echo "ZUL_ROOT=$ZUL_ROOT  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX"
  say_logs
  start_instrument "$scenario_file" || exit 1
  if start_gui; then
    print_attach "$mask" 1
    gui_screen
    return
  fi
  print_attach "$mask" 0
  cat <<'EOF'
Legend:
  ctrl  the running function (substate), the last function and its result code (with its text),
        vessel pressure, bag fill as a share of its capacity, the controller's newest error record
  gas   the simulated gas path: pump, open valves, bays 0-8 (O both module valves open, h one, . shut),
        pressures in psig and the gas in the bag in litres
  mods  the connected modules by slot: type and serial number (slot 9: the vessel-pressure module)
A line is printed when what it shows changes (at most once a second). Ctrl-C stops everything.
EOF
  local last_ctrl="" last_gas="" last_mods="" mods="" vessel_sn="" ctrl="" gas="" rc
  local ctrl_at=0 gas_at=0 state="" last_state=""
  while :; do
    check_programs || exit 1
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && { echo "zul_ui watch ended"; exit 1; }
    [ $rc -eq 0 ] || continue
    if [[ "$line" =~ ^[[:space:]]+slot=([0-9]+)\ connected=1\ type=([^[:space:]]+)\ sn=([^[:space:]]*) ]]; then
      mods+="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}, "
      continue
    fi
    [[ "$line" == cur_state=* ]] || continue
    # The module rows of the previous record are complete.
    [ -n "$vessel_sn" ] && mods+="9 vessel $vessel_sn, "
    mods="${mods%, }"
    if [ -n "$ctrl" ] && [ "$mods" != "$last_mods" ]; then
      echo "$(stamp) mods  ${mods:-none}"
      last_mods="$mods"
    fi
    mods=""
    vessel_sn="$(field "$line" vessel_sn)"
    local now=$SECONDS
    ctrl="$(ctrl_text "$line")"
    state="$(state_of "$line") $(field "$line" substate)"
    if [ "$ctrl" != "$last_ctrl" ] && { [ "$state" != "$last_state" ] || [ $now -ne $ctrl_at ]; }; then
      echo "$(stamp) ctrl  $ctrl"
      last_ctrl="$ctrl"
      last_state="$state"
      ctrl_at=$now
    fi
    gas="$(gas_text "$(tail -n 1 "$ZUL_ROOT/log/zul_sim.log" 2>/dev/null)")"
    if [ -n "$gas" ] && [ "$gas" != "$last_gas" ] && [ $now -ne $gas_at ]; then
      echo "$(stamp) gas   $gas"
      last_gas="$gas"
      gas_at=$now
    fi
  done
}

# ---- ./dorn run --test ----------------------------------------------------------------------

# The unit of a module type's reading in the test log.
reading_unit() {
  case "$1" in
    H2O) echo "°C frost/dew point" ;;
    SF6) echo "% SF6" ;;
    SO2) echo "ppmv SO2" ;;
    O2) echo "% O2" ;;
    PSI) echo "psia" ;;
    *) echo "" ;;
  esac
}

run_test() {
  local mask timeout_s
  mask=$(scenario_mask "$scenario_file")
  timeout_s=${DORN_TEST_TIMEOUT_S:-180}
  if [ "$mask" -eq 0 ]; then echo "scenario $scenario_file has no module in the bays 0-8"; exit 2; fi
  if [ -n "${DORN_RUN_ROOT:-}" ]; then use_root "$DORN_RUN_ROOT" "dorn${ipc_tag}_"; else use_root "$(new_run_root)" "dorn${ipc_tag}_"; fi
  echo "Sample test of slots $(mask_slots "$mask")(mask $mask), scenario $(basename "$scenario_file" .json)"
  echo "ZUL_ROOT=$ZUL_ROOT  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX"
  start_instrument "$scenario_file" || exit 2
  wait_connected "$mask" 60 || exit 2
  echo "$(stamp) modules connected; starting the test"
  local out
  if ! out=$(ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX "$bin_ui" send RUN_SAMPLES "mask=$mask" 2>&1); then
    echo "zul_ui send failed: $out"
    exit 2
  fi
  local deadline=$((SECONDS + timeout_s)) sent_at=$SECONDS phase=sent log_path="" last_sub="" rc
  while [ $SECONDS -lt $deadline ]; do
    check_programs || exit 2
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && { echo "zul_ui watch ended"; exit 2; }
    [ $rc -eq 0 ] || continue
    [[ "$line" == cur_state=* ]] || continue
    if [ "$phase" = sent ]; then
      if [[ "$line" =~ ^cur_state=4 ]]; then
        phase=running
      elif [ "$(prev_of "$line")" = "RUN SAMPLES" ] && [ "$(field "$line" state_err)" != 0 ]; then
        echo "the sample test was refused: $(code_field "$line" state_err)"
        exit 2
      elif [ $((SECONDS - sent_at)) -gt 15 ]; then
        echo "the sample test did not start within 15 s: $(ctrl_text "$line")"
        exit 2
      fi
    fi
    if [ "$phase" = running ]; then
      local sub
      sub="$(field "$line" substate)"
      if [ -n "$sub" ] && [ "$sub" != "$last_sub" ] && [[ "$line" =~ ^cur_state=4 ]]; then
        echo "$(stamp) $sub"
        last_sub="$sub"
      fi
      if [[ "$line" =~ test_complete=1 ]]; then
        [[ "$line" =~ log_path=\"([^\"]*)\" ]] && log_path="${BASH_REMATCH[1]}"
        phase=done
        break
      elif [[ "$line" =~ ^cur_state=0 ]]; then
        if [ "$(field "$line" state_err)" = 0 ]; then phase=done; break; fi
        echo "the sample test ended with result $(code_field "$line" state_err)"
        phase=failed
        break
      fi
    fi
  done
  if [ "$phase" = sent ] || [ "$phase" = running ]; then
    echo "no completed sample test within ${timeout_s} s (DORN_TEST_TIMEOUT_S)"
    exit 2
  fi
  # The log the run wrote: the one the status record names, else the newest saved one (a
  # failed run still logs a lost module's entry).
  local saved="$ZUL_ROOT$saved_rel" file="$log_path"
  [ -n "$file" ] && [ ! -e "$file" ] && [ -e "$ZUL_ROOT$file" ] && file="$ZUL_ROOT$file"
  if [ -z "$file" ] || [ ! -e "$file" ]; then
    for _ in $(seq 1 20); do
      file=$(ls -t "$saved" 2>/dev/null | head -n 1)
      [ -n "$file" ] && { file="$saved/$file"; break; }
      sleep 0.1
    done
  fi
  if [ -z "$file" ] || [ ! -s "$file" ]; then
    echo "the sample test ended but no test log was written"
    exit 2
  fi
  echo "Verdicts:"
  local total=0 passed=0 ch ty rd res
  # Each result entry of the log carries these keys in this order.
  while IFS=$'\t' read -r ch ty rd res; do
    total=$((total + 1))
    [ "$res" = "Sample Passed" ] && passed=$((passed + 1))
    local rdf="$rd"
    [[ "$rd" =~ ^-?[0-9.]+([eE][-+]?[0-9]+)?$ ]] && printf -v rdf '%.4g' "$rd"
    printf '  slot %s  %-4s reading %10s %-20s %s\n' "$ch" "$ty" "$rdf" "$(reading_unit "$ty")" "$res"
  done < <(grep -o -E '"(Module Channel|Module Type|Sensor Reading|Test Result)": ("[^"]*"|[^,]*)' "$file" |
    sed -E 's/^"[^"]*": //; s/"//g' | paste - - - -)
  echo "Test log: $file"
  if [ "$total" -gt 0 ] && [ "$passed" -eq "$total" ] && [ "$phase" = done ]; then
    echo "Result: all $total passed"
    exit 0
  fi
  echo "Result: $((total - passed)) of $total did not pass"
  exit 1
}

# ---- ./dorn bench -------------------------------------------------------------------------

# CPU time used so far by each program, in ns: the scheduler's run time of all its threads
# (finer than the 10 ms ticks of /proc/PID/stat, which an idle daemon barely moves).
cpu_ticks() {
  local i out="" t sum
  for i in "${!pids[@]}"; do
    sum=0
    for t in /proc/"${pids[$i]}"/task/*/schedstat; do
      [ -r "$t" ] || continue
      read -r ns _ <"$t" 2>/dev/null && sum=$((sum + ns))
    done
    out+="$sum "
  done
  echo "$out"
}
# Percent of one core of each program between two lists of run times over seconds.
cpu_percent() {  # cpu_percent "NS_BEFORE" "NS_AFTER" SECONDS
  local -a a=($1) b=($2)
  local i out=""
  for i in "${!names[@]}"; do
    out+="$(awk -v d=$((b[i] - a[i])) -v s="$3" 'BEGIN { printf "%.3f", (s > 0 ? 100.0 * d / 1e9 / s : 0) }') "
  done
  echo "$out"
}
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Reads status records for a while; stamps their arrival (seconds, fractions) into stamps[].
read_records_for() {  # read_records_for SECONDS
  local until_s=$((SECONDS + $1)) rc
  stamps=()
  while [ $SECONDS -lt $until_s ]; do
    check_programs || return 1
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && return 1
    [ $rc -eq 0 ] && [[ "$line" == cur_state=* ]] && stamps+=("$EPOCHREALTIME")
  done
  return 0
}

# Idle CPU of each program on one layout, each the median of three windows of idle_s seconds:
# idle_cpu (zul_sim zul_adc zul_mod zul_ctrl zul_wake_floor). zul_wake_floor runs beside them and
# only waits at zul_ctrl's idle pace, so its figure is what this machine charges for the wake-ups.
bench_idle() {  # bench_idle LAYOUT_FILE
  local mask
  mask=$(scenario_mask "$1")
  use_root "$build_dir/bench-root" "dornb${ipc_tag}_"
  rm -rf "$ZUL_ROOT"
  mkdir -p "$ZUL_ROOT/log"
  start_instrument "$1" >/dev/null || return 1
  wait_connected "$mask" 60 >/dev/null || { stop_all; return 1; }
  start zul_wake_floor "$bin_floor" "$console_read_ms"
  read_records_for 2 || { stop_all; return 1; }  # start-up work settles
  local t0 t1 k0 k1 w
  local -a windows=()
  for w in 1 2 3; do
    k0=$(cpu_ticks)
    t0=$EPOCHREALTIME
    read_records_for "$idle_s" || { stop_all; return 1; }
    k1=$(cpu_ticks)
    t1=$EPOCHREALTIME
    windows+=("$(cpu_percent "$k0" "$k1" "$(secs "$t0" "$t1")")")
  done
  idle_cpu=$(printf '%s\n' "${windows[@]}" | awk '{ for (i = 1; i <= NF; i++) v[NR, i] = $i; if (NF > n) n = NF }
    END { for (i = 1; i <= n; i++) { a = v[1, i]; b = v[2, i]; c = v[3, i]
            m = (a <= b) ? ((b <= c) ? b : ((a <= c) ? c : a)) : ((a <= c) ? a : ((b <= c) ? c : b))
            printf "%s ", m } }')
  return 0
}

# A figure with its goal: printed in its section and again in the closing list.
figure() {  # figure "name: value (goal: ...)"
  printf '   %s\n' "$1"
  figures+=("$1")
}
# Runs a benchmark program, its lines indented; those that carry a goal become figures.
# Its standard error (start-up chatter of the programs it drives) is shown only when it fails.
bench_program() {  # bench_program PROGRAM ARGS...
  local out l err outf rc=0
  err=$(mktemp)
  outf=$(mktemp)
  "$@" >"$outf" 2>"$err" || rc=$?
  out=$(grep -v -E '^(Module [0-9]+ (disconnected|is connected)|Connecting module [0-9]+|QDEBUG)' "$outf")
  [ "$rc" -eq 0 ] || { sed 's/^/   /' "$err"; echo "   $(basename "$1") failed (exit $rc)"; }
  rm -f "$err" "$outf"
  while IFS= read -r l; do
    [ -n "$l" ] || continue
    if [[ "$l" == *"(goal:"* ]]; then figure "$l"; else printf '   %s\n' "$l"; fi
  done <<<"$out"
}

# Median, 99th percentile and largest interval between the stamps (ms), as "M P X".
stamp_intervals() {
  printf '%s\n' "$@" | awk 'NR > 1 { print ($1 - prev) * 1000 } { prev = $1 }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "- - -"; exit }
         m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.99 + 0.999)]; if (p == "") p = v[NR];
         printf "%.1f %.1f %.1f\n", m, p, v[NR] }'
}

# One sample run of the healthy scenario, with (1) or without (0) 1 MB of random bytes sent
# to each service console meanwhile; its figures in flood_figures: the status-record interval
# (median, p99, max ms), zul_ctrl's largest resident memory (kB), its log's growth (bytes),
# the run's time (s) and result code, and the flood bytes still unsent when the run ended.
bench_flood_run() {  # bench_flood_run FLOOD
  local flood="$1" mask i ctrl_i="" rss=0 k r log0 log1 t0 t1 rc started=0 done_run=0
  mask=$(scenario_mask "$here/scenarios/healthy.json")
  use_root "$build_dir/bench-root" "dornb${ipc_tag}_"
  rm -rf "$ZUL_ROOT"
  mkdir -p "$ZUL_ROOT/log" "$ZUL_ROOT/run"
  start_instrument "$here/scenarios/healthy.json" >/dev/null || return 1
  wait_connected "$mask" 60 >/dev/null || { stop_all; return 1; }
  for i in "${!names[@]}"; do [ "${names[$i]}" = zul_ctrl ] && ctrl_i=$i; done
  [ -n "$ctrl_i" ] || { stop_all; return 1; }
  local ctrl_status="/proc/${pids[$ctrl_i]}/status" ctrl_log="$ZUL_ROOT/log/zul_ctrl.log"
  log0=$(stat -c %s "$ctrl_log")
  local -a flooders=() sizes=()
  if [ "$flood" -eq 1 ]; then
    head -c 1048576 /dev/urandom >"$ZUL_ROOT/run/flood.bin"
    local port
    for port in ttyS2 ttyS4; do
      "$bin_sim" console "$port" <"$ZUL_ROOT/run/flood.bin" >/dev/null 2>&1 &
      flooders+=("$!")
    done
  fi
  t0=$EPOCHREALTIME
  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX "$bin_ui" send RUN_SAMPLES "mask=$mask" >/dev/null 2>&1 || { stop_all; return 1; }
  stamps=()
  local until_s=$((SECONDS + ${DORN_TEST_TIMEOUT_S:-180}))
  while [ $SECONDS -lt $until_s ]; do
    check_programs || break
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && break
    [ $rc -eq 0 ] && [[ "$line" == cur_state=* ]] || continue
    stamps+=("$EPOCHREALTIME")
    # The builtin read: a fork per record would load the machine under the intervals measured.
    { while read -r k r _; do
        [ "$k" = VmRSS: ] || continue
        [ "$r" -gt "$rss" ] && rss=$r
        break
      done <"$ctrl_status"; } 2>/dev/null
    [[ "$line" =~ ^cur_state=4 ]] && started=1
    if [ "$started" -eq 1 ] && [[ "$line" =~ ^cur_state=0 ]]; then done_run=1; break; fi
  done
  t1=$EPOCHREALTIME
  log1=$(stat -c %s "$ctrl_log" 2>/dev/null || echo "$log0")
  # What the consoles had not yet taken when the run ended (their clients are ours: checked, then stopped).
  local unsent=0 p
  for p in "${flooders[@]}"; do
    if child_alive "$p"; then unsent=-1; child_kill TERM "$p"; fi
    wait "$p" 2>/dev/null
  done
  local err=-
  [[ "$line" =~ state_err=([0-9-]+) ]] && err=${BASH_REMATCH[1]}
  flood_figures="$(stamp_intervals "${stamps[@]}") $rss $((log1 - log0)) $(secs "$t0" "$t1") $err $done_run $unsent"
  stop_all
  return 0
}

# Section: the console flood (a sample run with and without 1 MB of garbage on both consoles).
bench_console_flood() {
  echo
  echo "7. Console flood: one sample run of the healthy scenario, then the same with 1 MB of random bytes"
  echo "   sent to each service console (ttyS2, ttyS4) from its start; status-record interval while it runs"
  echo "   (through zul_ui watch, 10 ms polls), zul_ctrl's largest resident memory and its log's growth:"
  bench_flood_run 0 || { echo "   the run without the flood did not come up (logs: $ZUL_ROOT/log)"; return 1; }
  local -a a=($flood_figures)
  bench_flood_run 1 || { echo "   the run with the flood did not come up (logs: $ZUL_ROOT/log)"; return 1; }
  local -a b=($flood_figures)
  printf '   %-13s %10s %10s %10s %11s %10s %8s %s\n' "" "median ms" "p99 ms" "max ms" "RSS kB" "log bytes" "run s" "result"
  local row
  for row in "without flood:a" "with flood:b"; do
    local -n f="${row##*:}"
    local res="code ${f[6]}"
    [ "${f[7]}" -eq 1 ] || res="did not finish"
    [ "${row##*:}" = b ] && [ "${f[8]}" -lt 0 ] && res="$res (the flood was still being read at the end)"
    printf '   %-13s %10s %10s %10s %11s %10s %8s %s\n' "${row%%:*}" "${f[0]}" "${f[1]}" "${f[2]}" "${f[3]}" "${f[4]}" \
      "${f[5]}" "$res"
    unset -n f
  done
  return 0
}

run_bench() {
  idle_s=${DORN_BENCH_IDLE_S:-10}
  figures=()
  local layouts="$here/bench" one nine
  echo "Benchmark figures of this machine, on the simulated instrument with the demo configuration; a"
  echo "figure that has a goal reads \"figure: value (goal: ...)\", and the list at the end repeats them."
  echo "CPU use is % of one core: the run time of each program's threads (/proc schedstat)."
  echo
  [ -x "$bin_floor" ] || { echo "missing program $bin_floor (build first: ./dorn build)"; return 1; }
  echo "1. Idle CPU in IDLE, vessel pressure from the converter, by layout; each figure the median of three"
  echo "   windows of ${idle_s} s:"
  echo "   one module    $(basename "$layouts/one_module.json"): an H2O module in bay 0"
  echo "   nine modules  $(basename "$layouts/nine_modules.json"): a module in each bay 0-8 (H2O, SF6, SO2, O2 in turn)"
  bench_idle "$layouts/one_module.json" || { echo "   the one-module layout did not come up (logs: $ZUL_ROOT/log)"; return 1; }
  one="$idle_cpu"
  stop_all
  bench_idle "$layouts/nine_modules.json" || { echo "   the nine-module layout did not come up (logs: $ZUL_ROOT/log)"; return 1; }
  nine="$idle_cpu"
  local -a o=($one) n=($nine) labels=(zul_sim zul_adc zul_mod zul_ctrl zul_wake_floor)
  printf '   %-14s %12s %14s\n' program "one module" "nine modules"
  local i
  for i in 3 2 1 0 4; do
    printf '   %-14s %11s%% %13s%%\n' "${labels[$i]}" "${o[$i]}" "${n[$i]}"
  done
  echo "   (zul_sim is the simulated hardware, not part of the instrument's software. zul_wake_floor only"
  echo "   waits on a pty, ${console_read_ms} ms at a time, as zul_ctrl's two idle console reads of a pass do: 20 wake-ups a"
  echo "   second, and nothing else. It is what this machine charges for zul_ctrl's pace alone; zul_ctrl's"
  echo "   own work is the rest: $(awk -v a="${o[3]}" -v b="${o[4]}" 'BEGIN { printf "%.3f", a - b }')% with one module, $(awk -v a="${n[3]}" -v b="${n[4]}" 'BEGIN { printf "%.3f", a - b }')% with nine.)"
  figure "zul_ctrl idle CPU, its status records read as the touch interface does (zul_ui watch), one module: ${o[3]} % of a core (goal: <= 0.12 %)"
  figure "zul_ctrl idle CPU, its status records read as the touch interface does (zul_ui watch), nine modules: ${n[3]} % of a core (goal: <= 0.12 %)"

  # The interval between status records, while idle, on the nine-module layout.
  read_records_for 5 >/dev/null
  echo
  echo "2. Interval between status records while idle, nine modules, ${#stamps[@]} records in 5 s"
  echo "   (read through zul_ui watch, which polls every 10 ms):"
  local -a iv=($(stamp_intervals "${stamps[@]}"))
  if [ "${iv[0]}" = - ]; then
    echo "   none"
  else
    printf '   median %s ms, 99th percentile %s ms, max %s ms\n' "${iv[@]}"
  fi
  stop_all

  # A whole sample run of the healthy scenario.
  local mask k0 k1 t0 t1 rc done_run=0
  mask=$(scenario_mask "$here/scenarios/healthy.json")
  use_root "$build_dir/bench-root" "dornb${ipc_tag}_"
  rm -rf "$ZUL_ROOT"
  mkdir -p "$ZUL_ROOT/log"
  start_instrument "$here/scenarios/healthy.json" >/dev/null || return 1
  wait_connected "$mask" 60 >/dev/null || return 1
  echo
  echo "3. One sample run, scenario healthy (H2O, SF6, SO2 in bays 0-2, vessel module in slot 9):"
  k0=$(cpu_ticks)
  t0=$EPOCHREALTIME
  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX "$bin_ui" send RUN_SAMPLES "mask=$mask" >/dev/null 2>&1 || { echo "   zul_ui send failed"; return 1; }
  local until_s=$((SECONDS + ${DORN_TEST_TIMEOUT_S:-180})) started=0
  while [ $SECONDS -lt $until_s ]; do
    check_programs || return 1
    next_record_line
    rc=$?
    [ $rc -eq 2 ] && return 1
    [ $rc -eq 0 ] && [[ "$line" == cur_state=* ]] || continue
    [[ "$line" =~ ^cur_state=4 ]] && started=1
    if [ "$started" -eq 1 ] && [[ "$line" =~ ^cur_state=0 ]]; then done_run=1; break; fi
  done
  k1=$(cpu_ticks)
  t1=$EPOCHREALTIME
  if [ "$done_run" -eq 1 ]; then
    local -a r=($(cpu_percent "$k0" "$k1" "$(secs "$t0" "$t1")"))
    printf '   %s s; CPU zul_ctrl %s%%, zul_mod %s%%, zul_adc %s%% (zul_sim %s%%); result %s\n' "$(secs "$t0" "$t1")" \
      "${r[3]}" "${r[2]}" "${r[1]}" "${r[0]}" "$(code_field "$line" state_err)"
  else
    echo "   the sample run did not finish"
  fi
  stop_all

  echo
  echo "4. The module line (zul_mod_bench, simulated modules on a pty, which does not pace bytes at the line"
  echo "   rate: the figures are the software's cost on top of the line; on the board a cycle cannot be"
  echo "   shorter than its line-rate bound):"
  if [ -x "$build_dir/sim/bench/zul_mod_bench" ]; then
    bench_program "$build_dir/sim/bench/zul_mod_bench"
  else
    echo "   zul_mod_bench not built"
  fi
  if [ -x "$build_dir/gui/backend/zul_gui_bench" ]; then
    echo
    echo "5. Touch interface (zul_gui_bench: the poll in C++ and through App.qml, start-up, allocations, memory):"
    bench_program "$build_dir/gui/backend/zul_gui_bench"
  fi
  if [ -x "$build_dir/gui/models/zul_logs_bench" ]; then
    echo
    echo "6. Saved logs of the touch interface (zul_logs_bench: the log screen's list of 10,000 logs, their load):"
    bench_program "$build_dir/gui/models/zul_logs_bench"
  fi
  bench_console_flood
  if [ -x "$build_dir/swupdate/tav_swupdateApp" ]; then
    echo
    echo "8. Update display (tav_swupdateApp offscreen, following a played update):"
    bench_program "$here/../swupdate/tools/memory_bench.sh" "$build_dir"
  fi

  echo
  echo "Figures beside their goals:"
  local f
  for f in "${figures[@]}"; do printf '   %s\n' "$f"; done
  return 0
}

# ---- ./dorn run --test scenario FUNCTION... -------------------------------------------------

run_function_list() {
  if [ -n "${DORN_RUN_ROOT:-}" ]; then use_root "$DORN_RUN_ROOT" "dorn${ipc_tag}_"; else use_root "$(new_run_root)" "dorn${ipc_tag}_"; fi
  echo "Functions ${functions[*]}, scenario $(basename "$scenario_file" .json)"
  echo "ZUL_ROOT=$ZUL_ROOT  ZUL_IPC_PREFIX=$ZUL_IPC_PREFIX"
  start_instrument "$scenario_file" || exit 2
  # The status records go to one reader: the functions' own.
  stop_watch
  "$here/run_functions.sh" "$build_dir" "$scenario_file" "${functions[@]}"
  local rc=$?
  say_logs
  exit $rc
}

case "$mode" in
  run) run_screen ;;
  test) if [ ${#functions[@]} -gt 0 ]; then run_function_list; else run_test; fi ;;
  bench) run_bench; exit $? ;;
esac
