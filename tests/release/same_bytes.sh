#!/usr/bin/env bash
# Builds the shipped programs (setup.exe, velto-pack.exe) twice from this checkout, in two
# build folders of different paths, and compares them byte for byte.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd -P)
a=$root/build/same-bytes/a
b=$root/build/same-bytes/second-build
rm -rf "$root/build/same-bytes"
for dir in "$a" "$b"; do
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "$dir" -j2 --target setup velto-pack >/dev/null
done
status=0
for exe in setup.exe velto-pack.exe; do
  if cmp "$a/$exe" "$b/$exe"; then
    echo "ok   $exe: the same $(stat -c %s "$a/$exe") bytes from both builds ($(sha256sum < "$a/$exe" | cut -c1-16))"
  else
    echo "FAIL $exe differs between the two builds"
    status=1
  fi
done
[ $status -ne 0 ] || rm -rf "$root/build/same-bytes"
exit $status
