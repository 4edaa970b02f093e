# Sourced: the one headless Wine set-up of scripts/demo, scripts/bench and the Windows tests,
# and the choice of Windows build. Defines functions only; changes nothing until one is called.
#
#   velto_windows_build         sets VELTO_WIN_PRESET, VELTO_WIN_BITS and VELTO_WINE_LOADER: win32,
#                               32 and wine where this machine runs 32-bit code, else win64, 64
#                               and wine64 (the same sources for 64 bits); fails when neither
#                               Wine runs here
#   velto_wine_env PREFIX LOADER [BITS]
#                               exports what a private, headless prefix needs: WINEPREFIX,
#                               WINELOADER, no debug output, no .NET or HTML engine offered, no
#                               debugger on a crash, no display; a 32-bit Windows (WINEARCH=win32)
#                               when BITS is 32 (the default unless LOADER is a wine64)
#   velto_wine_env_lines PREFIX LOADER [BITS]
#                               prints the same settings as NAME=VALUE lines (tests/CMakeLists.txt
#                               gives them to every Windows test)
#   velto_wine_boot             makes the prefix of velto_wine_env: wineboot, the null graphics
#                               driver (no window reaches a screen), then waits for Wine to settle
#   velto_wine_temp DIR         TEMP and TMP of the prefix's user become DIR (a host path)

velto_windows_build() {
  if wine --version >/dev/null 2>&1; then
    VELTO_WIN_PRESET=win32
    VELTO_WIN_BITS=32
    VELTO_WINE_LOADER=$(command -v wine)
  elif [ -x /usr/lib/wine/wine64 ]; then
    VELTO_WIN_PRESET=win64
    VELTO_WIN_BITS=64
    VELTO_WINE_LOADER=/usr/lib/wine/wine64
  else
    return 1
  fi
}

velto_wine_env_lines() {
  local prefix=$1 loader=$2 bits=${3:-}
  if [ -z "$bits" ]; then
    case $loader in
      *wine64) bits=64 ;;
      *) bits=32 ;;
    esac
  fi
  echo "WINEPREFIX=$prefix"
  echo "WINELOADER=$loader"
  echo "WINEDEBUG=-all"
  echo "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d"
  echo "DISPLAY="
  # A 32-bit program on a 32-bit Windows: a prefix of 0.6 GB instead of the 1.3 GB of a
  # 64-bit one (where every DLL comes twice), made in a third of the time, which counts
  # most in scripts/i386's emulated VM.
  [ "$bits" != 32 ] || echo "WINEARCH=win32"
}

velto_wine_env() {
  local line
  while IFS= read -r line; do
    export "${line?}"
  done <<<"$(velto_wine_env_lines "$@")"
}

velto_wine_boot() {
  "$WINELOADER" wineboot -i >/dev/null 2>&1
  "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
}

velto_wine_temp() {
  local dir=$1 name
  for name in TEMP TMP; do
    "$WINELOADER" reg add 'HKCU\Environment' /v "$name" /d "Z:${dir//\//\\}" /f >/dev/null 2>&1
  done
  wineserver -w
}
