#!/usr/bin/env bash
# Sets up everything, builds, and runs every test program under Wine.
#   scripts/test.sh [build-folder]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/build.sh" "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
