#!/usr/bin/env bash
# Runs one Windows test program under Wine with the run's prefix and display,
# under a time limit so a hung program cannot stall the run.
set -u
. "$(dirname "$0")/wine-env.sh"
# Tells the program how it was started, so a test can check the engine's own
# Wine detection against a fact it does not compute itself.
export THORNWICK_UNDER_WINE=1
limit=$(( ${THORNWICK_TEST_TIMEOUT:-300} - 15 ))
timeout -k 10 "$limit" wine "$@"
rc=$?
[ $rc -eq 124 ] && echo "*** test program exceeded ${limit}s and was stopped"
exit $rc
