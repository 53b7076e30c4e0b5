#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 2-second 1080p clip (a pan over opencv-doc's building.jpg, 6 px a frame, 30 frames a
# second) made ×2 by corvanta-cli on two cores, without and with a flash every other frame (a
# white veil over 57 % of the picture): the flash must not make the job cost much more than the
# plain clip. Each clip runs twice, alternating; wall and CPU time of each run.
#
#   bench/flash_clip.sh [BUILD_DIR] [CORES]      (default: build, 0,1)
set -euo pipefail

build="${1:-build}"
cores="${2:-0,1}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }
data=/usr/share/doc/opencv-doc/examples/data
[[ -d "$data" ]] || { echo "needs the opencv-doc package" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -loop 1 -i "$data/building.jpg" \
    -vf "scale=3000:-2,crop=1920:1080:x='n*6':y=0,format=yuv420p" -frames:v 60 -r 30 \
    -c:v ffv1 "$work/plain.mkv"
ffmpeg -v error -y -i "$work/plain.mkv" \
    -vf "drawbox=x=0:y=0:w=1100:h=1080:color=white@0.45:t=fill:enable='mod(n\,2)'" \
    -c:v ffv1 "$work/flash.mkv"

for round in 1 2; do
    for clip in plain flash; do
        /usr/bin/time -f "$clip (round $round): %e s wall, %U + %S s CPU" \
            taskset -c "$cores" "$cli" video "$work/$clip.mkv" "$work/out.mkv" --factor 2 \
            --level 0 --codec ffv1 --overwrite -q
    done
done
