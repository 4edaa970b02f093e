#!/usr/bin/env bash
# Entry names on their way to Windows, as a user runs velto-pack: code pages, case, device names.
# "$@" is the command (velto-pack, or wine velto-pack.exe). Under Wine the files the shell makes
# here (UTF-8 names on the Linux side) reach velto-pack.exe as Unicode names, so the same checks
# hold there.
set -u

# shellcheck source=../support/cli.sh
. "$(dirname "$0")/../support/cli.sh"
export TZ=Europe/Berlin LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH
native=false
[ "${VP[0]##*/}" = velto-pack ] && native=true

# The bytes of a file, or of a string, as " 4c 69 ...", to look for stored names in an archive.
bytes_of_file() { od -An -v -tx1 "$1" | tr -s ' \n' '  '; }
bytes_of() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' '  '; }
# codepage_option PAGE: sets OPTION to what asks for code page PAGE (nothing for the default).
codepage_option() {
  OPTION=()
  [ "$1" = 1252 ] || OPTION=(--codepage "$1")
}
# No archive and no temporary file of one.
nothing_written() { [ -z "$(ls -A | grep -E '\.tmp' || true)" ]; }

# Hand-made archives (le16 and abc_entry: tests/support/run.sh): entries NAME... writes counted
# names (given as printf formats) each followed by the entry for "abc" dated 1995-12-24 12:30:30.
entries() {
  le16 $#
  local name
  for name in "$@"; do
    name=$(printf "$name"; echo .)
    name=${name%.}
    le16 "$(printf '%s' "$name" | wc -c)"
    printf '%s' "$name"
    abc_entry
  done
}

# --- names stored in a code page and converted back ----------------------------

# Each row: code page, the file name, and the bytes its name is stored as.
round_trip_rows=(
  "1252|Lizenz_für.txt|4c 69 7a 65 6e 7a 5f 66 fc 72 2e 74 78 74"
  "1250|Łódź.txt|a3 f3 64 9f 2e 74 78 74"
)
for row in "${round_trip_rows[@]}"; do
  IFS='|' read -r page file stored <<<"$row"
  rm -rf in out a.tmp && mkdir in out
  printf 'MZ' >in/INSTALL.EXE
  printf 'text for %s' "$page" >"in/$file"
  codepage_option "$page"
  run create a.tmp in "${OPTION[@]}"
  expect "create packs $file in code page $page" eval '[ "$RC" = 0 ] && [ -z "$ERR" ]'
  length=$(printf '%02x' $(($(echo "$stored" | wc -w))))
  expect "the archive holds $file as its code-page $page bytes" \
    has "$(bytes_of_file a.tmp)" " $length 00 $stored "
  expect "the archive does not hold the UTF-8 bytes of $file" \
    eval '! has "$(bytes_of_file a.tmp)" "$(bytes_of "$file")"'
  run list a.tmp "${OPTION[@]}"
  expect "list shows $file as it was named" eval '[ "$RC" = 0 ] && has "$OUT" "$file "'
  run extract a.tmp -C out "${OPTION[@]}"
  expect "extract gives back $file under its own name" \
    eval '[ "$RC" = 0 ] && cmp -s "in/$file" "out/$file" && [ "$(ls out | wc -l)" = 2 ]'
done

# Names on the command line and folders that no ANSI code page of this machine holds all of:
# velto-pack.exe takes its arguments and reaches its files as Unicode.
rm -rf Ω Ψ_out && mkdir Ω Ψ_out && printf 'MZ' >Ω/INSTALL.EXE
run create Σ_archiv.tmp Ω/INSTALL.EXE
expect "create takes a Greek archive name and folder" eval '[ "$RC" = 0 ] && [ -f Σ_archiv.tmp ]'
run extract Σ_archiv.tmp -C Ψ_out
expect "extract reads a Greek archive name into a Greek folder" \
  eval '[ "$RC" = 0 ] && cmp -s Ω/INSTALL.EXE Ψ_out/INSTALL.EXE'
rm -rf Ω Ψ_out Σ_archiv.tmp

# ASCII names give the same bytes as always, whatever the code page: the hand-made archive.
rm -rf in a.tmp && mkdir in
printf abc >in/INSTALL.EXE && touch -d '1995-12-24 12:30:30' in/INSTALL.EXE
entries INSTALL.EXE >want.tmp
for option in "" --codepage=932; do
  # shellcheck disable=SC2086
  run create a.tmp in --no-checksums $option
  expect "an ASCII name gives the archive's bytes unchanged (${option:-default code page})" \
    eval '[ "$RC" = 0 ] && cmp -s a.tmp want.tmp'
  rm -f a.tmp
done
rm -f want.tmp

# --- what create refuses, writing nothing -------------------------------------

mkdir -p ok && printf 'MZ' >ok/INSTALL.EXE
# Each row: code page, files to make in bad/ (beside ok/INSTALL.EXE, separated by spaces),
# and the stable part of the message.
refusal_rows=(
  "1252|łódź.txt|code page 1252"         # Polish, which Western European lacks
  "1252|Ελλάδα.txt|code page 1252"       # Greek likewise
  "1250|Ελλάδα.txt|code page 1250"       # and Central European
  "932|ソフト.txt|separator"             # a backslash as the second byte of ソ in 932
  "1252|ä.txt Ä.txt|differing only in case"
  "1253|Σ.txt σ.txt|differing only in case"  # Greek in the Greek code page
  "1252|COM0|reserved device name"       # port 0, reserved on current Windows
  "1252|lpt0.txt|reserved device name"
  "1252|COM¹|reserved device name"       # superscript one, a port number to Windows
  "1252|LPT².log|reserved device name"
)
for row in "${refusal_rows[@]}"; do
  IFS='|' read -r page files message <<<"$row"
  rm -rf bad && mkdir bad
  for file in $files; do printf x >"bad/$file"; done
  codepage_option "$page"
  run create a.tmp ok bad "${OPTION[@]}"
  expect "create refuses '$files' in code page $page with exit 2" \
    eval '[ "$RC" = 2 ] && has "$ERR" "$message"'
  expect "create names the file '${files%% *}'" eval 'has "$ERR" "${files%% *}"'
  expect "create writes nothing for '$files'" nothing_written
done
rm -rf bad

# --- stored names that are not valid in the code page ---------------------------

rm -rf out && mkdir out
entries '\x81.txt' ok.txt >bad.tmp
run list bad.tmp
expect "list shows a name 1252 lacks with its bytes escaped" \
  eval '[ "$RC" = 0 ] && has "$OUT" "\\x81.txt " && has "$ERR" "not valid in code page 1252"'
run extract bad.tmp -C out
expect "extract skips a name 1252 lacks, exit 1, and goes on" \
  eval '[ "$RC" = 1 ] && has "$ERR" "entry 1 (\\x81.txt): name not valid in code page 1252, not extracted" && [ "$(ls out)" = ok.txt ]'
entries 'x\x83' >bad.tmp
run extract bad.tmp -C out --codepage 932
expect "extract skips a name cut inside a double-byte character" \
  eval '[ "$RC" = 1 ] && has "$ERR" "(x\\x83): name not valid in code page 932" && [ "$(ls out)" = ok.txt ]'
rm -f bad.tmp

# --- the same name twice in an archive -----------------------------------------

rm -rf out && mkdir out
entries '\xe4.txt' '\xc4.txt' same.txt same.txt >twice.tmp
run extract twice.tmp -C out
expect "extract warns when an entry has an earlier one's name" \
  eval '[ "$RC" = 0 ] && has "$ERR" "warning: entry 4 (same.txt): replaces an earlier entry of the same name"'
if $native; then
  expect "extract says that names differing only in case are two files here, one on Windows" \
    eval 'has "$ERR" "warning: entry 2 (Ä.txt): differs only in case from an earlier entry (ä.txt): two files here, but one on Windows" && [ -f out/ä.txt ] && [ -f out/Ä.txt ]'
else
  expect "extract says that names differing only in case replace one another" \
    has "$ERR" "warning: entry 2 (Ä.txt): replaces an earlier entry of the same name"
fi
rm -f twice.tmp

# --- the option itself ----------------------------------------------------------

run --help
expect "--help explains --codepage" eval 'has "$OUT" "--codepage N" && has "$OUT" "1252"'
# Each row: arguments that are bad usage, and the stable part of the message.
usage_rows=(
  "list a.tmp --codepage 65001|--codepage 65001: not a Windows ANSI code page"
  "list a.tmp --codepage 437|--codepage 437: not a Windows ANSI code page"
  "list a.tmp --codepage=latin1|--codepage latin1: not a Windows ANSI code page"
  "list a.tmp --codepage|--codepage needs a code page number"
  "list a.tmp --codepage 1250 --codepage 1252|--codepage given twice"
  "test a.tmp --codepage 1252|--codepage applies to create, list and extract only"
)
for row in "${usage_rows[@]}"; do
  # shellcheck disable=SC2086
  run ${row%%|*}
  expect "'${row%%|*}' is bad usage, exit 2" \
    eval '[ "$RC" = 2 ] && has "$ERR" "${row#*|}" && has "$ERR" "usage:"'
done

finish
