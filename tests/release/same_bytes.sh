#!/usr/bin/env bash
# Builds the shipped programs (setup.exe, velto-pack.exe) twice from this checkout, in two
# build folders of different paths, and compares them byte for byte.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd -P)
source "$root/tests/support/check.sh"
a=$root/build/same-bytes/a
b=$root/build/same-bytes/second-build
rm -rf "$root/build/same-bytes"
for dir in "$a" "$b"; do
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel ${VELTO_WERROR:+-DVELTO_WERROR=$VELTO_WERROR} >/dev/null
  cmake --build "$dir" -j2 --target setup velto-pack >/dev/null
done
for exe in setup.exe velto-pack.exe; do
  check "$exe: the same $(stat -c %s "$a/$exe") bytes from both builds ($(sha256sum <"$a/$exe" | cut -c1-16))" \
    cmp "$a/$exe" "$b/$exe"
done
finish
rm -rf "$root/build/same-bytes"
