#!/usr/bin/env bash
# Sets up everything, builds, and starts the screensaver: natively on
# Windows, under Wine elsewhere (on $DISPLAY, or on a virtual display).
#   scripts/run.sh [player switches...]
# Without a display it runs in testing mode and writes pictures instead.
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
  # Nothing to watch on a virtual display: run in testing mode (five pictures,
  # the first after 2 s, then every 2 s) and say where the pictures are.
  pictures=$build/run-pictures
  mkdir -p "$pictures"
  # The debug overlay and the font manager read their fonts from the current folder.
  cp "$build/player/NewFont.fnt" "$build/player/SmallFont.fnt" "$pictures/"
  cd "$pictures"
  status=0
  xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" wine "$player" /s /TESTINGMODE=5,2,2 "$@" || status=$?
  echo "Pictures: $pictures/Thornwick01.jpg ... Thornwick05.jpg"
  exit $status
fi
exec wine "$player" "$@"
