#!/usr/bin/env bash
# Test fixture set-up: one Wine prefix in the build tree, one Xvfb display
# and one persistent wineserver for the whole ctest run.
set -eu
. "$(dirname "$0")/wine-env.sh"
mkdir -p "$HOME" "$THORNWICK_TEST_ROOT/tmp"

cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default { type file  slave.pcm "null"  file "$THORNWICK_ALSA_OUT_UNIX"  format "wav" }
ctl.!default { type hw card 0 }
ASOUND

# A display of our own: the first free number from 90 on.
if [ -f "$THORNWICK_TEST_ROOT/xvfb.pid" ] && kill -0 "$(cat "$THORNWICK_TEST_ROOT/xvfb.pid")" 2>/dev/null; then
  :
else
  # Several builds may set up at once: a number another server took makes
  # Xvfb exit, and the next number is tried.
  n=90
  started=
  while [ -z "$started" ] && [ $n -lt 190 ]; do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then n=$((n + 1)); continue; fi
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp +extension GLX \
      </dev/null >"$THORNWICK_TEST_ROOT/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && kill -0 $pid 2>/dev/null && { started=1; break; }
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$started" ] || n=$((n + 1))
  done
  [ -n "$started" ] || { echo "Xvfb did not start"; cat "$THORNWICK_TEST_ROOT/xvfb.log"; exit 1; }
  echo $pid >"$THORNWICK_TEST_ROOT/xvfb.pid"
  echo ":$n" >"$THORNWICK_TEST_ROOT/display"
fi
DISPLAY=$(cat "$THORNWICK_TEST_ROOT/display"); export DISPLAY

# The server stays up for the run with its output away from ctest's pipes.
setsid wineserver -p </dev/null >"$THORNWICK_TEST_ROOT/wineserver.log" 2>&1 || true

if [ ! -f "$WINEPREFIX/.thornwick-ready" ]; then
  echo "creating Wine prefix $WINEPREFIX"
  wineboot -i </dev/null >"$THORNWICK_TEST_ROOT/wineboot.log" 2>&1
  touch "$WINEPREFIX/.thornwick-ready"
fi
# A crashed program must end at once, not wait for a person. With AeDebug's
# Auto at 0 Wine first asks "Do you wish to debug it?" in a message box, which
# nobody answers on the virtual display; at 1, and with no Debugger value, it
# starts its own debugger at once, which without a crash dialog prints the
# backtrace and ends the crashed program (with the dialog, the program waits
# on it until its time limit). Set on every run so that older prefixes get it
# too.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
wine reg delete "$aedebug" /v Debugger /f </dev/null >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
# Usage hits of the programs under test never leave the machine: the maker
# key's collection host is the loopback's discard port, where nothing
# listens, unless a test points it at the run's local collector.
wine reg add 'HKLM\Software\Brindlecor' /v AnalyticsHost /t REG_SZ /d 127.0.0.1:9 /f </dev/null >/dev/null 2>&1
# The virtual display has no window manager, so Wine waits 2 s for one to
# answer whenever a managed window (one with a caption) is hidden. The
# programs that open and close many dialogs run unmanaged.
for program in settings_SettingsDialogTest.exe settings_SettingsControlsTest.exe \
               "Thornwick 3D Screensaver.scr"; do
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
done
# Wine's system processes (services, device drivers) start with the first
# program and live as long as the server. Start them here, detached from any
# test's output, or ctest would wait on a pipe they inherited.
setsid wine cmd /c exit </dev/null >>"$THORNWICK_TEST_ROOT/wineboot.log" 2>&1
echo "Wine prefix ready, display $DISPLAY"
