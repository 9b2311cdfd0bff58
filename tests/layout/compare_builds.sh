#!/usr/bin/env bash
# Compares the probe of this build with the probe of another build (the other word size):
# the same sizes and offsets, the same bytes in the files each writes, and each reads the
# other's files back to the sample.
#   compare_builds.sh THIS.cmd PEER.cmd   (each file: the words that run that build's probe)
set -euo pipefail
this_cmd="$1" peer_cmd="$2"

if [ ! -f "$peer_cmd" ]; then
  echo "no probe of the other build ($peer_cmd): build it, then run this test again"
  exit 77
fi
mapfile -t this < "$this_cmd"
mapfile -t peer < "$peer_cmd"
if [ ! -x "${peer[-1]}" ]; then
  echo "the other build's probe is not built (${peer[-1]})"
  exit 77
fi
if [ "$(readlink -f "${this[-1]}")" = "$(readlink -f "${peer[-1]}")" ]; then
  echo "the other build is this build ($peer_cmd)"
  exit 1
fi
echo "this build: ${this[*]}"
echo "other build: ${peer[*]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/this" "$work/peer"
failed=0

"${this[@]}" layout > "$work/this.layout"
"${peer[@]}" layout > "$work/peer.layout"
if [ ! -s "$work/this.layout" ]; then
  echo "the probe printed no layout"
  exit 1
fi
if ! diff -u "$work/peer.layout" "$work/this.layout"; then
  echo "FAIL: the records differ in size or layout (- other build, + this build)"
  failed=1
else
  echo "same layout: $(wc -l < "$work/this.layout") sizes and offsets"
fi

"${this[@]}" write "$work/this"
"${peer[@]}" write "$work/peer"
for f in sample.log test_limit_presets.json zul_gui.json; do
  if ! cmp "$work/peer/$f" "$work/this/$f"; then
    echo "FAIL: $f is written differently"
    diff -u "$work/peer/$f" "$work/this/$f" || true
    failed=1
  fi
done

# Each reads the other's files; both must give the sample, in the same words.
"${this[@]}" read "$work/peer" > "$work/this_reads_peer" || { echo "FAIL: this build reads the other's files wrong"; failed=1; }
"${peer[@]}" read "$work/this" > "$work/peer_reads_this" || { echo "FAIL: the other build reads this one's files wrong"; failed=1; }
if ! cmp -s "$work/this_reads_peer" "$work/peer_reads_this"; then
  echo "FAIL: the two builds read different records"
  diff -u "$work/peer_reads_this" "$work/this_reads_peer" || true
  failed=1
fi
# The comparison is only worth something if a changed bit shows: one double one ulp off.
cp -r "$work/peer" "$work/bad"
sed -i 's/0\.30000000000000004/0.3/' "$work/bad/test_limit_presets.json"
if cmp -s "$work/peer/test_limit_presets.json" "$work/bad/test_limit_presets.json" ||
   "${this[@]}" read "$work/bad" > /dev/null 2>&1; then
  echo "FAIL: a preset one ulp off reads as the sample"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the files written by each build read back equal in the other"
exit "$failed"
