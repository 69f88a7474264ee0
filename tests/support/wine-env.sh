# Sourced by the Wine test scripts: where the test prefix, home and display live.
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
export WINEPREFIX="$THORNWICK_TEST_ROOT/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# ALSA reads its default device from $HOME/.asoundrc: a file device over null.
export HOME="$THORNWICK_TEST_ROOT/home"
export THORNWICK_ALSA_OUT_UNIX="$HOME/alsa-out.wav"
export THORNWICK_ALSA_OUT="Z:$(printf '%s' "$THORNWICK_ALSA_OUT_UNIX" | tr / '\\')"
export THORNWICK_TEST_TMP="Z:$(printf '%s' "$THORNWICK_TEST_ROOT/tmp" | tr / '\\')"
if [ -f "$THORNWICK_TEST_ROOT/display" ]; then
  DISPLAY=$(cat "$THORNWICK_TEST_ROOT/display"); export DISPLAY
fi
