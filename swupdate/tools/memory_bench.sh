#!/usr/bin/env bash
# The update display's memory: tav_swupdateApp (offscreen) follows a played update
# to its end; its peak resident size (VmHWM) over three runs.
#   swupdate/tools/memory_bench.sh BUILD_DIR
set -uo pipefail

case "${1:-}" in
  -h|--help) echo "usage: swupdate/tools/memory_bench.sh BUILD_DIR"
             echo "Peak memory (VmHWM) of tav_swupdateApp after following a played update, three runs."
             exit 0 ;;
  "") echo "usage: swupdate/tools/memory_bench.sh BUILD_DIR" >&2; exit 2 ;;
esac
build="$1"
app="$build/swupdate/tav_swupdateApp"
sim="$build/sim/core/zul_sim"
for f in "$app" "$sim"; do [ -x "$f" ] || { echo "missing $f"; exit 1; }; done

# shellcheck source=../../sim/lib/pids.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../sim/lib/pids.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/zul_swupdate_bench.XXXXXX")"
app_pid=""
stop_app() {
  # Only the display started here, while it is still this shell's child.
  child_kill TERM "$app_pid"
  [ -z "$app_pid" ] || wait "$app_pid" 2>/dev/null
  app_pid=""
}
trap 'stop_app; rm -rf "$work"' EXIT
export ZUL_ROOT="$work/root" XDG_RUNTIME_DIR="$work/run" HOME="$work/run" QT_QPA_PLATFORM=offscreen
export ZUL_UPDATE_PEER_UID="$(id -u)"
unset TMPDIR  # the progress socket is $ZUL_ROOT/tmp/swupdateprog
mkdir -p "$ZUL_ROOT/tmp" "$work/run"
chmod 700 "$work/run"

kb=()
for run in 1 2 3; do
  log="$work/app$run.log"
  "$app" -b 0 -l 3 -s 0 >"$log" 2>&1 &
  app_pid=$!
  "$sim" update-progress success >/dev/null 2>&1
  for ((i = 0; i < 200; i++)); do grep -q "Progress finished!" "$log" && break; sleep 0.05; done
  grep -q "Progress finished!" "$log" || { echo "tav_swupdateApp did not follow the update (run $run)"; exit 1; }
  sleep 0.5  # the last frames
  kb+=("$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")")
  stop_app
done
printf '%s\n' "${kb[@]}" | sort -n | awk '{ v[NR] = $1 / 1024 } END {
  printf "tav_swupdateApp memory after a played update (VmHWM, min/median/max of 3): %.1f / %.1f / %.1f MB (goal: <= 40 MB)\n",
    v[1], v[2], v[3] }'
