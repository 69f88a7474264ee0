#!/usr/bin/env bash
# Starts (start <certificate folder>) or stops (stop) the run's local
# usage-hit collector in $THORNWICK_TEST_ROOT/collector. Debian's own Python,
# whatever PATH holds.
set -eu
: "${THORNWICK_TEST_ROOT:?THORNWICK_TEST_ROOT is not set}"
folder="$THORNWICK_TEST_ROOT/collector"
case "${1:-}" in
start)
  if [ -f "$folder/pid" ] && kill -0 "$(cat "$folder/pid")" 2>/dev/null; then
    kill "$(cat "$folder/pid")" || true
  fi
  mkdir -p "$folder"
  rm -f "$folder/ports"
  setsid /usr/bin/python3 "$(dirname "$0")/usage_collector.py" "$folder" "${2:-}" \
    </dev/null >"$folder/collector.log" 2>&1 &
  echo $! >"$folder/pid"
  for _ in $(seq 100); do
    [ -f "$folder/ports" ] && { echo "collector: $(cat "$folder/ports")"; exit 0; }
    sleep 0.1
  done
  echo "collector did not start"; cat "$folder/collector.log"; exit 1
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
