# shellcheck shell=bash
# What ALSA gives Wine's sound on this machine, and a filter that keeps ALSA's
# messages off the terminal. Sourced by scripts/demo.sh and scripts/run.sh.

# 0: ALSA opens its default device; 1: it has none; 2: ALSA is not installed.
alsa_state() {
  if command -v python3 >/dev/null 2>&1; then
    python3 - 2>/dev/null <<'PY' && return 0 || return $?
import ctypes, sys
try:
    alsa = ctypes.CDLL("libasound.so.2")
except OSError:
    sys.exit(2)
pcm = ctypes.c_void_p()
# The default playback device, opened without waiting and closed at once.
if alsa.snd_pcm_open(ctypes.byref(pcm), b"default", 0, 1) != 0:
    sys.exit(1)
alsa.snd_pcm_close(pcm)
PY
  fi
  # Without Python: a sound card, or a configuration of the user's, counts as
  # a device.
  if [ -r /proc/asound/cards ] && ! grep -q 'no soundcards' /proc/asound/cards; then return 0; fi
  if [ -e "$HOME/.asoundrc" ] || [ -e /etc/asound.conf ]; then return 0; fi
  return 1
}

# Runs a command whose "ALSA lib ..." lines (Wine's sound driver complaining
# about each device it tries) are appended to a file; the rest of its output
# stays where it was. The status is the command's.
#   alsa_quiet LOG COMMAND [ARGS...]
alsa_quiet() {
  local -
  set -o pipefail
  local log=$1
  shift
  { "$@" 2>&1 1>&3 3>&- |
      awk -v kept="$log" '/^ALSA lib / { print >>kept; next } { print >"/dev/stderr" }'; } 3>&1
}
