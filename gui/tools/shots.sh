#!/usr/bin/env bash
# ./dorn shots: writes a PNG of each screen into build/shots/ and prints the folder.
set -euo pipefail
build_dir="$1"
out="$build_dir/shots"
rm -rf "$out"
mkdir -p "$out"
TZ=UTC LANG=C.UTF-8 "$build_dir/gui/tools/zul_gui_shot" "$out" 2>"$out/zul_gui_shot.log" || {
  cat "$out/zul_gui_shot.log" >&2
  exit 1
}
ls "$out"/*.png
