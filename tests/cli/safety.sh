#!/usr/bin/env bash
# What velto-pack must never overwrite: its own inputs, the archive it reads, things that are not
# files, and (with --keep) files that exist. "$@" is the command (velto-pack, or wine velto-pack.exe).
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND..." >&2
  exit 2
fi
VP=("$@")
case "${!#}" in
  *.exe) NATIVE=0 ;;
  *) NATIVE=1 ;;
esac
source "$(cd "$(dirname "$0")" && pwd)/../support/check.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# Relative paths only: they mean the same natively and under Wine.
unset SOURCE_DATE_EPOCH

# run ARGS...: runs velto-pack; sets RC, OUT and ERR (carriage returns dropped, \ made /).
run() {
  "${VP[@]}" "$@" >out.txt 2>err.txt
  RC=$?
  OUT=$(tr -d '\r' <out.txt)
  ERR=$(tr -d '\r' <err.txt | tr '\\' /)
}
# expect WHAT TEST...: check, and on failure what the command said.
expect() {
  local before=$failed
  check "$@"
  [ "$failed" = "$before" ] || echo "  exit $RC; stderr: ${ERR:0:600}"
}
has() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
lines() { printf '%s\n' "$1" | grep -c .; }
# listed DIR NAMES...: folder DIR holds exactly NAMES (nothing written, no temporary file left).
listed() {
  local dir=$1
  shift
  [ "$(ls -A "$dir")" = "$(printf '%s\n' "$@")" ]
}

mkdir c1 c2 c3 keep
echo installer >c1/INSTALL.EXE
cp c1/INSTALL.EXE c2/ && cp c1/INSTALL.EXE c3/
echo "read me" >c3/README.txt
mkdir c2/sub && echo "not packed" >c2/sub/inner.txt

# --- create: the archive among the inputs -----------------------------------

run create c3/README.txt c3
expect "an archive path on an input file of a folder is refused" eval \
  '[ "$RC" = 2 ] && has "$ERR" "c3/README.txt: is the archive path but not an archive"'
expect "... and the file is intact, nothing written" eval \
  '[ "$(cat c3/README.txt)" = "read me" ] && listed c3 INSTALL.EXE README.txt'

for spelling in c1/INSTALL.EXE c1/./INSTALL.EXE c1/../c1/INSTALL.EXE; do
  run create "$spelling" c1/INSTALL.EXE
  expect "an archive path $spelling naming a file operand is refused" eval \
    '[ "$RC" = 2 ] && has "$ERR" "a file cannot be packed into itself"'
  expect "... and the file is intact" eval '[ "$(cat c1/INSTALL.EXE)" = installer ] && listed c1 INSTALL.EXE'
done

# Rebuilding in place: the earlier archive is skipped, never nested.
run create c2/SETUP.TMP c2
expect "a first build into the folder being packed works" eval \
  '[ "$RC" = 0 ] && [ "$(lines "$ERR")" = 1 ] && has "$ERR" "c2/sub: skipped: a subfolder"'
cp c2/SETUP.TMP first.bin
run create c2/SETUP.TMP c2
expect "a rebuild skips the earlier archive with a note" eval \
  '[ "$RC" = 0 ] && has "$ERR" "c2/SETUP.TMP: skipped: this is the archive being written"'
expect "... and gives the same archive again" cmp -s first.bin c2/SETUP.TMP
run list c2/SETUP.TMP
expect "... which holds the installer alone" eval '[ "$(lines "$OUT")" = 1 ] && has "$OUT" INSTALL.EXE'

# --- create: an archive path that is not a file -------------------------------

run create c3 c1/INSTALL.EXE
expect "an archive path on a folder is refused" eval \
  '[ "$RC" = 2 ] && has "$ERR" "c3: exists and is not a regular file (a folder)"'
expect "... and the folder is left as it was" eval \
  '[ "$(cat c3/README.txt)" = "read me" ] && listed c3 INSTALL.EXE README.txt &&
   ! ls -A | grep -q "^c3\\."'

# --- extract: the archive among the entries, existing files ---------------------

mkdir self && cp c1/INSTALL.EXE self/ && echo "inner" >self/SELF.TMP
run create keep/SELF.TMP self
cp keep/SELF.TMP self.bin
run extract keep/SELF.TMP -C keep
expect "an entry that would replace the archive being read is refused" eval \
  '[ "$RC" = 1 ] && has "$ERR" "entry 2 (SELF.TMP): keep/SELF.TMP is the archive being read"'
expect "... the other entries are extracted" eval '[ "$(cat keep/INSTALL.EXE)" = installer ]'
expect "... and the archive is intact" cmp -s self.bin keep/SELF.TMP

mkdir fresh
run extract c2/SETUP.TMP -C fresh
expect "extracting into an empty folder says nothing" eval '[ "$RC" = 0 ] && [ -z "$ERR" ]'
echo "changed by hand" >fresh/INSTALL.EXE
run extract c2/SETUP.TMP -C fresh -q
expect "an existing file is replaced with a note, also with -q" eval \
  '[ "$RC" = 0 ] && [ "$ERR" = "velto-pack: fresh/INSTALL.EXE: replaced the existing file" ]'
expect "... and holds the entry" eval '[ "$(cat fresh/INSTALL.EXE)" = installer ]'
for keep in -k --keep; do
  echo "changed by hand" >fresh/INSTALL.EXE
  run extract c2/SETUP.TMP "$keep" -C fresh
  expect "$keep leaves an existing file as it is and says so" eval \
    '[ "$RC" = 0 ] && [ "$ERR" = "velto-pack: fresh/INSTALL.EXE: kept the existing file (--keep)" ]'
  expect "... its bytes untouched" eval '[ "$(cat fresh/INSTALL.EXE)" = "changed by hand" ] && listed fresh INSTALL.EXE'
done
# Two entries A.TXT holding "abc" (dated 1995-12-24 12:30:30): name, header, flag 07, literals.
entry='\x05\x00A.TXT\x57\x74\x13\x00\x0f\0\0\0\x1e\0\0\0\x0c\0\0\0\x18\0\0\0\x0c\0\0\0\x0f\0\0\0'
entry+='\x03\0\0\0\x04\0\0\0\x07abc'
printf "\x02\x00$entry$entry" >twice.tmp
mkdir twice
run extract twice.tmp -k -C twice
expect "with --keep, a second entry of the same name leaves the first one's file" eval \
  '[ "$RC" = 0 ] && [ "$ERR" = "velto-pack: twice.tmp: warning: entry 2 (A.TXT): an earlier entry of the same name is kept" ] &&
   [ "$(cat twice/A.TXT)" = abc ]'
run create -k x.tmp c1
expect "-k is for extract only" eval '[ "$RC" = 2 ] && has "$ERR" "-k applies to extract only"'
run --help
expect "--help explains --keep and what create skips" eval \
  'has "$OUT" "-k, --keep" && has "$OUT" "subfolders (they are not packed)" && has "$OUT" "A link to a file is followed"'

# --- POSIX only: links, FIFOs, devices, sockets --------------------------------

if [ "$NATIVE" = 1 ]; then
  mkdir odd && cp c1/INSTALL.EXE odd/ && echo "target bytes" >target.txt
  ln -s ../target.txt odd/link.txt
  ln -s nowhere odd/dangling
  mkfifo odd/fifo
  python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("odd/socket")' 2>/dev/null
  run create odd.tmp odd
  expect "a folder's FIFO and dangling link are skipped, each named" eval \
    '[ "$RC" = 0 ] && has "$ERR" "odd/fifo: skipped: not a regular file (a device, FIFO or socket)" &&
     has "$ERR" "odd/dangling: skipped: a link to nothing (dangling link)"'
  if [ -S odd/socket ]; then
    expect "... and so is a socket" has "$ERR" "odd/socket: skipped: not a regular file"
  fi
  mkdir odd.out
  run extract odd.tmp -C odd.out
  expect "a link to a file is packed under its own name with the target's bytes" eval \
    '[ "$RC" = 0 ] && listed odd.out INSTALL.EXE link.txt &&
     [ "$(cat odd.out/link.txt)" = "target bytes" ]'

  mkfifo pipe
  run create pipe c1/INSTALL.EXE
  expect "an archive path on a FIFO is refused (without blocking on it)" eval \
    '[ "$RC" = 2 ] && has "$ERR" "pipe: exists and is not a regular file" && [ -p pipe ] &&
     ! ls -A | grep -q "^pipe\\."'

  ln -s c1/INSTALL.EXE alias
  run create alias c1/INSTALL.EXE
  expect "an archive path linked to a file operand is refused" eval \
    '[ "$RC" = 2 ] && [ -L alias ] && [ "$(cat c1/INSTALL.EXE)" = installer ]'
  ln -s target.txt to-target
  run create to-target c1/INSTALL.EXE
  expect "an archive path on a link to another file replaces the link, not its target" eval \
    '[ "$RC" = 0 ] && [ ! -L to-target ] && [ "$(cat target.txt)" = "target bytes" ]'

  if [ "$(id -u)" = 0 ] && mknod nulldev c 1 3 2>/dev/null; then
    run create nulldev c1/INSTALL.EXE
    expect "as root, an archive path on a device node is refused and the node stays" eval \
      '[ "$RC" = 2 ] && has "$ERR" "nulldev: exists and is not a regular file" && [ -c nulldev ]'
  fi
fi

finish
