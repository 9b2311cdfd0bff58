#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a while, or replays one input.
#   fuzz/run.sh FUZZ_BUILD_DIR [seconds]           every harness, default 60 s each
#   fuzz/run.sh FUZZ_BUILD_DIR repro NAME FILE      one input through harness NAME
# Exit status: 0 when no harness found a crash or a failed property, 1 otherwise.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$1"
shift
jobs="${ZUL_JOBS:-$(nproc 2>/dev/null || echo 4)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$out"
cmake -S "$here" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZUL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$out" --target fuzzers -j "$jobs"

names=()
for src in "$here"/fuzz/*_fuzz.cpp; do
  n="$(basename "$src" _fuzz.cpp)"
  names+=("$n")
done

if [ "${1:-}" = repro ]; then
  [ $# -eq 3 ] || { echo "usage: ./dorn fuzz repro NAME FILE (NAME: ${names[*]})"; exit 2; }
  exec "$out/fuzz/$2_fuzz" "$3"
fi

seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: ./dorn fuzz [seconds] | repro NAME FILE"; exit 2; }

failed=0
mkdir -p "$out/crashes"
for n in "${names[@]}"; do
  bin="$out/fuzz/${n}_fuzz"
  corpus="$out/corpus/$n"  # the growing corpus stays in the build tree; the seeds stay as committed
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/crashes/$n-"
        -max_len=65536 -timeout=10 -rss_limit_mb=1024)
  [ -f "$here/fuzz/dict/$n.dict" ] && args+=(-dict="$here/fuzz/dict/$n.dict")
  log="$out/$n.log"
  set +e
  "$bin" "${args[@]}" "$corpus" "$here/fuzz/seeds/$n" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$rc" -eq 0 ]; then
    printf '%-14s %10s executions in %s s, no crash\n' "$n" "${runs:-?}" "$seconds"
  else
    failed=1
    printf '%-14s FAILED (exit %d) after %s executions; log %s\n' "$n" "$rc" "${runs:-?}" "$log"
    grep -E 'ERROR|SUMMARY|property failed|runtime error|Test unit written' "$log" | head -n 12 || true
    for f in "$out/crashes/$n-"*; do
      [ -e "$f" ] && echo "  reproduce: ./dorn fuzz repro $n $f"
    done
  fi
done
exit "$failed"
