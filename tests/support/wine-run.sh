#!/usr/bin/env bash
# Runs one Windows test program under Wine with the run's prefix and display,
# under a time limit so a hung program cannot stall the run.
set -u
. "$(dirname "$0")/wine-env.sh"
limit=$(( ${THORNWICK_TEST_TIMEOUT:-300} - 15 ))
timeout -k 10 "$limit" wine "$@"
rc=$?
[ $rc -eq 124 ] && echo "*** test program exceeded ${limit}s and was stopped"
exit $rc
