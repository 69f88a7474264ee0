#!/usr/bin/env bash
# Sets up everything, builds, and starts the screensaver: natively on
# Windows, under Wine elsewhere (on $DISPLAY, or on a virtual display).
#   scripts/run.sh [player switches...]
# Without a display it runs the demo instead (scripts/demo.sh): testing mode
# on a virtual display, writing pictures and recording the sound.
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
if [ -z "${DISPLAY:-}" ]; then
  # The demo's settings stay in a prefix of its own, away from the one that
  # runs on a display.
  export WINEPREFIX=${WINEPREFIX:-$build/wine-demo}
  exec "$top/scripts/demo.sh" "$player" "$build/run-pictures" "$@"
fi
export WINEPREFIX=${WINEPREFIX:-$build/wine-run}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$player" "$@"
