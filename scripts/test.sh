#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvanta (installing what is missing) and runs every test: first the engine's tests and
# the window's lifecycle stress test again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run), then the whole suite, whose CTest
# summary closes the output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANTA_BUILD_DIR:-$root/build}"
sanitize="${build}-sanitize"

bash "$root/scripts/build.sh"

# Configured every time, so an older sanitizer build without the window picks it up.
cmake -S "$root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANTA_SANITIZE=ON -DCORVANTA_BUILD_GUI=ON -DCORVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$sanitize" --parallel "$(nproc)" --target corvanta_sanitized_tests
echo "== engine tests and the lifecycle stress under AddressSanitizer and UndefinedBehaviorSanitizer =="
(
    cd "$sanitize"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=offscreen
    ctest -L 'engine|stress' --output-on-failure --timeout 1500 -j 2
)

export QT_QPA_PLATFORM=offscreen
cd "$build"
# Alone, since it starts a Slurm cluster of its own (scripts/slurm-cluster.sh) that takes
# the machine's cores.
echo "== the cluster recipes on a one-node Slurm cluster =="
ctest -L cluster --output-on-failure --timeout 900

echo "== all tests =="
ctest -LE cluster --output-on-failure --timeout 900 -j 2
