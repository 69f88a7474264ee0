#!/usr/bin/env bash
# Set-up of the demo's end-to-end check: scripts/demo.sh run as scripts/run.sh
# runs it without a display (a Wine prefix of its own, a virtual display of its
# own), with a home that holds no ALSA configuration, so that on a machine
# without a sound card the demo records its sound.
#   run-demo.sh PLAYER FOLDER
set -eu
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
top=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="$THORNWICK_TEST_ROOT/demo-prefix"
export HOME="$THORNWICK_TEST_ROOT/demo-home"
unset DISPLAY ALSA_CONFIG_PATH
mkdir -p "$HOME"
rm -rf "$2"
timeout -k 10 540 "$top/scripts/demo.sh" "$1" "$2"
