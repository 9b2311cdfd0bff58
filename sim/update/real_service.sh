#!/usr/bin/env bash
# The update display against Debian's own update service (package swupdate).
#   sim/update/real_service.sh BUILD_DIR
# Builds a tiny signed update at run time (a self-signed test key, the rawfile
# handler writing into a temporary folder), feeds it to `swupdate -i` at a steady
# rate with and without tav_swupdateApp on the same progress socket, once good and
# once corrupted, and checks what the display showed against what the service said.
# Without swupdate installed it says so and exits 0.
set -uo pipefail

usage() {
  cat <<'EOF'
usage: sim/update/real_service.sh BUILD_DIR
Runs BUILD_DIR/swupdate/tav_swupdateApp (offscreen) against Debian's update service
`swupdate` on a progress socket in a temporary folder, with a tiny signed image made at
run time (self-signed test key, rawfile handler writing into that folder):
  - the success text shows within 1 s of the service's success, the failure text (a
    corrupted image) within 1 s of the service's failure;
  - the service takes at most 20 % longer with the display than without;
  - no step past the last is shown;
  - SIGUSR1 to the display shows the failure text within 200 ms.
Prints the figures; exit 0 when all hold, 1 when one does not. Without swupdate
installed it says so and exits 0. Nothing outside the temporary folder is written,
no system service is started, and only processes it started are signalled.
EOF
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
build="$1"
app="$build/swupdate/tav_swupdateApp"
[ -x "$app" ] || { echo "missing $app: build first (./dorn build)"; exit 1; }
if ! command -v swupdate >/dev/null 2>&1; then
  echo "Debian's swupdate is not installed (apt-get install swupdate): the display was not run against it."
  exit 0
fi
for tool in openssl cpio sha256sum stdbuf timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "real_service.sh needs $tool"; exit 1; }
done

export TZ=UTC LC_ALL=C
work="$(mktemp -d "${TMPDIR:-/tmp}/zul_real_update.XXXXXX")"
root="$work/root"       # ZUL_ROOT of the display
sock_dir="$root/tmp"    # the service's TMPDIR: its progress socket is the display's /tmp/swupdateprog
mkdir -p "$sock_dir" "$work/img" "$work/out" "$work/logs" "$work/run"
chmod 700 "$work/run"

# Processes started here, stopped at the end only if still ours.
started=()
# shellcheck source=../lib/pids.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/pids.sh"
ours() { child_alive "$1"; }
stop() {  # pid
  child_kill TERM "$1"
  wait "$1" 2>/dev/null
  return 0
}
cleanup() {
  local pid
  for pid in "${started[@]}"; do stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- The image: four files, signed (CMS) with a key made now. ---
board="zul-test" rev="1.0"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/O=Dorn test/CN=update test key" -days 1 2>/dev/null || { echo "cannot make the test key"; exit 1; }
files=(p1.bin p2.bin p3.bin p4.bin)
{
  echo 'software ='
  echo '{'
  echo '  version = "1.0.0";'
  echo "  hardware-compatibility: [ \"$rev\" ];"
  echo '  files: ('
  sep=""
  for f in "${files[@]}"; do
    head -c 1M /dev/urandom >"$work/img/$f"
    sum="$(sha256sum "$work/img/$f" | cut -d' ' -f1)"
    printf '%s    { filename = "%s"; path = "%s"; sha256 = "%s"; }' "$sep" "$f" "$work/out/$f" "$sum"
    sep=$',\n'
  done
  echo
  echo '  );'
  echo '}'
} >"$work/img/sw-description"
(cd "$work/img" && openssl cms -sign -in sw-description -out sw-description.sig -signer ../cert.pem \
  -inkey ../key.pem -outform DER -nosmimecap -noattr -binary) || { echo "cannot sign the image"; exit 1; }
pack() {  # out.swu: sw-description first, then its signature, then the files
  (cd "$work/img" && printf '%s\n' sw-description sw-description.sig "${files[@]}" | cpio -o -H crc --quiet) >"$1"
}
pack "$work/good.swu"
# The corrupted image: the signed description, one byte of the third file changed.
printf '\xff' | dd of="$work/img/p3.bin" bs=1 seek=4096 conv=notrunc status=none
pack "$work/bad.swu"

# --- Running the service and the display. ---
stamp() {  # each line of standard input with the time it came
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}
# The service reads the image from a pipe at about 2 MiB/s, as from a slow stick.
feed() {  # image fifo
  local n i
  n=$(( ($(stat -c %s "$1") + 65535) / 65536 ))
  for ((i = 0; i < n; i++)); do
    dd if="$1" bs=64K skip="$i" count=1 status=none || return 0
    sleep 0.03
  done >"$2"
}
# run_service image log: runs swupdate to its end; prints its wall time in seconds.
run_service() {
  local img="$1" log="$2" fifo="$work/run/image.fifo" feeder t0 t1
  rm -f "$fifo" "$work/out/"*
  mkfifo "$fifo"
  feed "$img" "$fifo" &
  feeder=$!
  started+=("$feeder")
  t0=$EPOCHREALTIME
  TMPDIR="$sock_dir" timeout 60 stdbuf -oL -eL swupdate -v -H "$board:$rev" -k "$work/cert.pem" -i "$fifo" 2>&1 |
    stamp >"$log"
  t1=$EPOCHREALTIME
  stop "$feeder"
  rm -f "$fifo"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
display_pid=""
start_display() {  # log
  ZUL_ROOT="$root" XDG_RUNTIME_DIR="$work/run" HOME="$work/run" QT_QPA_PLATFORM=offscreen \
    QT_MESSAGE_PATTERN='%{time yyyy-MM-dd HH:mm:ss.zzz} %{message}' \
    env -u TMPDIR "$app" -b 0 -l 3 -s 0 >"$1" 2>&1 &
  display_pid=$!
  started+=("$display_pid")
  # Up when it tries the progress socket (the service is not there yet).
  local i
  for ((i = 0; i < 300; i++)); do
    grep -q "cannot communicate with SWUpdate" "$1" 2>/dev/null && return 0
    ours "$display_pid" || { echo "tav_swupdateApp ended at start:"; cat "$1"; return 1; }
    sleep 0.02
  done
  echo "tav_swupdateApp did not try the progress socket:"; cat "$1"
  return 1
}
# The time a display line was written (its message pattern), in seconds.
shown_at() {  # log text
  local when
  when="$(grep -m1 -F "Shown: $2" "$1" | cut -c1-23)"
  [ -n "$when" ] || return 1
  date -d "$when" +%s.%3N
}
said_at() {  # log pattern: the time of the service's first line matching pattern
  grep -m1 -E "$2" "$1" | cut -d' ' -f1
}
# How late b came after a; a display line stamped in whole milliseconds may read a
# little before the service's line it follows: not late.
secs_between() { awk -v a="$1" -v b="$2" 'BEGIN { d = b - a; printf "%.3f\n", (d < 0 ? 0 : d) }'; }
check_steps() {  # log: no step past the last shown
  local past
  past="$(grep -oE 'Shown: Step [0-9]+/[0-9]+' "$1" | awk -F'[ /]' '$3 > $4' | head -1)"
  [ -z "$past" ] || fail "a step past the last was shown: $past"
}

success_said='SWUPDATE successful'
failure_said='SWUPDATE failed|\[ERROR\]'
min() { printf '%s\n' "$@" | sort -g | head -1; }

# --- Without the display: the service's own time. ---
alone=()
for i in 1 2 3; do
  t="$(run_service "$work/good.swu" "$work/logs/alone$i.log")"
  grep -q "$success_said" "$work/logs/alone$i.log" || { echo "the service failed the good image:"; cat "$work/logs/alone$i.log"; exit 1; }
  alone+=("$t")
done

# --- With the display: good images. ---
with=()
lags=()
for i in 1 2 3; do
  dlog="$work/logs/display$i.log"
  start_display "$dlog" || exit 1
  t="$(run_service "$work/good.swu" "$work/logs/service$i.log")"
  with+=("$t")
  said="$(said_at "$work/logs/service$i.log" "$success_said")"
  [ -n "$said" ] || fail "run $i: the service did not report success"
  # Waited for long enough that a display falling behind still gets there and is measured.
  for ((k = 0; k < 1500; k++)); do shown_at "$dlog" "Update Successful" >/dev/null && break; sleep 0.02; done
  if shown="$(shown_at "$dlog" "Update Successful")" && [ -n "$said" ]; then
    lags+=("$(secs_between "$said" "$shown")")
  else
    fail "run $i: the display did not show the success text"
    tail -n 5 "$dlog"
  fi
  check_steps "$dlog"
  stop "$display_pid"
done

# --- With the display: the corrupted image. ---
dlog="$work/logs/display_bad.log"
start_display "$dlog" || exit 1
run_service "$work/bad.swu" "$work/logs/service_bad.log" >/dev/null
said="$(said_at "$work/logs/service_bad.log" "$failure_said")"
[ -n "$said" ] || fail "the service did not report a failure for the corrupted image"
for ((k = 0; k < 1500; k++)); do shown_at "$dlog" "Update Failed" >/dev/null && break; sleep 0.02; done
bad_lag=""
if shown="$(shown_at "$dlog" "Update Failed")" && [ -n "$said" ]; then
  bad_lag="$(secs_between "$said" "$shown")"
else
  fail "the display did not show the failure text for the corrupted image"
  tail -n 5 "$dlog"
fi
! grep -qF "Shown: Update Successful" "$dlog" || fail "the display showed success for the corrupted image"
check_steps "$dlog"
stop "$display_pid"

# --- SIGUSR1 while the display follows the service. ---
# The service as a daemon: its progress socket is there from its start, so the display is
# connected and waiting (an image fed through -i is reported only once it is all in, in one
# burst, which leaves no moment to interrupt).
dlog="$work/logs/display_usr1.log"
start_display "$dlog" || exit 1
TMPDIR="$sock_dir" stdbuf -oL -eL swupdate -v -H "$board:$rev" -k "$work/cert.pem" >"$work/logs/service_usr1.log" 2>&1 &
daemon=$!
started+=("$daemon")
usr1_lag=""
for ((k = 0; k < 500; k++)); do [ -S "$sock_dir/swupdateprog" ] && break; sleep 0.01; done
# Connected once it stops saying it cannot reach the service (it retries every 100 ms).
tries_before=-1
for ((k = 0; k < 100; k++)); do
  sleep 0.2
  tries="$(grep -c "cannot communicate with SWUpdate" "$dlog")"
  [ "$tries" = "$tries_before" ] && break
  tries_before="$tries"
done
if [ -S "$sock_dir/swupdateprog" ] && ours "$display_pid" && ours "$daemon"; then
  sent=$EPOCHREALTIME
  child_kill USR1 "$display_pid"
  for ((k = 0; k < 1000; k++)); do shown_at "$dlog" "Update Failed" >/dev/null && break; sleep 0.01; done
  if shown="$(shown_at "$dlog" "Update Failed")"; then
    usr1_lag="$(secs_between "$sent" "$shown")"
  else
    fail "SIGUSR1: the display did not show the failure text"
  fi
  ! grep -qF "Shown: Update Successful" "$dlog" || fail "SIGUSR1: the display still showed success"
else
  fail "SIGUSR1: the service's progress socket did not come up, or the display ended"
fi
stop "$daemon"
stop "$display_pid"

# --- Figures. ---
a="$(min "${alone[@]}")"
w="$(min "${with[@]}")"
ratio="$(awk -v a="$a" -v w="$w" 'BEGIN { printf "%.2f\n", w / a }')"
echo "service time, good image fed at about 2 MiB/s (best of 3): $a s alone, $w s with the display: ${ratio}x (goal: <= 1.20x)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.20) }' || fail "the service is slower by more than 20 % with the display"
if [ "${#lags[@]}" -gt 0 ]; then
  worst="$(printf '%s\n' "${lags[@]}" | sort -g | tail -1)"
  echo "success text after the service's success (worst of ${#lags[@]}): $worst s (goal: <= 1 s)"
  awk -v l="$worst" 'BEGIN { exit !(l <= 1.0) }' || fail "the success text came more than 1 s after the service's success"
fi
if [ -n "$bad_lag" ]; then
  echo "failure text after the service's failure (corrupted image): $bad_lag s (goal: <= 1 s)"
  awk -v l="$bad_lag" 'BEGIN { exit !(l <= 1.0) }' || fail "the failure text came more than 1 s after the service's failure"
fi
if [ -n "$usr1_lag" ]; then
  echo "failure text after SIGUSR1: $usr1_lag s (goal: <= 0.2 s)"
  awk -v l="$usr1_lag" 'BEGIN { exit !(l <= 0.2) }' || fail "SIGUSR1 took more than 200 ms to show the failure text"
fi
if [ "$failed" -ne 0 ]; then
  echo "Logs of the runs:"
  for f in "$work"/logs/display*.log; do echo "== $f"; grep -F "Shown: " "$f" | tail -n 4; done
  exit 1
fi
echo "The display followed Debian's swupdate: all checks hold."
exit 0
