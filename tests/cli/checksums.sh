#!/usr/bin/env bash
# The checksum trailer as a user meets it: create writes it, test, list and extract check it, and
# a damaged byte anywhere is caught. "$@" is the command (velto-pack, or wine velto-pack.exe).
set -u

# shellcheck source=../support/cli.sh
. "$(dirname "$0")/../support/cli.sh"
export TZ=Europe/Berlin SOURCE_DATE_EPOCH=978307200

# flip FILE OFFSET: the archive with the byte at OFFSET changed (xor 01), as flipped.tmp.
flip() {
  cp "$1" flipped.tmp
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 1)))" | dd of=flipped.tmp bs=1 seek="$2" conv=notrunc 2>/dev/null
}

mkdir in
program >in/INSTALL.EXE
printf 'abc' >in/abc.txt
seq 1 3000 >in/numbers.txt

run create -q plain.tmp in --no-checksums
run create -q a.tmp in
expect "create writes checksums by default, --no-checksums the plain format" \
  eval '[ "$RC" = 0 ] && [ $(($(stat -c %s a.tmp) - $(stat -c %s plain.tmp))) = $((24 + 4 * 3)) ]'
expect "the archive with checksums is the plain one with the trailer after it" \
  cmp -s -n "$(stat -c %s plain.tmp)" a.tmp plain.tmp
expect "the trailer ends in its magic" [ "$(tail -c 4 a.tmp)" = vcrc ]

run test a.tmp
expect "test of a sound archive verifies its checksums" \
  eval '[ "$RC" = 0 ] && has "$OUT" "3 entries, all sound, checksums verified" && [ -z "$ERR" ]'
run test plain.tmp
expect "test of an archive without them says so" \
  eval '[ "$RC" = 0 ] && has "$OUT" "3 entries, all sound, no checksums" && [ -z "$ERR" ]'

run list -v a.tmp
expect "list -v shows each entry's CRC-32 (abc: 352441C2)" \
  eval '[ "$RC" = 0 ] && printf "%s\n" "$OUT" | grep -q "^abc.txt .* 352441C2  2001-01-01 01:00:00$"'
run list -v plain.tmp
expect "list -v without checksums shows dashes" \
  eval '[ "$RC" = 0 ] && printf "%s\n" "$OUT" | grep -q "^abc.txt .* --------  2001-01-01"'
run list a.tmp
expect "list without -v is as it was" eval '[ "$RC" = 0 ] && ! has "$OUT" 352441C2'

mkdir out
run extract -q a.tmp -C out
expect "extract of a sound archive" eval '[ "$RC" = 0 ] && cmp -s in/numbers.txt out/numbers.txt && [ -z "$ERR" ]'

# Where the bytes of entry abc.txt lie: its name, the 36-byte header, then the flag byte and
# the literal a.
name=$(grep -abo abc.txt a.tmp | head -n 1 | cut -d: -f1)
literal=$((name + 7 + 36 + 1))
size=$(stat -c %s a.tmp)
trailer=$((size - 36))
# Each row: offset of the flipped byte, and the stable part of test's message.
damage_rows=(
  "$literal|entry 2 (abc.txt): checksum differs: its 3 bytes give CRC-32"
  "$((name + 3))|archive checksum differs"
  "$((name + 7 + 4))|archive checksum differs"
  "$((trailer + 8))|checksum trailer damaged"
  "$((size - 10))|checksum trailer damaged"
  "$((size - 2))|checksum trailer damaged (the 36 bytes from byte $trailer"
)
for row in "${damage_rows[@]}"; do
  at=${row%%|*}
  message=${row#*|}
  flip a.tmp "$at"
  run test flipped.tmp
  expect "a byte flipped at $at: test exits 1 saying '$message'" \
    eval '[ "$RC" = 1 ] && has "$ERR" "velto-pack: flipped.tmp: $message" && ! has "$OUT" "all sound"'
done

# extract checks as it writes: the damaged entry is not left, the others are, exit 1.
flip a.tmp "$literal"
rm -rf out && mkdir out
run extract -q flipped.tmp -C out
expect "extract leaves no file whose bytes differ from their checksum" \
  eval '[ "$RC" = 1 ] && has "$ERR" "checksum differs" && [ ! -e out/abc.txt ] && cmp -s in/numbers.txt out/numbers.txt'
expect "and no temporary file" [ "$(ls -A out | tr '\n' ' ')" = "INSTALL.EXE numbers.txt " ]

# Damage in an entry's tokens is blamed on that entry, and the archive's CRC is the true one.
numbers=$(grep -abo numbers.txt a.tmp | head -n 1 | cut -d: -f1)
cp a.tmp longer.tmp
# A reference's length made 18: the entry's data gives more bytes than its header says.
printf '\xff' | dd of=longer.tmp bs=1 seek=$((numbers + 11 + 36 + 60)) conv=notrunc 2>/dev/null
crc=$(head -c "$trailer" longer.tmp | gzip -c | tail -c 8 | od -An -tx4 -N4 | tr -d ' ' | tr a-f A-F)
run test longer.tmp
expect "damaged tokens: the entry's data is blamed and the archive CRC is the true $crc" \
  eval '[ "$RC" = 1 ] && has "$ERR" "entry 3 (numbers.txt): sizes do not match" &&
    has "$ERR" "archive checksum differs: bytes 0 to $trailer give CRC-32 $crc" &&
    has "$ERR" "the damaged data of entry 3" && ! has "$ERR" "name, header"'

# Cut inside the trailer, and bytes after the last entry that are no trailer at all.
for cut in 1 2 3 $((36 - 1)); do
  head -c $((trailer + cut)) a.tmp >cut.tmp
  run test cut.tmp
  expect "an archive cut $cut bytes into its trailer fails test" \
    eval '[ "$RC" = 1 ] && has "$ERR" "checksum trailer damaged (the $cut bytes from byte $trailer"'
done
{ cat plain.tmp; printf 'junk'; } >junk.tmp
run test junk.tmp
expect "other bytes after the last entry fail test too" \
  eval '[ "$RC" = 1 ] && has "$ERR" "4 bytes after the last entry (from byte $trailer) are no checksum trailer"'

finish
