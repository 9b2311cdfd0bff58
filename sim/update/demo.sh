#!/usr/bin/env bash
# Follows a played software update on the update display.
#   sim/update/demo.sh BUILD_DIR [success|failure]
# Starts tav_swupdateApp (in a window when a display is there, else offscreen)
# under ZUL_ROOT (default BUILD_DIR/run-root), plays the update with
# `zul_sim update-progress`, waits for the display to reach the end, prints what
# it saw and stops it. Exit 0 when the display followed the update to its end.
set -euo pipefail
# shellcheck source=../lib/pids.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/pids.sh"

usage() {
  cat <<'EOF'
usage: sim/update/demo.sh BUILD_DIR [success|failure]
Follows a played software update on the update display: starts tav_swupdateApp of
BUILD_DIR (in a window when a display is there, else offscreen) under ZUL_ROOT
(default BUILD_DIR/run-root), plays the update with `zul_sim update-progress`,
waits for the display to reach the end, prints what it showed and stops it.
Exit 0 when the display followed the update to its end.
EOF
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
build="$1"
outcome="${2:-success}"
case "$outcome" in success|failure) ;; *) usage >&2; exit 2 ;; esac
app="$build/swupdate/tav_swupdateApp"
sim="$build/sim/core/zul_sim"
for f in "$app" "$sim"; do
  [ -x "$f" ] || { echo "missing $f: build first (./dorn build)"; exit 1; }
done

export ZUL_ROOT="${ZUL_ROOT:-$build/run-root}"
unset TMPDIR  # the progress socket is then $ZUL_ROOT/tmp/swupdateprog
# The player runs as this user; the display accepts it besides root.
export ZUL_UPDATE_PEER_UID="$(id -u)"
mkdir -p "$ZUL_ROOT/tmp" "$ZUL_ROOT/log"
log="$ZUL_ROOT/log/tav_swupdateApp.log"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: the update display runs offscreen."
fi

"$app" -b 0 -l 3 -s 0 >"$log" 2>&1 &
app_pid=$!
trap 'child_kill TERM "$app_pid" || true; wait "$app_pid" 2>/dev/null || true' EXIT

"$sim" update-progress "$outcome"

for _ in $(seq 1 100); do
  grep -q "Progress finished!" "$log" && break
  child_alive "$app_pid" || { echo "tav_swupdateApp ended early; see $log"; exit 1; }
  sleep 0.1
done
grep -q "Progress finished!" "$log" || { echo "the display did not reach the end; see $log"; exit 1; }
echo "The display followed the update to its end ($(grep -c '^Image: ' "$log") messages). It showed:"
grep '^Shown: ' "$log" | sed 's/^Shown: /  /' | uniq | tail -n 4
