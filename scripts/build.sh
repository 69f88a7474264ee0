#!/usr/bin/env bash
# Sets up everything (packages, dependencies) and builds the programs and tests.
#   scripts/build.sh [build-folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
prefix=$("$top/third_party/build-deps.sh" | tail -n 1)
echo "[build] configuring $build"
cmake -S "$top" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DTHORNWICK_DEPS_PREFIX="$prefix" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
echo "[build] building"
cmake --build "$build" -j "$(nproc)" 2>&1 | grep -vE '^\[ *[0-9]+%\]|^(Scanning|Consolidate|Built target)' || true
# The filter above eats the build's exit status: build once more to report it.
cmake --build "$build" -j "$(nproc)" >/dev/null 2>&1 || { cmake --build "$build" 2>&1 | tail -60; exit 1; }
