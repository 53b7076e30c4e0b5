#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The quality bench on five more kinds of picture and motion than its own clips hold, each made
# here with ffmpeg from opencv-doc's files (61 frames, lossless): a photo turning and zooming in
# (home.jpg), a pan over a photo with film grain (aloeL.jpg, 12 px a frame, fresh noise every
# frame), a pan over a painting fading to black (starry_night.jpg), flat-coloured shapes
# moving their own ways (a cartoon), and Megamind_bugy.avi, the Megamind clip with a one-frame
# glitch (a line, a bar, a box) every fifth frame. Runs the bench on these alone, minterpolate
# included; any further arguments go to the bench (--ours-only for a quick look).
#
#   bench/more_motion.sh [BUILD_DIR] [BENCH ARGUMENTS...]
set -euo pipefail

build="${1:-build}"
shift || true
bench="$build/bench/interpolation_quality_bench"
[[ -x "$bench" ]] || { echo "no $bench: build first" >&2; exit 1; }
data=/usr/share/doc/opencv-doc/examples/data
[[ -d "$data" ]] || { echo "needs the opencv-doc package" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_clip() {
    local name="$1"
    shift
    ffmpeg -v error -y "$@" -frames:v 61 -an -c:v ffv1 "$work/$name.mkv"
}
make_clip zoom-and-turn -loop 1 -framerate 30 -i "$data/home.jpg" -vf \
    "scale=1920:-2,rotate=a='0.006*n',zoompan=z='1.3+0.006*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=640x360:fps=30"
make_clip grain -loop 1 -framerate 30 -i "$data/aloeL.jpg" -vf \
    "scale=2000:-2,crop=640:360:x='n*12':y=300,noise=alls=14:allf=t+u"
make_clip fade -loop 1 -framerate 30 -i "$data/starry_night.jpg" -vf \
    "scale=1800:-2,crop=640:360:x='n*8':y=100,fade=t=out:st=0:d=2.1"
make_clip cartoon -f lavfi -i \
    "color=c=0x87CEEB:s=640x360:r=30,drawbox=x=0:y=290:w=640:h=70:c=0x228B22:t=fill,drawbox=x=100:y=40:w=120:h=40:c=white:t=fill" \
    -f lavfi -i "color=c=red:s=90x70:r=30" -f lavfi -i "color=c=yellow:s=50x110:r=30" \
    -f lavfi -i "color=c=0x8040C0:s=34x34:r=30" -filter_complex \
    "[0][1]overlay=x='40+7*n':y=200[a];[a][2]overlay=x='520-5*n':y=120[b];[b][3]overlay=x='300+2*n':y='60+n',format=yuv444p"
make_clip glitches -i "$data/Megamind_bugy.avi"

files=()
for clip in zoom-and-turn grain fade cartoon glitches; do
    files+=(--file "$work/$clip.mkv")
done
"$bench" "${files[@]}" --clips zoom-and-turn,grain,fade,cartoon,glitches "$@"
