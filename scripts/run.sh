#!/usr/bin/env bash
# Sets up everything, builds, and starts the screensaver: natively on
# Windows, under Wine elsewhere (on $DISPLAY, or on a virtual display).
#   scripts/run.sh [player switches...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build
"$top/scripts/build.sh" "$build"
player="$build/player/Thornwick 3D Screensaver.exe"
if [ ! -f "$player" ]; then
  echo "The scene player is not built yet." >&2
  exit 1
fi
case "$(uname -s)" in
  MINGW*|MSYS*|CYGWIN*) exec "$player" "$@" ;;
esac
export WINEPREFIX=${WINEPREFIX:-$build/wine-run}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" wine "$player" "$@"
fi
exec wine "$player" "$@"
