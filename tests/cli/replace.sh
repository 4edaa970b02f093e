#!/usr/bin/env bash
# How velto-pack replaces files, end to end: a target changes only once its new content is
# complete, whatever holds it, links to it or interrupts the run, and no temporary file stays.
# "$@" is the command (velto-pack, or wine velto-pack.exe). VELTO_HOLDER, when set, is the
# Windows program that holds a file open (tests/win32/hold_file.cpp), started the same way.
set -u
source "$(cd "$(dirname "$0")" && pwd)/../support/check.sh"

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND..." >&2
  exit 2
fi
VP=("$@")
LAUNCHER=("${VP[@]:0:$#-1}") # wine, or nothing
NATIVE=0
[ "${VP[0]##*/}" = velto-pack ] && NATIVE=1

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# Relative paths only: they mean the same natively and under Wine.
set -m # background runs get SIGINT as a user's would, not ignored as in a script

# run ARGS...: runs velto-pack; sets RC and ERR (carriage returns dropped).
run() {
  "${VP[@]}" "$@" >out.txt 2>err.txt
  RC=$?
  ERR=$(tr -d '\r' <err.txt)
}
has() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
# The temporary files left in folder $1.
temps_in() { ls -A "$1" | grep -E '^velto-[0-9]+-[0-9]+\.tmp$'; }
no_temps_in() { [ -z "$(temps_in "$1")" ]; }
# Every name in folder $1 matches the extended regular expression $2: nothing else left there.
only_names() { ! ls -A "$1" | grep -qvE "$2"; }
# Waits until a temporary file is in folder $1 (at most a minute); fails if none came.
wait_for_temp() {
  for _ in $(seq 1200); do
    temps_in "$1" >/dev/null && return 0
    sleep 0.05
  done
  return 1
}
same_text() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
# A plain file (not a link) with the bytes of $2.
plain_copy_of() { [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$2"; }

mkdir in
printf 'new content' >in/victim
printf 'MZ' >in/INSTALL.EXE
run create -q new.tmp in
check "a first archive packs" [ "$RC" = 0 ]
run create -q one.tmp in/victim --no-installer

# --- the temporary file's own name ---------------------------------------

if [ "$NATIVE" = 1 ]; then
  # Names up to 255 bytes pack, so they extract too: the temporary name does not grow with them.
  for length in 244 255; do
    name=$(head -c "$length" /dev/zero | tr '\0' n)
    rm -rf long longout && mkdir long longout && printf 'long' >"long/$name"
    run create -q long.tmp long --no-installer
    run extract -q long.tmp -C longout
    check "an entry name of $length bytes extracts" \
      eval '[ "$RC" = 0 ] && same_text "longout/$name" long && no_temps_in longout'
  done

  # Every temporary name this process could take is taken (the pid stays through exec): the
  # message names the temporary file, not a target that does not exist.
  taken_rows=(
    "extract -q one.tmp -C x3" # the temporary file for x3/victim
    "create -q x3/victim in"   # the temporary file for the archive x3/victim
  )
  for row in "${taken_rows[@]}"; do
    rm -rf x3 && mkdir x3
    # shellcheck disable=SC2016,SC2086
    bash -c 'for n in $(seq 0 99); do : >"x3/velto-$$-$n.tmp"; done; exec "$@"' _ "${VP[@]}" $row \
      >out.txt 2>err.txt
    RC=$?
    ERR=$(cat err.txt)
    check "'$row' with no temporary name left names the temporary file" \
      eval '[ "$RC" = 1 ] && has "$ERR" "cannot create temporary file x3/velto-" && ! has "$ERR" "cannot create x3/victim"'
    check "'$row' with no temporary name left writes nothing" \
      eval '[ ! -e x3/victim ] && [ "$(ls x3 | wc -l)" = 100 ]'
  done
fi

# --- links: the link is replaced, the file it points to is left alone ------

# Each row: the command, and the target it writes, made beforehand as a link to outside.txt.
link_rows=(
  "extract -q one.tmp -C linked|linked/victim|in/victim"
  "create -q linked/link.tmp in|linked/link.tmp|new.tmp"
)
for row in "${link_rows[@]}"; do
  IFS='|' read -r command target expected <<<"$row"
  rm -rf linked && mkdir linked && printf 'outside' >outside.txt
  ln -s ../outside.txt "$target"
  # shellcheck disable=SC2086
  run $command
  check "'$command' onto a link leaves the file it points to alone" \
    eval '[ "$RC" = 0 ] && same_text outside.txt outside'
  check "'$command' onto a link puts the new file in the link's place" plain_copy_of "$target" "$expected"
done

# --- targets another process holds open (Windows) --------------------------

if [ -n "${VELTO_HOLDER:-}" ]; then
  # Each row: the command, its target, and the new content it should get.
  held_rows=(
    "extract -q one.tmp -C held|held/victim|in/victim"
    "create -q held/archive.tmp in|held/archive.tmp|new.tmp"
  )
  for row in "${held_rows[@]}"; do
    IFS='|' read -r command target expected <<<"$row"
    rm -rf held && mkdir held && printf 'old content' >"$target"
    "${LAUNCHER[@]}" "$VELTO_HOLDER" "$target" held/ready held/release &
    holder=$!
    for _ in $(seq 1200); do [ -e held/ready ] && break; sleep 0.05; done
    # shellcheck disable=SC2086
    run $command
    : >held/release
    wait "$holder"
    check "the holder held $target and let go on request" [ $? = 0 ]
    if cmp -s "$target" "$expected"; then
      check "'$command' onto a held file that it replaced exits 0" [ "$RC" = 0 ]
    else
      check "'$command' onto a held file keeps the old file" same_text "$target" "old content"
      check "'$command' onto a held file exits 1 naming it" \
        eval '[ "$RC" = 1 ] && has "$ERR" "${target##*/}"'
    fi
    check "'$command' onto a held file leaves nothing else" only_names held '^(ready|release|victim|archive\.tmp)$'
  done
fi

# --- interrupted runs -------------------------------------------------------

# A create is interrupted while it codes a large file; an extract while it goes through an
# archive of many small entries, each written to a temporary file first (an archive must be a
# regular file, so nothing can make extract wait half way).
if [ "${VELTO_EMULATED:-0}" = 1 ]; then
  head -c 4000000 /dev/urandom >big.bin
else
  head -c 32000000 /dev/urandom >big.bin
fi
if [ "$NATIVE" = 1 ]; then
  entries=20000
  # Each row: signal, and the exit status that says it ended the run.
  signal_rows=("INT|130" "TERM|143" "HUP|129")
else
  entries=1000
  # Wine passes Ctrl+C on for SIGINT only; the run ends with STATUS_CONTROL_C_EXIT's low byte.
  signal_rows=("INT|58")
fi
mkdir many && (cd many && seq -f 'f%05g' 1 $entries | xargs touch)
last=$(printf 'f%05d' $entries)
printf 'last' >"many/$last"
run create -q many.tmp many --no-installer

# stop_with_temp DIR JOB: stops the run JOB at a moment when it has a temporary file in DIR (each
# of many small entries has one only for a short while, too short to be seen by looking now and
# then). Native runs only: a stopped Wine process cannot be looked at this way.
stop_with_temp() {
  for _ in $(seq 20000); do
    kill -STOP "$2" 2>/dev/null || return 1
    temps_in "$1" >/dev/null && return 0
    kill -CONT "$2"
  done
  return 1
}

# interrupt WHAT JOB: once the run JOB has made its temporary file in stop/, sends it $signal and
# checks that it ends with $status.
interrupt() {
  if [ "$NATIVE" = 1 ] && [ "$1" = extract ]; then
    stop_with_temp stop "$2"
  else
    wait_for_temp stop
  fi
  check "$1 makes its temporary file before SIG$signal" [ $? = 0 ]
  kill -s "$signal" "$2"
  kill -CONT "$2" 2>/dev/null
  # A stopped job makes wait return at once, with 128 + SIGSTOP: wait again for its end.
  local ended
  wait "$2"
  ended=$?
  while [ "$ended" = $((128 + $(kill -l STOP))) ]; do
    wait "$2"
    ended=$?
  done
  check "$1 ends on SIG$signal with status $status" [ "$ended" = "$status" ]
}

for row in "${signal_rows[@]}"; do
  IFS='|' read -r signal status <<<"$row"

  rm -rf stop && mkdir stop && printf 'old archive' >stop/a.tmp
  "${VP[@]}" create -q stop/a.tmp big.bin --no-installer 2>/dev/null &
  interrupt create $!
  check "create interrupted by SIG$signal leaves no temporary file" only_names stop '^a\.tmp$'
  check "create interrupted by SIG$signal keeps the old archive" same_text stop/a.tmp "old archive"

  rm -rf stop && mkdir stop
  printf 'old victim' >"stop/$last"
  "${VP[@]}" extract -q many.tmp -C stop 2>/dev/null &
  interrupt extract $!
  check "extract interrupted by SIG$signal leaves no temporary file" only_names stop '^f[0-9]{5}$'
  check "extract interrupted by SIG$signal keeps the old file or puts the whole new one" \
    eval 'same_text "stop/$last" "old victim" || same_text "stop/$last" last'
done

finish
