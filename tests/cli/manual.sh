#!/usr/bin/env bash
# velto-pack's manual page and bash completion against the program itself: every option, command and
# environment variable that --help names is in the page, the page's version is the program's, man
# renders it without a warning, and the completion offers each command's options.
# Usage: manual.sh VELTO_PACK MANUAL_PAGE COMPLETION
set -u
[ $# -eq 3 ] || { echo "usage: $0 VELTO_PACK MANUAL_PAGE COMPLETION" >&2; exit 2; }
vp=$1 page=$2 completion=$3
. "$(cd "$(dirname "$0")/../support" && pwd)/check.sh"

help=$("$vp" --help)
version=$("$vp" --version | sed -n '1s/^velto-pack //p')
# The page's text with the roff escapes of hyphens, fonts and zero-width marks taken out.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' "$page")
in_page() { grep -qE -- "(^|[^-A-Za-z0-9_])$1([^-A-Za-z0-9_]|\$)" <<<"$text"; }

# Read from --help at run time, so that an option added there is asked of the page at once.
options=$(grep -oE '(^|[ ,(])--?[A-Za-z][-A-Za-z]*' <<<"$help" | sed 's/^[ ,(]//' | sort -u)
commands=$(sed -nE 's/^  velto-pack ([a-z]+) .*/\1/p' <<<"$help" | sort -u)
variables=$(grep -oE '\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' <<<"$help" | sort -u)
check "--help names options, commands and a variable" \
  test -n "$options" -a -n "$commands" -a -n "$variables"
for word in $options $commands $variables; do
  check "the page has $word" in_page "$word"
done
check "the page's version is the program's ($version)" grep -qE "^\.TH .*\"velto $version\"" "$page"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  check "the page has the section $section" grep -qx "\.SH \"\?$section\"\?" "$page"
done

if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
  check "man renders the page without warnings${warnings:+: $warnings}" test -z "$warnings"
else
  echo "skip man: not installed"
fi

# complete WORDS...: what the completion offers for the last word (COMPREPLY, one per line).
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velto_pack; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" velto-pack "$@"
}
offers() {
  local expected=$1
  shift
  [ "$(complete_words "$@" | sort | tr '\n' ' ')" = "$expected" ]
}
# Each row: the words typed | what the completion offers for the last one, sorted.
rows=(
  "|--help --version create extract list test "
  "ex|extract "
  "create SETUP.TMP --no|--no-checksums --no-installer "
  "create SETUP.TMP --|-- --codepage --jobs --no-checksums --no-installer --quiet "
  "test SETUP.TMP --|-- --no-installer --quiet "
  "list SETUP.TMP -|-- --codepage --verbose -v "
  "extract SETUP.TMP --codepage 125|1250 1251 1252 1253 1254 1255 1256 1257 1258 "
  "create SETUP.TMP -j |"
)
for row in "${rows[@]}"; do
  typed=${row%%|*}
  read -ra words <<<"$typed"
  [ "${typed: -1}" = " " ] || [ -z "$typed" ] && words+=("")
  check "completion of '$typed'" offers "${row#*|}" "${words[@]}"
done
# Every option of a command that --help names is offered for it.
for command in $commands; do
  offered=$(complete_words "$command" SETUP.TMP -)
  for option in $(grep -oE "^ +(-[A-Za-z], )?--?[A-Za-z][-A-Za-z]* .*\b$command\b" <<<"$help" |
                  grep -oE -- '--?[A-Za-z][-A-Za-z]*'); do
    check "completion offers $option for $command" grep -qx -- "$option" <<<"$offered"
  done
done
finish
