#!/usr/bin/env bash
# Runs one Windows test program under Wine with the run's prefix and display,
# under a time limit so a hung program cannot stall the run.
set -u
. "$(dirname "$0")/wine-env.sh"
# Tells the program how it was started, so a test can check the engine's own
# Wine detection against a fact it does not compute itself.
export THORNWICK_UNDER_WINE=1
limit=$(( ${THORNWICK_TEST_TIMEOUT:-300} - 15 ))
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout -k 10 "$limit" wine "$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
[ $rc -eq 124 ] && echo "*** test program exceeded ${limit}s and was stopped"
# Wine's debugger may end a crashed program with status 0: the crash report
# in its output is what tells, and the test that was running is named, as
# GoogleTest reports no result for it.
if grep -q '^wine: Unhandled ' "$out"; then
  running=$(grep '^\[ RUN      \] ' "$out" | tail -n 1 | tr -d '\r' | cut -c 14-)
  echo "*** test program crashed${running:+ in $running}"
  [ $rc -eq 0 ] && rc=1
elif [ $rc -eq 137 ] && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  # Every test ran and passed, and the process was then killed while it was
  # ending: wineserver kills a process's remaining threads when they do not
  # end with it, which a loaded machine shows now and then. The results stand.
  echo "*** test program was killed while ending, after every test passed"
  rc=0
elif [ $rc -ne 0 ] && [ $rc -ne 124 ]; then
  # A failure without a failed test or a crash report (one seen at exit, once):
  # the status tells how it ended.
  grep -q '^\[  FAILED  \]' "$out" || echo "*** test program ended with status $rc"
fi
exit $rc
