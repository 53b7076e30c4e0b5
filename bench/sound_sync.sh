#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How far each sound codec lands from the picture after a video job, in every output
# container: a clip with a white flash at 1.000 s and a beep starting at the same moment, in
# each sound codec; the job at x2; the beep's start (silencedetect) against the flash's frame
# (signalstats), in the output against the source. Prints one line per codec and container,
# with whether the sound was copied or re-encoded.
#
#   bench/sound_sync.sh [BUILD_DIR]
set -euo pipefail

build="${1:-build}"
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

flash_time() {
    ffprobe -v error -f lavfi -i "movie='$1',signalstats" -show_entries \
        frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 |
        awk -F, '$2 > 200 { print $1; exit }'
}
beep_time() {
    ffmpeg -hide_banner -i "$1" -map 0:a:0 -copyts -af silencedetect=n=-30dB:d=0.2 -f null - 2>&1 |
        awk '/silence_end/ { print $5; exit }'
}

picture="color=c=black:s=320x240:r=25,drawbox=c=white:t=fill:enable='between(t,1,1.039)'"
beep="aevalsrc='if(between(t,1,1.5),0.5*sin(2*PI*440*t),0)':s=48000:d=3"
# codec, its options, the source container it comes in
codecs=("aac|-c:a aac|mp4" "mp3|-c:a libmp3lame|mp4" "opus|-c:a libopus|webm"
        "vorbis|-c:a libvorbis|webm" "flac|-c:a flac|mkv" "ac3|-c:a ac3|mkv"
        "eac3|-c:a eac3|mkv" "pcm_s16le|-c:a pcm_s16le|mov" "alac|-c:a alac|mov")
printf '%-10s %-6s %-9s %s\n' codec into sound "beep - flash (ms), source -> output"
for entry in "${codecs[@]}"; do
    IFS='|' read -r name options container <<<"$entry"
    video_codec="-c:v libx264"
    [[ "$container" == webm ]] && video_codec="-c:v libvpx-vp9 -b:v 300k"
    src="$work/src_$name.$container"
    # shellcheck disable=SC2086
    ffmpeg -v error -y -f lavfi -i "$picture" -f lavfi -i "$beep" -t 3 $video_codec $options "$src"
    s_lead=$(awk -v b="$(beep_time "$src")" -v f="$(flash_time "$src")" 'BEGIN { printf "%.1f", (b - f) * 1000 }')
    for into in mp4 mkv mov webm; do
        out="$work/out_$name.$into"
        codec_args=()
        [[ "$into" == webm ]] && codec_args=(--codec av1)
        log=$("$cli" video "$src" "$out" --factor 2 --level 0 --overwrite "${codec_args[@]}" 2>&1) || {
            printf '%-10s %-6s %-9s %s\n' "$name" "$into" refused "-"
            continue
        }
        how=copied
        grep -q '已重新编码为' <<<"$log" && how=$(grep -o '重新编码为 [A-Za-z]*' <<<"$log" | head -1 | sed 's/重新编码为 /to /')
        o_lead=$(awk -v b="$(beep_time "$out")" -v f="$(flash_time "$out")" 'BEGIN { printf "%.1f", (b - f) * 1000 }')
        printf '%-10s %-6s %-9s %s -> %s\n' "$name" "$into" "$how" "$s_lead" "$o_lead"
    done
done
