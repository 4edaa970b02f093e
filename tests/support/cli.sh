# The start of a velto-pack shell test, sourced with the test's arguments: "$@" is the command
# (velto-pack, or wine velto-pack.exe), kept in VP. Sources check.sh and run.sh, moves into a
# fresh folder that goes when the test ends (relative paths only from then on: they mean the
# same natively and under Wine), and defines expect.
if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND..." >&2
  exit 2
fi
VP=("$@")
SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=check.sh
. "$SUPPORT/check.sh"
# shellcheck source=run.sh
. "$SUPPORT/run.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# expect WHAT TEST...: one check; on failure it shows what the last command said.
expect() {
  local before=$failed
  check "$@"
  if [ "$failed" != "$before" ]; then
    echo "  exit $RC; stdout: ${OUT:0:400}"
    echo "  stderr: ${ERR:0:600}"
  fi
}
