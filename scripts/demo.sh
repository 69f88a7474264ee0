#!/usr/bin/env bash
# The demo: the built player in testing mode at the quality and size of
# scripts/demo.conf, on a virtual display of that size, writing pictures of the
# camera's tour into a folder. When ALSA has
# no device, the player gets a private ALSA configuration whose default device
# records into a wave file there, so that its sound starts and can be heard
# afterwards.
#   scripts/demo.sh PLAYER FOLDER [player switches...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/demo.conf
. "$here/demo.conf"
# shellcheck source=scripts/alsa.sh
. "$here/alsa.sh"
player=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
folder=$2
shift 2
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
rm -f "$folder"/Thornwick[0-9]*.jpg "$folder/sound.wav"
# The debug overlay and the font manager read their fonts from the current folder.
cp "$(dirname "$player")/NewFont.fnt" "$(dirname "$player")/SmallFont.fnt" "$folder/"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The quality and the size are the player's settings; the screen is as large
# as the picture.
cat >"$scratch/settings.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Brindlecor\\Thornwick 3D Screensaver]
"GraphicsQuality"="2: $demo_quality"
"UseDesktopRes"="2: 1"
"ModeWidth"="2: $demo_width"
"ModeHeight"="2: $demo_height"
REG
settings_reg="Z:$(printf '%s' "$scratch/settings.reg" | tr / '\\')"

alsa=0
alsa_state || alsa=$?
recording=
if [ $alsa -eq 1 ]; then
  recording=$folder/sound.wav
  # ALSA splits its configuration path at colons and blanks: the file goes
  # where neither occurs.
  system_conf=/usr/share/alsa/alsa.conf
  # Wine hands a device that takes any format float samples, and the file
  # device labels whatever it writes integer PCM: the plug in front converts
  # to 16-bit integers at 48 kHz stereo, so that the file holds what its
  # header says.
  cat >"$scratch/alsa.conf" <<ALSA
pcm.!default {
  type plug
  slave {
    pcm { type file  slave.pcm { type null }  file "$recording"  format "wav" }
    format S16_LE  rate 48000  channels 2
  }
}
ctl.!default { type hw card 0 }
ALSA
  if [ -n "${ALSA_CONFIG_PATH:-}" ]; then
    ALSA_CONFIG_PATH="$ALSA_CONFIG_PATH:$scratch/alsa.conf"
  elif [ -f "$system_conf" ]; then
    ALSA_CONFIG_PATH="$system_conf:$scratch/alsa.conf"
  else
    ALSA_CONFIG_PATH="$scratch/alsa.conf"
  fi
  export ALSA_CONFIG_PATH
fi

# The settings are written on the player's own display: a wineserver that a
# display-less regedit left running would keep a desktop without a display, on
# which the player ends at once without a word. (Run through alsa_quiet.)
# shellcheck disable=SC2317
run_player() {
  xvfb-run -a -s "-screen 0 ${demo_width}x${demo_height}x24 +extension GLX" \
    sh -c 'wine regedit /S "$1" </dev/null >/dev/null 2>&1; shift; exec wine "$@"' sh "$settings_reg" \
    "$player" /s "/TESTINGMODE=$demo_pictures,$demo_first,$demo_interval" "$@"
}
# ALSA's complaints about the missing card go to a file, not the terminal.
alsa_log=$folder/alsa-messages.log
: >"$alsa_log"
player_log=$WINEPREFIX/drive_c/windows/system32/Thornwick.log
rm -f "$player_log"
status=0
(cd "$folder" && alsa_quiet "$alsa_log" run_player "$@") || status=$?

last=$(printf 'Thornwick%.2i.jpg' "$demo_pictures")
if [ -f "$folder/Thornwick01.jpg" ]; then
  echo "Pictures at quality $demo_quality, ${demo_width}x${demo_height}: $folder/Thornwick01.jpg ... $last"
else
  echo "No pictures were written; the player's log is $player_log." >&2
  [ $status -ne 0 ] || status=1
fi
if [ -f "$player_log" ] && grep -q 'InitDirectSound error' "$player_log"; then
  echo "Sound: none, DirectSound did not start under Wine (see $player_log)."
elif [ $alsa -eq 2 ]; then
  echo "Sound: none, ALSA is not installed, so Wine has no sound device."
elif [ -n "$recording" ]; then
  if [ -s "$recording" ] && [ "$(stat -c %s "$recording")" -gt 1000 ]; then
    echo "Sound: ALSA has no device here, so the sound was recorded: $recording"
  else
    echo "Sound: none, nothing reached the recording device ($recording)."
  fi
else
  echo "Sound: played on ALSA's default device."
fi
exit $status
