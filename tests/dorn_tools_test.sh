#!/usr/bin/env bash
# The ./dorn commands and sim/run.sh as a new user meets them.
#   dorn_tools_test.sh SOURCE_DIR BUILD_DIR quick    help and argument checks (no build, no run)
#   dorn_tools_test.sh SOURCE_DIR BUILD_DIR healthy  ./dorn run --test on the healthy scenario: exit 0
#   dorn_tools_test.sh SOURCE_DIR BUILD_DIR wet      ... on the wet one: exit 1, runs kept
#   dorn_tools_test.sh SOURCE_DIR BUILD_DIR vessel   a vessel test that finds no vessel: exit 1
set -uo pipefail
src="$1"
build="$2"
what="$3"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_rc() {  # expect_rc WANT GOT WHAT
  [ "$2" -eq "$1" ] || fail "$3: exit status $2, expected $1"
}
expect_in() {  # expect_in TEXT FILE WHAT
  grep -qF -- "$1" "$2" || { fail "$3: no '$1' in:"; sed 's/^/  | /' "$2"; }
}

case "$what" in
  quick)
    # Help and bad arguments answer before anything is installed or built: the build
    # folder named here must not come to exist.
    nobuild="$tmp/never-built"
    run() { ZUL_BUILD_DIR="$nobuild" "$src/dorn" "$@" >"$tmp/out" 2>&1; }
    run help; expect_rc 0 $? "./dorn help"
    for c in test build "run [scenario]" "run --test" bench clean-ipc zul_ui zul_gpio_sim zul_ipc_clean; do
      expect_in "$c" "$tmp/out" "./dorn help"
    done
    run --help; expect_rc 0 $? "./dorn --help"
    run run --help; expect_rc 0 $? "./dorn run --help"
    shipped=$(cd "$src/sim/scenarios" && ls *.json | sed 's/\.json$//')
    for sc in $shipped; do expect_in " $sc " "$tmp/out" "./dorn run --help"; done
    expect_in "exits 0 when every verdict passes, 1 when any fails, 2 when the test could not run" "$tmp/out" \
      "./dorn run --help"
    run run --test --help; expect_rc 0 $? "./dorn run --test --help"
    run run no-such-scenario; expect_rc 2 $? "./dorn run no-such-scenario"
    expect_in "no scenario 'no-such-scenario' (shipped: $(echo $shipped) " "$tmp/out" "./dorn run no-such-scenario"
    run run --test no-such-scenario; expect_rc 2 $? "./dorn run --test no-such-scenario"
    run run --fast; expect_rc 2 $? "./dorn run --fast"
    expect_in "unknown option --fast" "$tmp/out" "./dorn run --fast"
    run bench --help; expect_rc 0 $? "./dorn bench --help"
    run bench extra; expect_rc 2 $? "./dorn bench extra"
    run clean-ipc --help; expect_rc 0 $? "./dorn clean-ipc --help"
    run frob; expect_rc 2 $? "./dorn frob"
    expect_in "unknown command 'frob'" "$tmp/out" "./dorn frob"
    [ -e "$nobuild" ] && fail "a help or a refused argument built into $nobuild"
    # Every tool answers --help on standard output with a zero exit.
    for t in control/ui/zul_ui sim/core/zul_sim control/tools/zul_gpio_sim platform/zul_ipc_clean; do
      "$build/$t" --help >"$tmp/out" 2>"$tmp/err"
      expect_rc 0 $? "$t --help"
      expect_in "usage: $(basename "$t")" "$tmp/out" "$t --help"
    done
    # clean-ipc says which prefix it cleans.
    ZUL_BUILD_DIR="$build" ZUL_IPC_PREFIX="dornt$$_" "$src/dorn" clean-ipc >"$tmp/out" 2>&1
    expect_rc 0 $? "./dorn clean-ipc"
    expect_in "prefix \"dornt$$_\"" "$tmp/out" "./dorn clean-ipc"
    # The simulated back-light utility keeps the level under the root and refuses junk.
    bl="$src/sim/board/viz_adav"
    ZUL_ROOT="$tmp/blroot" "$bl" --backlightset 128 >"$tmp/out" 2>&1; expect_rc 0 $? "viz_adav 128"
    [ "$(cat "$tmp/blroot/run/backlight" 2>/dev/null)" = 128 ] || fail "viz_adav 128 did not keep the level"
    for bad in "--backlightset 256" "--backlightset -1" "--backlightset 1x" "--backlightset" "--other 5"; do
      # shellcheck disable=SC2086
      ZUL_ROOT="$tmp/blroot" "$bl" $bad >"$tmp/out" 2>&1; expect_rc 2 $? "viz_adav $bad"
    done
    [ "$(cat "$tmp/blroot/run/backlight")" = 128 ] || fail "a refused viz_adav call changed the level"
    env -u ZUL_ROOT "$bl" --backlightset 5 >"$tmp/out" 2>&1; expect_rc 1 $? "viz_adav without ZUL_ROOT"
    # The simulated systemctl records a console login request and starts nothing.
    sc="$src/sim/board/systemctl"
    ZUL_ROOT="$tmp/scroot" "$sc" start serial-getty@ttyS2 >"$tmp/out" 2>&1; expect_rc 0 $? "systemctl stand-in"
    [ "$(cat "$tmp/scroot/run/systemctl.log" 2>/dev/null)" = "start serial-getty@ttyS2" ] ||
      fail "the systemctl stand-in did not record the request"
    for bad in "start sshd" "stop serial-getty@ttyS2" "start"; do
      # shellcheck disable=SC2086
      ZUL_ROOT="$tmp/scroot" "$sc" $bad >"$tmp/out" 2>&1; expect_rc 2 $? "systemctl stand-in $bad"
    done
    # Scenario names take '-' and '_' for each other.
    for sc_name in hose-off hose_off hose_leak hose-leak; do
      "$src/sim/run.sh" --check --test "$sc_name" >"$tmp/out" 2>&1; expect_rc 0 $? "scenario $sc_name"
    done
    # The drying goes by both names; the short one is listed first.
    "$build/control/ui/zul_ui" --help >"$tmp/out" 2>&1
    expect_in "dry (or dry-system)" "$tmp/out" "zul_ui --help"
    "$build/control/zul_console_codes" --help >"$tmp/out" 2>&1
    expect_in "usage: zul_console_codes" "$tmp/out" "zul_console_codes --help"
    # Functions without a controller: the status watch cannot start, so they could not run (2).
    ZUL_ROOT="$tmp/rfroot" ZUL_IPC_PREFIX="dornrf$$r${SRANDOM:-$RANDOM}_" DORN_TEST_TIMEOUT_S=20 \
      "$src/sim/run_functions.sh" "$build" "$src/sim/scenarios/healthy.json" evac-hose >"$tmp/out" 2>&1
    expect_rc 2 $? "run_functions.sh without a controller"
    expect_in "zul_ui watch ended" "$tmp/out" "run_functions.sh without a controller"
    grep -q "unbound variable" "$tmp/out" && fail "run_functions.sh: $(grep "unbound variable" "$tmp/out")"
    ;;
  healthy | wet)
    export DORN_RUNS_DIR="$tmp/runs"
    want=0
    [ "$what" = wet ] && want=1
    "$src/sim/run.sh" "$build" --test "$what" >"$tmp/out" 2>&1
    expect_rc "$want" $? "./dorn run --test $what"
    # Readings carry their units; the verdict line and the log's path are there.
    expect_in "°C frost/dew point" "$tmp/out" "$what"
    expect_in "% SF6" "$tmp/out" "$what"
    expect_in "ppmv SO2" "$tmp/out" "$what"
    log=$(sed -n 's/^Test log: //p' "$tmp/out")
    [ -s "$log" ] || fail "$what: no test log at '$log'"
    if [ "$what" = healthy ]; then
      expect_in "Result: all 3 passed" "$tmp/out" "$what"
    else
      expect_in "Result: 2 of 3 did not pass" "$tmp/out" "$what"
      # A second run keeps the first one's folder and its test log.
      first_log="$log"
      printf '{"description": "no module in a bay", "modules": []}\n' >"$tmp/empty.json"
      "$src/sim/run.sh" "$build" --test "$tmp/empty.json" >"$tmp/out2" 2>&1
      expect_rc 2 $? "./dorn run --test with no module"
      [ -s "$first_log" ] || fail "the first run's test log went: $first_log"
      [ "$(ls -1d "$DORN_RUNS_DIR"/*/ | wc -l)" -ge 1 ] || fail "no run folder kept"
    fi
    ;;
  vessel)
    # With the hose off the vessel, the vessel test finds no vessel: a failed check, exit 1.
    export DORN_RUNS_DIR="$tmp/runs"
    "$src/sim/run.sh" "$build" --test hose-off vessel-test >"$tmp/out" 2>&1
    expect_rc 1 $? "./dorn run --test hose-off vessel-test"
    expect_in "vessel-test: failed: Vessel test: not connected" "$tmp/out" "hose-off vessel-test"
    expect_in "0 of 1 functions succeeded" "$tmp/out" "hose-off vessel-test"
    ;;
  *)
    echo "unknown part $what"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
