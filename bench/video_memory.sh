#!/usr/bin/env bash
# Peak memory of a whole video job at x14 on 10 and 30 seconds of 1080p: the job streams, so
# the two peaks should match, whatever the length. Makes the clips in the working folder when
# they are missing; takes about 20 minutes on two cores.
#
#   bench/video_memory.sh [BUILD_DIR] [FACTOR]
set -euo pipefail

build="${1:-build}"
factor="${2:-14}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

peaks=()
for seconds in 10 30; do
    clip="syn1080_${seconds}s.mp4"
    if [[ ! -f "$clip" ]]; then
        ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -t "$seconds" \
            -c:v libx264 -pix_fmt yuv420p "$clip"
    fi
    /usr/bin/time -v -o "$out/time.txt" "$cli" video "$clip" "$out/out.mp4" --factor "$factor" \
        --level 2 >"$out/log.txt"
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$out/time.txt")
    frames=$(ffprobe -v error -count_packets -select_streams v:0 \
        -show_entries stream=nb_read_packets -of csv=p=0 "$out/out.mp4")
    printf '%s x%s: %s output frames, peak %d MiB, wall %s\n' "$clip" "$factor" "$frames" \
        $((kib / 1024)) "$wall"
    peaks+=("$kib")
done
awk -v a="${peaks[0]}" -v b="${peaks[1]}" \
    'BEGIN { printf "30 s against 10 s: %+.1f %%\n", (b - a) * 100 / a }'
