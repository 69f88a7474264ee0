#!/usr/bin/env bash
# Test fixture clean-up: stop the wineserver and the display of the run.
set -u
. "$(dirname "$0")/wine-env.sh"
wineserver -k 2>/dev/null || true
if [ -f "$THORNWICK_TEST_ROOT/xvfb.pid" ]; then
  kill "$(cat "$THORNWICK_TEST_ROOT/xvfb.pid")" 2>/dev/null || true
  rm -f "$THORNWICK_TEST_ROOT/xvfb.pid" "$THORNWICK_TEST_ROOT/display"
fi
exit 0
