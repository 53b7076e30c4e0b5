#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What pinning the encoder's threads by the picture size costs, and what a video job needs per
# core, for the cluster recipes (docs/cluster.md). In one run, on two cores (taskset -c 0,1)
# and on all of them:
#   - libx264 through ffmpeg at 1080p with its own thread count (auto, from the cores) and with
#     the count Corvanta now fixes for that size (16): seconds, and whether the bytes on two
#     cores equal those on all cores;
#   - corvanta-cli video ×2 on the same clip: seconds, peak memory, and the same byte check.
#
#   bench/cluster_determinism.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build="${1:-build}"
seconds="${2:-4}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }
all="0-$(($(nproc) - 1))"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
    -c:v ffv1 "$work/src.mkv"
ffmpeg -loglevel error -i "$work/src.mkv" -c:v libx264 -preset veryfast "$work/clip.mp4"

timed() {  # output file, command...
    local out="$1"
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@"
    read -r wall kib <"$work/time.txt"
    echo "$wall $((kib / 1024)) $(md5sum <"$out" | cut -c1-12)"
}

printf '| %-34s | %-7s | %8s | %8s | %-12s |\n' run cores seconds "peak MB" md5
printf '|%s|%s|%s|%s|%s|\n' "------------------------------------" "---------" "----------" \
    "----------" "--------------"
for threads in 0 16; do
    for cpus in 0,1 "$all"; do
        read -r wall mb sum < <(timed "$work/x.mkv" taskset -c "$cpus" ffmpeg -loglevel error -y \
            -i "$work/src.mkv" -c:v libx264 -threads "$threads" -fflags +bitexact "$work/x.mkv")
        printf '| %-34s | %-7s | %8s | %8s | %-12s |\n' \
            "ffmpeg libx264 threads=$([[ $threads == 0 ]] && echo auto || echo $threads)" \
            "$cpus" "$wall" "$mb" "$sum"
    done
done
for cpus in 0,1 "$all"; do
    rm -f "$work/out.mp4"
    read -r wall mb sum < <(timed "$work/out.mp4" taskset -c "$cpus" "$cli" video \
        "$work/clip.mp4" "$work/out.mp4" --factor 2 -q)
    printf '| %-34s | %-7s | %8s | %8s | %-12s |\n' "corvanta-cli video --factor 2" "$cpus" \
        "$wall" "$mb" "$sum"
done
