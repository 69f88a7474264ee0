#!/usr/bin/env bash
# scripts/run.sh on a display, with and without an ALSA device, on a copy of
# the scripts with stand-ins for the build and for Wine (so it takes no time).
# Without a device, ALSA's messages go to build/alsa-messages.log and one line
# says why there is no sound; with one, the player's output is left as it is.
set -eu
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$THORNWICK_TEST_ROOT/run-script
rm -rf "$scratch"
mkdir -p "$scratch/scripts" "$scratch/build/player" "$scratch/bin"
cp "$top/scripts/run.sh" "$top/scripts/alsa.sh" "$scratch/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/scripts/build.sh"
: >"$scratch/build/player/Thornwick 3D Screensaver.exe"
# Wine as it runs the player without a sound device: sixteen complaints of
# ALSA, a message of its own, the player's output and the player's status.
cat >"$scratch/bin/wine" <<'WINE'
#!/bin/sh
echo "player output"
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
  echo "ALSA lib confmisc.c:855:(parse_card) cannot find card '0' ($n)" >&2
done
echo "wine: a message of its own" >&2
exit 3
WINE
chmod +x "$scratch/scripts/build.sh" "$scratch/bin/wine"
# ALSA with no default device, and with one that takes everything.
: >"$scratch/no-device.conf"
echo 'pcm.!default { type null }' >"$scratch/device.conf"

failures=0
fail() { echo "FAILED ($1): $2" >&2; failures=$((failures + 1)); }
count() { grep -c "$1" "$2" || true; }
for case in no-device device; do
  out=$scratch/$case.out
  before=$failures
  log=$scratch/build/alsa-messages.log
  rm -f "$log"
  status=0
  env PATH="$scratch/bin:$PATH" DISPLAY=:99 ALSA_CONFIG_PATH="$scratch/$case.conf" \
    WINEPREFIX="$scratch/prefix" bash "$scratch/scripts/run.sh" /s >"$out" 2>&1 || status=$?
  [ "$status" -eq 3 ] || fail "$case" "status $status, not the player's 3"
  [ "$(count '^player output$' "$out")" -eq 1 ] || fail "$case" "the player's output is missing"
  [ "$(count '^wine: a message of its own$' "$out")" -eq 1 ] || fail "$case" "Wine's own message is missing"
  if [ "$case" = no-device ]; then
    [ "$(count '^ALSA lib' "$out")" -eq 0 ] || fail "$case" "ALSA's messages reached the terminal"
    [ "$(count '^Sound: none, ALSA has no device here' "$out")" -eq 1 ] || fail "$case" "no one line on the sound"
    [ "$(grep -c . "$out")" -eq 3 ] || fail "$case" "more than the sound line and the output"
    if [ ! -f "$log" ] || [ "$(count '^ALSA lib' "$log")" -ne 16 ]; then
      fail "$case" "ALSA's messages are not in $log"
    fi
  else
    [ "$(count '^ALSA lib' "$out")" -eq 16 ] || fail "$case" "the player's output was filtered"
    [ "$(count '^Sound:' "$out")" -eq 0 ] || fail "$case" "a sound line where ALSA has a device"
    [ ! -e "$log" ] || fail "$case" "a message file where ALSA has a device"
  fi
  [ "$failures" -eq "$before" ] || { echo "--- output ($case):" >&2; cat "$out" >&2; }
done
exit "$failures"
