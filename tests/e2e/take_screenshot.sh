#!/usr/bin/env bash
# Takes the README's pictures of setup.exe in Wine's desktop under Xvfb (a real display driver, not
# the null one), on a 1024 x 768 screen at 96 DPI:
#   SCREEN.PNG (docs/screenshot.png)  the whole screen,
#   WINDOW.PNG (docs/progress.png)    the window alone, a margin round it,
# both at one moment: the bar part-way through a payload that takes seconds to unpack (the bar
# hook, sampling inside setup.exe, tells when it is that far).
# usage: take_screenshot.sh WINE SETUP.EXE VELTO-PACK E2E_HELPER.EXE E2E_BAR_HOOK.DLL SCREEN.PNG WINDOW.PNG
#   (needs xvfb-run, xauth and ImageMagick's import and convert)
set -eu
wine=$1
setup=$2
pack=$3
helper=$4
bar_hook=$5
screen=$6
out=$7

work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# The tests' prefix settings; xvfb-run below gives the display they leave out.
. "$(dirname "$0")/../../scripts/lib/wine.sh"
velto_wine_env "$work/prefix" "$wine"
windows() { echo "Z:${1//\//\\}"; }
# A German user: Wine takes the language from LC_ALL, and needs the host to have that locale.
mkdir -p "$work/locales"
localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" >/dev/null 2>&1 ||
  true  # then Wine speaks English, and still runs
export LOCPATH=$work/locales

# Thousands of small files, and no installer: under Wine each file takes a few ms to unpack, so
# the window stays up, unpacking, long enough to be photographed.
mkdir -p "$work/app" "$work/payload" "$work/temp" "$work/report"
cp "$setup" "$work/app/setup.exe"
for i in $(seq -w 1 4000); do printf 'part %s\r\n' "$i" >"$work/payload/part$i.txt"; done
case $pack in
  *.exe) "$wine" "$pack" create "$(windows "$work/app/SETUP.TMP")" "$(windows "$work/payload")" --no-installer -q ;;
  *) "$pack" create "$work/app/SETUP.TMP" "$work/payload" --no-installer -q ;;
esac

# The helper starts setup.exe with the bar hook on its thread; the hook's samples (bar.txt:
# "sample.N=ms|done|rest|...", the newest last) say how much of the bar is done.
export VELTO_E2E_DIR
VELTO_E2E_DIR=$(windows "$work/report")
LC_ALL=de_DE.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -eu
  wine=$0 helper=$1 temp=$2 setup=$3 hook=$4 report=$5 screen=$6 out=$7
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" explorer /desktop=velto,1024x768 "$helper" hooked "$hook" "$temp" "$setup" >/dev/null 2>&1 &
  for _ in $(seq 1 600); do
    sample=$(grep "^sample\." "$report" 2>/dev/null | tail -1) || true
    IFS="|" read -r _ filled left _ <<<"${sample#*=}|0|0|"
    # Between two fifths and three quarters done: clearly part-way.
    if [ $((filled + left)) -gt 0 ] && [ $((filled * 5)) -ge $((2 * (filled + left))) ] &&
       [ $((filled * 4)) -le $((3 * (filled + left))) ]; then
      # The whole screen; the 350 x 50 window in its middle, and 8 pixels round it.
      import -window root "$screen"
      convert "$screen" -crop 366x66+329+351 +repage "$out"
      echo "bar: $filled of $((filled + left)) pixels done"
      break
    fi
    sleep 0.1
  done
  wineserver -k 2>/dev/null || true
  [ -f "$out" ] || { echo "take_screenshot.sh: the bar was never seen part-way" >&2; exit 1; }
' "$wine" "$(windows "$helper")" "$(windows "$work/temp")" "$(windows "$work/app/setup.exe")" \
  "$(windows "$bar_hook")" "$work/report/bar.txt" "$screen" "$out"
echo "screenshots: $screen $out"
