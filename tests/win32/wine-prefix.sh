#!/usr/bin/env bash
# Makes (setup) or stops (cleanup) the private Wine prefix of one test run: headless, null graphics driver.
set -eu
action=$1
prefix=$2
loader=${3:-wine}
bits=${4:-32}
# shellcheck source=../../scripts/lib/wine.sh
. "$(dirname "$0")/../../scripts/lib/wine.sh"
velto_wine_env "$prefix" "$loader" "$bits"

case $action in
  setup)
    if ! "$loader" --version >/dev/null 2>&1; then
      echo "$loader cannot run here: this kernel runs no i386 code." >&2
      echo "Run the 32-bit Windows tests where it does: scripts/i386 ctest --preset win32" >&2
      exit 1
    fi
    wineserver -k 2>/dev/null || true
    # Emptied rather than removed: the folder may be a mount point (scripts/i386 --tmpfs).
    mkdir -p "$prefix"
    find "$prefix" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
    velto_wine_boot
    # A server that stays (until cleanup, or 15 idle minutes when a run is cut short) keeps
    # Wine's own services running between the tests' programs: each then starts in a tenth
    # of the time, which counts most in scripts/i386's emulated VM. The services start here,
    # with no file of this script's open: started by a test's program, they would hold its
    # output open, and CTest would wait for them.
    (
      for fd in $(ls /proc/$BASHPID/fd); do
        [ "$fd" -le 2 ] || eval "exec $fd>&-"
      done
      wineserver -p900
      "$loader" cmd /c exit
    ) </dev/null >/dev/null 2>&1
    echo "wine prefix ready: $prefix"
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 setup|cleanup PREFIX [WINE-LOADER [32|64]]" >&2
    exit 2
    ;;
esac
