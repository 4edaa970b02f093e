#!/usr/bin/env bash
# create on several threads as a user meets it: -j and VELTO_JOBS, the same archive for every
# number of threads, many small files and large ones mixed, the error of the earliest file.
# "$@" is the command (velto-pack, or wine velto-pack.exe).
set -u

# shellcheck source=../support/cli.sh
. "$(dirname "$0")/../support/cli.sh"
export TZ=Europe/Berlin SOURCE_DATE_EPOCH=978307200
unset VELTO_JOBS
lacks() { ! has "$1" "$2"; }

# make_bytes SEED SIZE: SIZE bytes of a mix of text and noise, different for each seed.
make_bytes() {
  awk -v seed="$1" -v size="$2" 'BEGIN {
    srand(seed)
    for (n = 0; n < size; n += length(piece)) {
      if (rand() < 0.5) piece = sprintf("line %d of file %d: value %x\n", n, seed, rand() * 65536)
      else for (piece = ""; length(piece) < 40;) piece = piece sprintf("%c", 33 + int(rand() * 90))
      printf "%s", piece
    }
  }' | head -c "$2"
}

# Many small files (sizes 0 to about 200 KiB, sorted by name in a different order than by size)
# and, in a second folder, the same with files that are split over threads (2 MiB and more).
mkdir small mixed
program >small/INSTALL.EXE
for i in $(seq 1 120); do make_bytes "$i" $(((i * 7919) % 200000)) >"small/f$i.dat"; done
: >small/empty.txt
cp small/* mixed/
make_bytes 1000 $((3 * 1024 * 1024 + 17)) >mixed/big1.bin
make_bytes 1001 $((2 * 1024 * 1024)) >mixed/f50b.bin
head -c $((5 * 1024 * 1024)) /dev/zero >mixed/zeros.bin

for folder in small mixed; do
  run create -q -j 1 "$folder-1.tmp" "$folder"
  expect "$folder: create -j 1" [ "$RC" = 0 ]
  for jobs in 2 4 7; do
    run create -q -j "$jobs" "$folder-$jobs.tmp" "$folder"
    expect "$folder: create -j $jobs writes the bytes of -j 1" \
      eval '[ "$RC" = 0 ] && cmp -s "$folder-1.tmp" "$folder-$jobs.tmp"'
  done
  VELTO_JOBS=3 run create -q "$folder-env.tmp" "$folder"
  expect "$folder: VELTO_JOBS=3 writes the same bytes" \
    eval '[ "$RC" = 0 ] && cmp -s "$folder-1.tmp" "$folder-env.tmp"'
  run create -q "$folder-default.tmp" "$folder"
  expect "$folder: the default (one thread per processor) writes the same bytes" \
    eval '[ "$RC" = 0 ] && cmp -s "$folder-1.tmp" "$folder-default.tmp"'
  run test "$folder-4.tmp"
  expect "$folder: the archive made on four threads tests sound" eval '[ "$RC" = 0 ] && [ -z "$ERR" ]'
  mkdir "out-$folder"
  run extract -q "$folder-4.tmp" -C "out-$folder"
  expect "$folder: it extracts to the very files packed" \
    eval '[ "$RC" = 0 ] && diff -r "$folder" "out-$folder" >/dev/null'
done

# -j wins over VELTO_JOBS, even over one that is not a number.
VELTO_JOBS=many run create -q -j 2 env-wins.tmp small
expect "-j wins over VELTO_JOBS" eval '[ "$RC" = 0 ] && cmp -s small-1.tmp env-wins.tmp'

# Each row: arguments that are bad usage, and what the message says.
usage_rows=(
  "create a.tmp small -j 0|-j 0: not a number of threads from 1 to 256"
  "create a.tmp small -j 257|-j 257: not a number of threads"
  "create a.tmp small --jobs=x|--jobs x: not a number of threads"
  "create a.tmp small -j|-j needs a number of threads"
  "create a.tmp small -j 2 --jobs 3|--jobs given twice"
  "list small-1.tmp -j 2|-j applies to create only"
  "extract small-1.tmp --jobs=2|--jobs applies to create only"
)
for row in "${usage_rows[@]}"; do
  # shellcheck disable=SC2086
  run ${row%%|*}
  expect "bad usage '${row%%|*}' exits 2: ${row#*|}" \
    eval '[ "$RC" = 2 ] && has "$ERR" "${row#*|}" && [ ! -e a.tmp ]'
done
for value in 0 -1 1x 300; do
  VELTO_JOBS=$value run create a.tmp small
  expect "VELTO_JOBS=$value is refused with exit 2, nothing written" \
    eval '[ "$RC" = 2 ] && has "$ERR" "VELTO_JOBS $value: not a number of threads" && [ ! -e a.tmp ]'
done
VELTO_JOBS= run create -q empty-env.tmp small
expect "an empty VELTO_JOBS counts as unset" eval '[ "$RC" = 0 ] && cmp -s small-1.tmp empty-env.tmp'

# More threads than files, and than processors: the same bytes.
run create -q -j 64 few.tmp small/INSTALL.EXE small/f1.dat
run create -q -j 1 few-1.tmp small/INSTALL.EXE small/f1.dat
expect "-j 64 on two files writes the bytes of -j 1" \
  eval '[ "$RC" = 0 ] && cmp -s few.tmp few-1.tmp'

# A file whose size changes between the look and the read: /proc's files
# say 0 bytes and have more (Linux only). The error named is that of the
# earliest such file in archive order, whatever the number of threads, and
# nothing is written.
if [ -r /proc/version ] && [ -r /proc/cpuinfo ] && [ "${VP[0]##*/}" = velto-pack ]; then
  for jobs in 1 4; do
    run create -j "$jobs" a.tmp small/INSTALL.EXE small/f1.dat /proc/version small/f2.dat /proc/cpuinfo
    expect "-j $jobs: the earliest changed file is the error, nothing written" \
      eval '[ "$RC" = 1 ] && has "$ERR" "velto-pack: /proc/version: changed while being packed" &&
            lacks "$ERR" cpuinfo && [ ! -e a.tmp ] && [ -z "$(ls -A | grep -E "^velto-[0-9]+-" || true)" ]'
  done
fi

# Files that another program holds locked (Windows): the error is that of the
# earliest, whatever the number of threads, and nothing is written.
if [ -n "${VELTO_HOLDER:-}" ]; then
  launcher=("${VP[@]:0:${#VP[@]}-1}")
  holders=()
  for file in f2.dat f4.dat; do
    "${launcher[@]}" "$VELTO_HOLDER" "small/$file" "ready.$file" release --exclusive &
    holders+=($!)
  done
  for _ in $(seq 1200); do [ -e ready.f2.dat ] && [ -e ready.f4.dat ] && break; sleep 0.05; done
  for jobs in 1 4; do
    run create -j "$jobs" a.tmp small/INSTALL.EXE small/f1.dat small/f2.dat small/f3.dat small/f4.dat
    expect "-j $jobs: of two locked files the earliest is the error, nothing written" \
      eval '[ "$RC" = 1 ] && has "$ERR" "velto-pack: small/f2.dat: cannot open" &&
            lacks "$ERR" f4.dat && [ ! -e a.tmp ] && [ -z "$(ls -A | grep -E "^velto-[0-9]+-" || true)" ]'
  done
  : >release
  for holder in "${holders[@]}"; do wait "$holder"; done
fi

# The progress line (drawn on a terminal only, after half a second): one
# line, rewritten in place, whose count only grows. Natively, where script
# gives velto-pack a terminal.
if command -v script >/dev/null && [ "${VP[0]##*/}" = velto-pack ]; then
  mkdir noise
  program >noise/INSTALL.EXE
  for i in $(seq 1 24); do head -c $((2 * 1024 * 1024 - i * 4096)) /dev/urandom >"noise/n$i.bin"; done
  head -c $((6 * 1024 * 1024)) /dev/urandom >noise/n0.bin
  script -qec "$(printf '%q ' "${VP[@]}") create -j 2 noise.tmp noise" typescript >/dev/null 2>&1
  # Each draw starts with a carriage return: "<done> of <total>, <rate>/s".
  tr '\r' '\n' <typescript | sed -n 's/^\([0-9.]*\) \([KMG]*i*B\) of .*/\1 \2/p' |
    awk '{m = $2 == "B" ? 1 : $2 == "KiB" ? 1024 : $2 == "MiB" ? 1048576 : 1073741824; printf "%d\n", $1 * m}' >drawn.txt
  expect "create on two threads drew a progress line" [ -s drawn.txt ]
  expect "the progress line only moves forward" sort -c -n drawn.txt
  expect "and stays one line: no line feed between draws" \
    eval '[ "$(grep -vc "^Script \(started\|done\)" typescript)" = 1 ]'
fi

finish
