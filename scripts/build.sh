#!/usr/bin/env bash
# Sets up everything (packages, dependencies) and builds the programs and tests.
#   scripts/build.sh [build-folder]
# Warnings are errors when CI=true (as CI runs it) or THORNWICK_WERROR=ON.
# THORNWICK_BUILD_JOBS sets the parallel jobs (default: one per core).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
prefix=$("$top/third_party/build-deps.sh" | tail -n 1)

# The test run's local SMTP peer (tests/Telemetry) runs on Debian's aiosmtpd.
# It is installed here rather than by the dependency script, whose every
# change would rebuild the cached dependencies for a package they never use.
if ! dpkg-query -W -f='${Status}' python3-aiosmtpd 2>/dev/null | grep -q 'install ok installed'; then
  echo "[build] installing python3-aiosmtpd for the tests' SMTP peer"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q python3-aiosmtpd >&2
fi

# Passed either way, so a build folder configured once by CI does not keep
# failing on warnings in a later local build.
werror=OFF
if [ "${CI:-}" = "true" ] || [ "${THORNWICK_WERROR:-}" = "ON" ]; then werror=ON; fi

echo "[build] configuring $build (warnings as errors: $werror)"
cmake -S "$top" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DTHORNWICK_DEPS_PREFIX="$prefix" -DTHORNWICK_WERROR="$werror" -DCMAKE_BUILD_TYPE=Release \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }

echo "[build] building"
log=$build.build.log
# Progress lines are dropped from the screen but kept in the log. The filter
# may match nothing, which is not a failure; with pipefail the pipeline's
# status is then the build's own.
status=0
cmake --build "$build" -j "${THORNWICK_BUILD_JOBS:-$(nproc)}" 2>&1 | tee "$log" |
  { grep -vE '^\[ *[0-9]+%\]|^(Scanning|Consolidate|Built target)' || true; } || status=$?
if [ "$status" -ne 0 ]; then
  # Parallel jobs keep printing after the first error; the tail holds it.
  echo "[build] failed with status $status; last lines of $log:" >&2
  tail -n 60 "$log" >&2
  exit "$status"
fi
