#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of a whole video job at x14 on 10 and 30 seconds of 1080p: the job streams, so
# the two peaks should match, whatever the length. Makes the clips in the working folder when
# they are missing; takes about 20 minutes on two cores. Other lengths (in seconds, the
# shorter first) make it quicker: bench/video_memory.sh build 14 2 6
#
#   bench/video_memory.sh [BUILD_DIR] [FACTOR] [SHORT_SECONDS LONG_SECONDS]
#
# SIZE and BITS set another picture: SIZE=3840x2160 BITS=10 bench/video_memory.sh build 2 1 3
# measures a 4K 10-bit (HDR10-tagged H.265) clip at x2.
set -euo pipefail
size="${SIZE:-1920x1080}"
bits="${BITS:-8}"

build="${1:-build}"
factor="${2:-14}"
lengths=("${3:-10}" "${4:-30}")
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

peaks=()
for seconds in "${lengths[@]}"; do
    clip="syn1080_${seconds}s.mp4"
    [[ "$size" != 1920x1080 || "$bits" != 8 ]] && clip="syn${size}_${bits}bit_${seconds}s.mp4"
    if [[ ! -f "$clip" && "$bits" == 8 ]]; then
        ffmpeg -loglevel error -f lavfi -i testsrc2=size="$size":rate=30 -t "$seconds" \
            -c:v libx264 -pix_fmt yuv420p "$clip"
    elif [[ ! -f "$clip" ]]; then
        ffmpeg -loglevel error -f lavfi -i testsrc2=size="$size":rate=30 -t "$seconds" \
            -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params \
            "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc" "$clip"
    fi
    /usr/bin/time -v -o "$out/time.txt" "$cli" video "$clip" "$out/out.mp4" --overwrite --factor "$factor" \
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
    -v l="${lengths[1]}" -v s="${lengths[0]}" \
    'BEGIN { printf "%s s against %s s: %+.1f %%\n", l, s, (b - a) * 100 / a }'
