#!/usr/bin/env bash
# Builds Corvanta (installing what is missing) and runs every test. The last lines are CTest's
# summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANTA_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --timeout 900 -j 2
