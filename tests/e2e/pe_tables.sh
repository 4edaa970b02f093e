#!/usr/bin/env bash
# Reads setup.exe's PE headers: 32-bit GUI program, system DLLs only, WndProc exported by name, the icon,
# version and manifest resources, no link time, and the size.
# BITS is 32 for the real program, 64 for the 64-bit test build of the same sources.
set -eu
objdump=$1
exe=$2
bits=${3:-32}
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
"$objdump" -p "$exe" >"$dump"

source "$(dirname "$0")/../support/check.sh"

imports=$(sed -n 's/^\s*DLL Name: //p' "$dump" | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | tr '\n' ' ')
echo "imports: $imports"
echo "exports: $exports"

if [ "$bits" = 32 ]; then
  check "PE32, 32-bit" grep -q 'Magic.*010b.*(PE32)' "$dump"
  check "i386 machine" bash -c "\"$objdump\" -f '$exe' | grep -q 'architecture: i386'"
else
  check "PE32+, 64-bit" grep -q 'Magic.*020b.*(PE32+)' "$dump"
fi
check "GUI subsystem" grep -q 'Subsystem.*(Windows GUI)' "$dump"
# ADVAPI32 asks the token about elevation and makes the private folder's
# access list; SHELL32 ("runas") is loaded from the system folder only when needed.
check "imports only KERNEL32, USER32, GDI32, MSVCRT and ADVAPI32" \
  test "$imports" = "ADVAPI32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL "
check "exports exactly WndProc, undecorated" test "$exports" = "WndProc "
# The resource name is stored in UTF-16; grep for its ASCII letters spaced by zero bytes.
check "icon resource IDI_SDIAPPLICATION" \
  bash -c "LC_ALL=C grep -c -a -P 'I\x00D\x00I\x00_\x00S\x00D\x00I\x00A\x00P\x00P\x00L\x00I\x00C\x00A\x00T\x00I\x00O\x00N\x00' '$exe' >/dev/null"
check "version resource VS_VERSION_INFO" \
  bash -c "LC_ALL=C grep -c -a -P 'V\x00S\x00_\x00V\x00E\x00R\x00S\x00I\x00O\x00N\x00_\x00I\x00N\x00F\x00O\x00' '$exe' >/dev/null"
# The manifest (type 24, id 1): Wine treats every program as DPI-aware, so only its text shows that
# Windows will. Its leaf in the resource tree gives the data's address and size; windres keeps the
# bytes as they are in setup.manifest.
manifest_leaf=$(sed -n '/^The .rsrc Resource Directory section/,/^ String table/p' "$dump" | awk '
  /^[0-9a-f]+   Entry: ID: / { type = $4 }
  type == "0x000018," && /^[0-9a-f]+     Entry: ID: / { name = $4 }
  type == "0x000018," && /Leaf: Addr:/ { print name, $4, $6 }')
echo "manifest leaf (name, address, size): $manifest_leaf"
manifest=""
if [ "$(wc -l <<<"$manifest_leaf")" = 1 ] && [ "${manifest_leaf%% *}" = "0x000001," ]; then
  read -r _ manifest_address manifest_size <<<"${manifest_leaf//,/}"
  image_base=$(sed -n 's/^ImageBase\s*//p' "$dump")
  read -r rsrc_vma rsrc_offset <<<"$("$objdump" -h "$exe" | awk '$2 == ".rsrc" { print $4, $6 }')"
  offset=$((manifest_address + 0x$image_base - 0x$rsrc_vma + 0x$rsrc_offset))
  manifest=$(tail -c +$((offset + 1)) "$exe" | head -c $((manifest_size)) | tr -d '\0')
fi
echo "manifest: $manifest"
check "one manifest resource, type 24 id 1" test -n "$manifest"
dpi_aware='<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
check "the manifest declares dpiAware true in the WindowsSettings namespace of 2005" \
  grep -qF "$dpi_aware" <<<"$manifest"
check "the manifest asks for no execution level (the installer detection still elevates setup.exe)" \
  bash -c "test -n \"\$1\" && ! grep -qi 'requestedExecutionLevel' <<<\"\$1\"" - "$manifest"
# A link time in the headers would make every build of the same commit differ.
check "no link time in the file header or the export table" \
  bash -c "grep -q '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' '$dump' && grep -q '^Time/Date stamp[[:space:]]*0\$' '$dump'"
if [ "$bits" = 32 ]; then
  size=$(stat -c %s "$exe")
  echo "size: $size bytes"
  # 30,208 bytes with the version resource; the archive checksums add 3,072, telling every
  # failure and reaching every folder name another 4,608 (37,888); holding the extraction
  # folder and walking the archive's layout before unpacking 3,072 more (40,960); the window
  # that answers throughout, its progress bar, the cancel, two languages and the DPI
  # declaration: 4,096 more (45,056).
  check "at most 44 KiB" test "$size" -le 45056
fi
check "SetDefaultDllDirectories is not imported statically, so systems without it still start" \
  bash -c "! grep -q 'SetDefaultDllDirectories' <<<\"\$(sed -n '/DLL Name: KERNEL32/,/DLL Name/p' '$dump')\""

finish
