#!/usr/bin/env bash
# scripts/i386 as its callers rely on it, on both roads: here (where this kernel runs i386
# code) and in the emulated VM (forced with --vm, so that it is tested on every machine).
# With --wine EXE, each road also runs EXE --version under 32-bit Wine in a fresh prefix.
set -eu
unset VELTO_I386_VM  # each road is chosen here, the VM with --vm
root=$(cd "$(dirname "$0")/../.." && pwd -P)
lane=$root/scripts/i386
wine_exe=""
if [ "${1:-}" = --wine ]; then
  wine_exe=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
fi

source "$root/tests/support/check.sh"

scratch=$(mktemp -d "$root/build/i386-lane.XXXXXX")
# Where people clone: /tmp, which the VM has fresh and empty.
in_tmp=$(mktemp -d /tmp/velto-i386-lane.XXXXXX)
trap 'rm -rf "$scratch" "$in_tmp"' EXIT

# Usage errors are told before anything boots.
set +e
"$lane" >/dev/null 2>&1; no_command=$?
"$lane" --timeout soon true >/dev/null 2>&1; bad_limit=$?
"$lane" --bogus true >/dev/null 2>&1; bad_option=$?
help=$("$lane" --help)
set -e
check "no command is a usage error" test "$no_command" -eq 2
check "a limit that is not a number is a usage error" test "$bad_limit" -eq 2
check "an unknown option is a usage error" test "$bad_option" -eq 2
check "--help says how to force the VM" grep -q -- '--vm' <<<"$help"

# One command tells everything a caller relies on: the folder, the environment, that i386
# code runs (and, with --wine, a 32-bit Windows program), that files written into the
# project come back, output on both streams and the exit status.
probe() {
  local road=$1
  shift
  local out status
  rm -f "$scratch/written"
  set +e
  out=$(cd "$scratch" && LANE_MARK="ä b" LANE_WINE="$wine_exe" LANE_ROOT="$root" "$lane" "$@" bash -c '
    echo "folder=$PWD"
    echo "mark=$LANE_MARK"
    /lib/ld-linux.so.2 --version >/dev/null && echo "i386=runs"
    if [ -n "$LANE_WINE" ]; then
      . "$LANE_ROOT/scripts/lib/wine.sh"
      velto_wine_env "$PWD/prefix" "$(command -v wine)" 32
      echo "wine=$(wine "$LANE_WINE" --version 2>&1 | tr -d "\r" | grep "^velto-pack " | head -1)"
      wineserver -k
    fi
    echo written > written
    echo "to stderr" >&2
    exit 7' 2>&1)
  status=$?
  set -e
  check "$road: the exit status comes back" test "$status" -eq 7
  check "$road: runs in the caller's folder" grep -qx "folder=$scratch" <<<"$out"
  check "$road: sees the caller's environment" grep -qx "mark=ä b" <<<"$out"
  check "$road: runs i386 code" grep -qx "i386=runs" <<<"$out"
  check "$road: stderr comes back too" grep -qx "to stderr" <<<"$out"
  check "$road: a file written in the project is there afterwards" test -f "$scratch/written"
  if [ -n "$wine_exe" ]; then
    check "$road: the i686 $(basename "$wine_exe") runs under 32-bit Wine" \
      grep -qx "wine=velto-pack [0-9.]*" <<<"$out"
  fi
  [ "$failed" -eq 0 ] || printf '     output: %s\n' "$out"
}

if /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  probe here
else
  echo "--   here: this kernel runs no i386 code; the VM is the only road"
fi
probe vm --vm --tmpfs "$scratch/prefix"

# A project under /tmp is seen at its own path in the VM, its --tmpfs folders in memory,
# while the rest of /tmp stays the VM's own. The lane's scripts are all it needs.
project=$in_tmp/project
mkdir -p "$project/scripts" "$project/build/memory"
cp "$root/scripts/i386" "$root/scripts/i386-init" "$root/scripts/deps" "$project/scripts/"
echo from-host > "$project/marker"
echo stale > "$project/build/memory/stale"
set +e
out=$(cd "$project" && scripts/i386 --vm --tmpfs build/memory -- sh -c '
  echo "folder=$PWD"
  echo "read=$(cat marker)"
  echo written > written
  echo "memory=$(ls build/memory)"
  echo kept > build/memory/f && echo "memory-written=$(cat build/memory/f)"
  echo "memory-fs=$(stat -f -c %T build/memory)"
  echo vm > ../outside' 2>&1)
status=$?
set -e
before=$failed
check "vm, project under /tmp: the command succeeds" test "$status" -eq 0
check "vm, project under /tmp: runs in the project's folder" grep -qx "folder=$project" <<<"$out"
check "vm, project under /tmp: reads the project's files" grep -qx "read=from-host" <<<"$out"
check "vm, project under /tmp: a file written there is there afterwards" \
  grep -qx written "$project/written"
check "vm, project under /tmp: a --tmpfs folder starts empty" grep -qx "memory=" <<<"$out"
check "vm, project under /tmp: ...is written in memory" grep -qx "memory-fs=tmpfs" <<<"$out"
check "vm, project under /tmp: ...and can be written" grep -qx "memory-written=kept" <<<"$out"
check "vm, project under /tmp: ...which leaves this machine's folder as it was" \
  test -f "$project/build/memory/stale" -a ! -e "$project/build/memory/f"
check "vm, project under /tmp: a write to /tmp outside the project stays in the VM" \
  test ! -e "$in_tmp/outside"
[ "$failed" -eq "$before" ] || printf '     output: %s\n' "$out"

# A current folder the VM cannot see is refused before anything boots.
set +e
out=$(cd "$in_tmp" && "$lane" --vm pwd 2>&1)
status=$?
set -e
check "vm: a current folder in /tmp outside the project is a usage error" test "$status" -eq 2
check "vm: ...that says so" grep -q "current folder $in_tmp is not seen in the VM" <<<"$out"

# A command past its limit is stopped, with its own status, not left to hang.
set +e
started=$SECONDS
out=$("$lane" --vm --timeout 30 sleep 600 2>&1)
status=$?
set -e
check "vm: a command past its limit ends with status 124" test "$status" -eq 124
check "vm: ...and says so" grep -q 'ran past 30 s' <<<"$out"
check "vm: ...long before the command would have" test $((SECONDS - started)) -lt 300

# A VM that does not come up in time is stopped and reported, with its console.
set +e
out=$(VELTO_I386_BOOT_TIMEOUT=1 "$lane" --vm true 2>&1)
status=$?
set -e
check "vm: a VM that does not come up in time ends with status 125" test "$status" -eq 125
check "vm: ...and names its console log" grep -q 'did not come up within 1 s; its console: /' <<<"$out"

finish
