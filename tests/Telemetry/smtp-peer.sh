#!/usr/bin/env bash
# Starts (start <certificate folder>) or stops (stop) the run's local SMTP
# peer in $THORNWICK_TEST_ROOT/smtp. Debian's own Python with Debian's
# aiosmtpd, whatever PATH holds.
set -eu
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
folder="$THORNWICK_TEST_ROOT/smtp"
case "${1:-}" in
start)
  if [ -f "$folder/pid" ] && kill -0 "$(cat "$folder/pid")" 2>/dev/null; then
    kill "$(cat "$folder/pid")" || true
  fi
  if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
    echo "the SMTP peer needs Debian's python3-aiosmtpd (scripts/build.sh installs it)"; exit 1
  fi
  mkdir -p "$folder"
  rm -f "$folder/ports"
  setsid /usr/bin/python3 "$(dirname "$0")/smtp_peer.py" "$folder" "${2:?certificate folder}" \
    </dev/null >"$folder/peer.log" 2>&1 &
  echo $! >"$folder/pid"
  for _ in $(seq 100); do
    [ -f "$folder/ports" ] && { echo "smtp peer: $(tr '\n' ' ' <"$folder/ports")"; exit 0; }
    sleep 0.1
  done
  echo "SMTP peer did not start"; cat "$folder/peer.log"; exit 1
  ;;
stop)
  if [ -f "$folder/pid" ]; then
    kill "$(cat "$folder/pid")" 2>/dev/null || true
    rm -f "$folder/pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop"; exit 2
  ;;
esac
