#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two files at x2 one after the other (--jobs 1) against side by side (--jobs 2): wall and CPU
# time of the whole batch, runs interleaved. The clips are two different 5-second cuts of the
# camera clip from Debian's opencv-doc (768x576, 10 FPS) when it is installed, ffmpeg's test
# pattern at 768x576 otherwise; both are made in a temporary folder.
#
#   bench/batch_jobs.sh [BUILD_DIR] [REPEATS] [FACTOR]
set -euo pipefail

build="${1:-build}"
repeats="${2:-3}"
factor="${3:-2}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clips"
real=/usr/share/doc/opencv-doc/examples/data/vtest.avi
for i in 0 1; do
    if [[ -f "$real" ]]; then
        ffmpeg -loglevel error -ss $((i * 5)) -i "$real" -t 5 -c:v libx264 -pix_fmt yuv420p \
            "$work/clips/clip$i.mp4"
    else
        ffmpeg -loglevel error -f lavfi -i "testsrc2=size=768x576:rate=10" -ss $((i * 5)) -t 5 \
            -c:v libx264 -pix_fmt yuv420p "$work/clips/clip$i.mp4"
    fi
done

run() {
    local jobs="$1"
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
        "$cli" video "$work/clips" --out-dir "$work/out" --factor "$factor" --level 2 \
        --jobs "$jobs" >"$work/log.txt"
    read -r wall user sys <"$work/time.txt"
    awk -v j="$jobs" -v w="$wall" -v u="$user" -v s="$sys" \
        'BEGIN { printf "jobs %s: wall %6.2f s  cpu %6.2f s\n", j, w, u + s }'
}

echo "two clips at x$factor, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg) at start"
for ((r = 0; r < repeats; ++r)); do
    run 1
    run 2
done
