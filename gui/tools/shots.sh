#!/usr/bin/env bash
# ./dorn shots: PNGs of the touch screens, offscreen and software rendered.
#   build/shots/       a live run on the simulated instrument, driven by taps: main idle,
#                      main during a sample test, its results, a pop-up, a hose evacuation
#                      asked, running and ended, and the test's log found on the log screen
#                      and exported to the simulated stick
#   build/shots/settings/  the settings of a live run by taps: the advanced login, a unit,
#                      the clock, the external bag, the brightness and a system reset
#   build/shots/fake/  the same screens over a fake controller link (quick, no instrument),
#                      fed records and logs through the back end as the live screens are:
#                      with the error line, a controller that stops answering, a results
#                      screen whose log cannot be read, the log screen (list, export, a log opened), the
#                      test limits screen and the turned start-up pop-up; the keyboards
#                      (letters, shift, numbers, a clamped number, a password), the advanced
#                      login, the system reset's states, and the system and module settings
# Prints the folder and the pictures.
set -euo pipefail
build_dir="$1"
shift || true
out="$build_dir/shots"
rm -rf "$out"
mkdir -p "$out/fake"
export TZ=UTC LANG=C.UTF-8

if ! "$build_dir/gui/tools/zul_gui_shot" "$out/fake" >"$out/fake/zul_gui_shot.log" 2>&1; then
  cat "$out/fake/zul_gui_shot.log" >&2
  exit 1
fi

# The live run: the instrument's programs under a private root and IPC prefix, as the
# end-to-end tests start them; the driver taps through the screens.
live_ok=1
if ! ZUL_SHOTS_FULL=1 ZUL_SHOTS_DIR="$out" \
    "$build_dir/tests/e2e_gui_tests" --gtest_filter=GuiTouchE2E.SampleTestByTouch:GuiTouchE2E.SettingsByTouch >"$out/live.log" 2>&1; then
  live_ok=0
fi
echo "$out"
ls "$out"/*.png "$out"/settings/*.png "$out"/fake/*.png 2>/dev/null || true
if [ "$live_ok" -ne 1 ]; then
  echo "The live run did not finish; its output is in $out/live.log:" >&2
  tail -n 30 "$out/live.log" >&2
  exit 1
fi
