#!/usr/bin/env bash
# make_notices.sh OUT: the touch interface's licence notices (gui/qml/assets/notices.txt),
# put together from the licence and copyright files Debian installs with the libraries
# the program links, so that no notice is retyped.
#   make_notices.sh --check FILE   exit 0 when FILE is what this machine's files give,
#                                  1 when it differs, 77 when a source file is missing
set -euo pipefail

check=""
if [ "${1:-}" = "--check" ]; then
  check="$2"
  out="$(mktemp)"
  trap 'rm -f "$out"' EXIT
else
  out="${1:?usage: make_notices.sh OUT | --check FILE}"
fi

licenses=/usr/share/common-licenses
doc=/usr/share/doc
sources=("$licenses/LGPL-3" "$licenses/GPL-3" "$licenses/LGPL-2.1"
         "$doc/libqt6core6/copyright" "$doc/libqt6qml6/copyright" "$doc/libqt6svg6/copyright"
         "$doc/nlohmann-json3-dev/copyright" "$doc/libudev1/copyright" "$doc/libswupdate0.1/copyright"
         "$licenses/CC0-1.0" /usr/include/nlohmann/thirdparty/hedley/hedley.hpp)
for f in "${sources[@]}"; do
  if [ ! -r "$f" ]; then
    echo "make_notices.sh: $f is missing" >&2
    [ -n "$check" ] && exit 77
    exit 1
  fi
done

heading() {
  printf '\n---------- %s ----------\n\n' "$1"
}
# The paragraph of a machine-readable copyright file whose Files field is exactly $2.
stanza() {
  awk -v want="$2" 'BEGIN { RS = "" }
    { split($0, l, "\n"); f = l[1]; sub(/^Files:[ \t]*/, "", f) }
    f == want { print; exit }' "$1"
}
# The text of the stand-alone License paragraph $2 of a copyright file, unindented.
license_text() {
  awk -v want="$2" 'BEGIN { RS = "" }
    { split($0, l, "\n"); n = l[1]; sub(/^License:[ \t]*/, "", n) }
    $0 ~ /^License:/ && n == want {
      for (i = 2; i in l; ++i) { s = l[i]; sub(/^ /, "", s); if (s == ".") s = ""; print s }
      exit }' "$1"
}

{
  printf 'The touch interface of this instrument is built with the components below. Each is listed under its name with its copyright and licence, as its own licence files give them.\n'

  heading "Qt"
  printf 'The Qt libraries (Qt Core, Gui, Network, D-Bus, Qml, Quick, Quick Controls, Quick Shapes, Svg) are used under the GNU Lesser General Public License version 3. They are linked dynamically: the program loads the Qt libraries installed on the system, which can be replaced by another compatible build of Qt. The source code of Qt is available at https://download.qt.io/.\n\n'
  for p in libqt6core6 libqt6qml6 libqt6svg6; do
    stanza "$doc/$p/copyright" "*" | grep '^Copyright:'
  done | sort -u
  printf '\n'
  printf 'The GNU Lesser General Public License version 3 follows, then the GNU General Public License version 3 that it supplements.\n\n'
  cat "$licenses/LGPL-3"
  printf '\n'
  cat "$licenses/GPL-3"

  heading "JSON for Modern C++ (nlohmann-json)"
  for f in "*" include/nlohmann/detail/conversions/to_chars.hpp include/nlohmann/detail/output/serializer.hpp; do
    stanza "$doc/nlohmann-json3-dev/copyright" "$f"
    printf '\n'
  done
  printf 'License: Expat (MIT)\n\n'
  license_text "$doc/nlohmann-json3-dev/copyright" Expat
  # The portability header it bundles (Hedley): its notice lines from the header itself.
  printf '\nThe portability header include/nlohmann/thirdparty/hedley/hedley.hpp (Hedley):\n\n'
  grep -m1 'SPDX-FileCopyrightText: .*Evan Nemerson' /usr/include/nlohmann/thirdparty/hedley/hedley.hpp | sed 's|^// *||'
  awk '/^\/\* Hedley/ { p = 1 } p { print } p && /\*\// { exit }' /usr/include/nlohmann/thirdparty/hedley/hedley.hpp
  printf '\nHedley is dedicated to the public domain by its author under CC0 1.0 Universal, whose text follows.\n\n'
  cat "$licenses/CC0-1.0"

  heading "libudev"
  printf 'The device list of the update screen comes from libudev, linked dynamically and used under the GNU Lesser General Public License version 2.1 or later (full text below).\n\n'
  stanza "$doc/libudev1/copyright" "*" | grep -v '^Files:'

  heading "SWUpdate client library (libswupdate)"
  printf 'The update progress is read through the update service client library, linked dynamically; its progress interface is used under the GNU Lesser General Public License version 2.1 or later (full text below).\n\n'
  awk 'BEGIN { RS = "" } /include\/progress_ipc\.h/ { print; exit }' "$doc/libswupdate0.1/copyright"
  printf '\n'
  printf 'The GNU Lesser General Public License version 2.1 follows.\n\n'
  cat "$licenses/LGPL-2.1"

  heading "Icons and dial"
  printf 'The icons of the screens and the dial of the gauges were drawn for this program and are part of it; they contain no third-party work.\n'
} >"$out"

if [ -n "$check" ]; then
  if ! cmp -s "$out" "$check"; then
    echo "make_notices.sh: $check is not what the licence files of this machine give; run gui/tools/make_notices.sh $check" >&2
    diff "$out" "$check" | head -20 >&2 || true
    exit 1
  fi
fi
