#!/usr/bin/env bash
# Starts (<kind> start <certificate folder>) or stops (<kind> stop) one of the
# run's local peers in $THORNWICK_TEST_ROOT/<its folder>:
#   smtp       the SMTP peer in smtp/ (needs Debian's aiosmtpd and the
#              certificate folder)
#   collector  the usage-hit collector in collector/
# Debian's own Python, whatever PATH holds.
set -eu
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
usage="usage: $0 smtp|collector start|stop"
case "${1:-}" in
smtp)
  name="smtp peer" title="SMTP peer" script=smtp_peer.py log=peer.log
  folder="$THORNWICK_TEST_ROOT/smtp"
  ;;
collector)
  name="collector" title="collector" script=usage_collector.py log=collector.log
  folder="$THORNWICK_TEST_ROOT/collector"
  ;;
*)
  echo "$usage"; exit 2
  ;;
esac
kind=$1
shift
# The SMTP peer's ports on one line, the collector's as written.
show_ports() {
  if [ "$kind" = smtp ]; then tr '\n' ' ' <"$folder/ports"; else cat "$folder/ports"; fi
}
case "${1:-}" in
start)
  if [ -f "$folder/pid" ] && kill -0 "$(cat "$folder/pid")" 2>/dev/null; then
    kill "$(cat "$folder/pid")" || true
  fi
  if [ "$kind" = smtp ]; then
    if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
      echo "the SMTP peer needs Debian's python3-aiosmtpd (scripts/build.sh installs it)"; exit 1
    fi
    certificates="${2:?certificate folder}"
  else
    certificates="${2:-}"
  fi
  mkdir -p "$folder"
  rm -f "$folder/ports"
  setsid /usr/bin/python3 "$(dirname "$0")/$script" "$folder" "$certificates" \
    </dev/null >"$folder/$log" 2>&1 &
  echo $! >"$folder/pid"
  for _ in $(seq 100); do
    [ -f "$folder/ports" ] && { echo "$name: $(show_ports)"; exit 0; }
    sleep 0.1
  done
  echo "$title did not start"; cat "$folder/$log"; exit 1
  ;;
stop)
  if [ -f "$folder/pid" ]; then
    kill "$(cat "$folder/pid")" 2>/dev/null || true
    rm -f "$folder/pid"
  fi
  ;;
*)
  echo "$usage"; exit 2
  ;;
esac
