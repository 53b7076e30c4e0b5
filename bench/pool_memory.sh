#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of 4K video jobs against the shared pool's memory budget: one job with the
# default budget (half the machine's memory), one with a budget of BUDGET_MB, and two jobs at
# once (--jobs 2) under that same budget, which the two share. Each pair in flight on a helper
# holds about 450 MB at 4K; beyond the budget a job makes its pairs itself, one at a time.
#
#   bench/pool_memory.sh [BUILD_DIR] [FRAMES] [BUDGET_MB]
set -euo pipefail

build="${1:-build}"
frames="${2:-12}"
budget="${3:-1024}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=3840x2160:rate=25" -frames:v "$frames" \
    -c:v libx264 -pix_fmt yuv420p "$work/a.mp4"
cp "$work/a.mp4" "$work/b.mp4"

measure() {  # label, environment, arguments...
    local label="$1" env="$2"
    shift 2
    rm -rf "$work/out"
    env $env /usr/bin/time -v -o "$work/time.txt" "$cli" video "$@" --out-dir "$work/out" \
        --factor 4 --level 0 -q
    local kib wall
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
    printf '%-40s peak %5d MiB, wall %s\n' "$label" $((kib / 1024)) "$wall"
}

measure "4K x4, one job, default budget" "" "$work/a.mp4"
measure "4K x4, one job, budget ${budget} MB" "CORVANTA_MEMORY_BUDGET_MB=$budget" "$work/a.mp4"
measure "4K x4, two jobs, budget ${budget} MB" "CORVANTA_MEMORY_BUDGET_MB=$budget" \
    "$work/a.mp4" "$work/b.mp4" --jobs 2
