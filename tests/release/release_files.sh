#!/usr/bin/env bash
# scripts/release as a maintainer runs it, after the win32 suite has run on build/win32: the zip holds
# exactly its files, with the tested setup.exe and velto-pack.exe and an example installer that
# builds; lintian finds no error in the .deb, whose velto-pack runs and whose manual page renders;
# cmake --install honours the prefix and DESTDIR; SHA256SUMS matches; and a second run in other,
# fresh build folders gives the same bytes for every file.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd -P)
source "$root/tests/support/check.sh"
cd "$root"
version=$(sed -n 's/^project(velto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$root/build/release
again=$root/build/release-again
tested=$root/build/win32
work=$(mktemp -d)
trap 'rm -rf "$work" "$again"' EXIT

scripts/release >/dev/null
zip=$out/velto-$version-win32.zip
deb=$out/velto-pack_${version}_amd64.deb
tarball=$out/velto-$version.tar.gz

# The zip: exactly these files, the programs the suite ran, the example installer that builds.
top=velto-$version-win32
expected=$(printf "$top/%s\n" LICENSE README.md docs/archive-format.md docs/installer-contract.md \
             examples/demo_installer.c setup.exe velto-pack.exe | sort)
check "the zip holds exactly the listed files" [ "$(unzip -Z1 "$zip" | sort)" = "$expected" ]
unzip -q "$zip" -d "$work/zip"
for exe in setup.exe velto-pack.exe; do
  check "the zip's $exe is build/win32's, the one the tests ran" cmp "$work/zip/$top/$exe" "$tested/$exe"
done
check "the zip's example installer is examples/demo_installer.c" \
  cmp "$work/zip/$top/examples/demo_installer.c" examples/demo_installer.c
check "the example installer builds as docs/installer-contract.md says" \
  bash -c 'cd "$1" && i686-w64-mingw32-gcc -Wall -Wextra -Werror -Os -s -mwindows \
             -o INSTALL.EXE demo_installer.c && [ -s INSTALL.EXE ]' _ "$work/zip/$top/examples"

# The .deb: lintian, then its files unpacked into a root of their own (nothing installed here).
lintian_status=0
lintian_said=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
lintian_said=$(grep -v 'root privileges' <<<"$lintian_said" || true)
check "lintian reports no error for the .deb${lintian_said:+ (it said: $lintian_said)}" \
  test "$lintian_status" -eq 0
dpkg-deb -x "$deb" "$work/deb"
check "the .deb's velto-pack runs and names its version and licence" \
  bash -c '"$1" --version | grep -q "^velto-pack $2\$" && "$1" --version | grep -q "Apache License 2.0"' \
  _ "$work/deb/usr/bin/velto-pack" "$version"
page=$work/deb/usr/share/man/man1/velto-pack.1.gz
warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null || echo "man failed")
check "man renders the .deb's page without warnings${warnings:+: $warnings}" test -z "$warnings"
check "the .deb's page renders its synopsis" \
  bash -c 'MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q "velto-pack create ARCHIVE"' _ "$page"
check "the .deb depends on the C and C++ libraries" \
  bash -c 'dpkg-deb -f "$1" Depends | grep -q "libc6 (>= .*libstdc++6 (>= "' _ "$deb"
for file in usr/share/bash-completion/completions/velto-pack usr/share/doc/velto-pack/copyright; do
  check "the .deb holds /$file" test -s "$work/deb/$file"
done

# cmake --install: the prefix and DESTDIR, for both kinds of build.
DESTDIR=$work/native cmake --install build/native --prefix /opt/velto >/dev/null
for file in bin/velto-pack share/man/man1/velto-pack.1 share/bash-completion/completions/velto-pack; do
  check "the native build installs /opt/velto/$file under DESTDIR" test -s "$work/native/opt/velto/$file"
done
cmake --install "$tested" --prefix "$work/win32" >/dev/null
for exe in setup.exe velto-pack.exe; do
  check "the win32 build installs bin/$exe" cmp "$work/win32/bin/$exe" "$tested/$exe"
done

check "the source archive is HEAD's" \
  bash -c 'cmp <(gzip -dc "$1") <(git archive --format=tar --prefix="velto-$2/" HEAD)' _ "$tarball" "$version"
check "SHA256SUMS matches the three files" bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' _ "$out"

# The same bytes again, from build folders at other paths.
scripts/release "$again" >/dev/null
for file in "$(basename "$zip")" "$(basename "$deb")" "$(basename "$tarball")" SHA256SUMS; do
  check "a second run in fresh build folders gives the same $file" cmp "$out/$file" "$again/release/$file"
done
finish
