#!/usr/bin/env bash
# The runner's own check: a test program that crashes ends at once with a
# failure status, the crash and its test named, instead of waiting out its
# time limit; started the way the framework's crash filter restarts a crashed
# program, it runs no test and fails.
#   crash-check.sh <crashing test program>
set -u
here=$(dirname "$0")
program=$1
# Far above the few seconds a crash takes to end, far below a stalled run.
export THORNWICK_TEST_TIMEOUT=75
failed=0
check() { # <description> <condition...>
  local what=$1
  shift
  if ! "$@"; then
    echo "CHECK FAILED: $what"
    failed=1
  fi
}

out=$("$here/wine-run.sh" "$program" 2>&1)
rc=$?
printf '%s\n' "$out" | grep -v '^\(PE\|ELF\)	' # the debugger's module list is long
check "a failure status before the time limit (status $rc)" test $rc -ne 0 -a $rc -ne 124
check "the test before the crash passed" grep -q '^\[       OK \] Crashing.PassesBeforeTheCrash' <<<"$out"
check "the crash is named with its test" \
  grep -q '^\*\*\* test program crashed in Crashing.ReadsThroughANullPointer' <<<"$out"

out=$("$here/wine-run.sh" "$program" /SHOWEXCEPTION 2>&1)
rc=$?
printf '%s\n' "$out"
check "restarted by the crash filter: a failure status before the time limit (status $rc)" \
  test $rc -ne 0 -a $rc -ne 124
check "restarted by the crash filter: no test runs" eval '! grep -q "^\[ RUN" <<<"$out"'
check "restarted by the crash filter: it says so" grep -q 'restarted by the crash filter' <<<"$out"
exit $failed
