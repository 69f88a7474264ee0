#!/usr/bin/env bash
# Sets up everything, builds, and starts the screensaver: natively on
# Windows, under Wine elsewhere (on $DISPLAY, or on a virtual display).
#   scripts/run.sh [player switches...]
# Without a display it runs the demo instead (scripts/demo.sh): testing mode
# on a virtual display, writing pictures and recording the sound. With a
# display but no ALSA device, it says why there is no sound and keeps ALSA's
# messages in a file.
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
# shellcheck source=scripts/alsa.sh
. "$top/scripts/alsa.sh"
alsa=0
alsa_state || alsa=$?
if [ $alsa -ne 1 ]; then
  exec wine "$player" "$@"
fi
# ALSA has no device (a machine without a sound card): the player runs
# silently, and ALSA's complaint about each device Wine's sound driver tries
# goes to a file, as in the demo.
alsa_log=$build/alsa-messages.log
: >"$alsa_log"
echo "Sound: none, ALSA has no device here, so Wine has no sound device (ALSA's messages: $alsa_log)."
alsa_quiet "$alsa_log" wine "$player" "$@"
