#!/usr/bin/env bash
# --help of the update display, its shot tool and the update demo: exit 0, their
# usage on standard output, and nothing made (no file, socket, queue or shared area).
#   help_test.sh APP SHOT DEMO REAL_SERVICE
set -uo pipefail

app="$1" shot="$2" demo="$3" real="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/tmp" "$work/home" "$work/cwd"
prefix="help$$_"
export ZUL_ROOT="$work/root" TMPDIR="$work/tmp" HOME="$work/home" ZUL_IPC_PREFIX="$prefix"
export XDG_RUNTIME_DIR="$work/tmp" QT_QPA_PLATFORM=offscreen
cd "$work/cwd" || exit 1

failed=0
check() {  # name expected-text command...
  local name="$1" want="$2"
  shift 2
  local out rc
  out="$(timeout 20 "$@" 2>"$work/err")"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL $name: exit $rc"; cat "$work/err"; failed=1
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $name: no '$want' in its usage:"; echo "$out"; failed=1
  else
    echo "ok   $name"
  fi
  local made
  made="$(find "$work/root" "$work/tmp" "$work/home" "$work/cwd" -mindepth 1 -not -name err 2>/dev/null)"
  if [ -n "$made" ]; then
    echo "FAIL $name made: $made"; failed=1
    find "$work/root" "$work/tmp" "$work/home" "$work/cwd" -mindepth 1 -not -name err -delete 2>/dev/null
  fi
  if ls /dev/mqueue/"$prefix"* /dev/shm/"$prefix"* >/dev/null 2>&1; then
    echo "FAIL $name made a queue or shared area of $prefix"; failed=1
  fi
}

# A cross build's programs run through its emulator (its words in ZUL_TEST_EMULATOR).
read -r -a emu <<<"${ZUL_TEST_EMULATOR:-}"
for opt in --help -h; do
  check "tav_swupdateApp $opt" "--progress_fill_color" "${emu[@]}" "$app" "$opt"
  check "tav_swupdate_shot $opt" "usage: tav_swupdate_shot OUT.png" "${emu[@]}" "$shot" "$opt"
  check "demo.sh $opt" "usage: sim/update/demo.sh BUILD_DIR" bash "$demo" "$opt"
  check "real_service.sh $opt" "usage: sim/update/real_service.sh BUILD_DIR" bash "$real" "$opt"
done
# Among other options, too.
check "tav_swupdateApp -s 0 --help" "--ustate" "${emu[@]}" "$app" -s 0 --help
exit "$failed"
