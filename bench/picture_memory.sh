#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of `corvanta-cli image` at every level, on a grey and an RGB picture of the given
# side, with the bytes a pixel that make the peak. The program holds each run's working set
# against its picture budget before decoding: a picture it accepts must peak under the budget.
# With MODE "largest" each level instead gets the largest square RGB picture the budget accepts
# at that level (found by asking the tool itself with a header-only PNG), which is the figure
# in the README. Level 4 on the largest picture takes many minutes on two cores.
#
#   bench/picture_memory.sh [BUILD_DIR] [SIDE|largest] [LEVELS...]
set -euo pipefail

build="${1:-build}"
mode="${2:-3000}"
shift $(( $# > 2 ? 2 : $# )) || true
levels=("$@")
[[ ${#levels[@]} -gt 0 ]] || levels=(0 1 2 3 4)
cli="$build/src/cli/corvanta-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

make_png() {  # side pix_fmt file
    ffmpeg -loglevel error -f lavfi -i "color=c=0x806040:s=$1x$1,noise=alls=24:allf=t" \
        -frames:v 1 -pix_fmt "$2" -y "$3"
}

measure() {  # picture level label pixels
    /usr/bin/time -v -o "$out/time.txt" "$cli" image "$1" "$out/out.png" --level "$2" \
        >"$out/log.txt" 2>&1 || { echo "level $2 $3: refused: $(tail -1 "$out/log.txt")"; return; }
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$out/time.txt")
    printf 'level %s %s: peak %d MiB (%.1f bytes a pixel), wall %s\n' "$2" "$3" \
        $((kib / 1024)) "$(echo "$kib * 1024 / $4" | bc -l)" "$wall"
}

# Whether the tool takes a square RGB picture of this side at this level; it answers from the
# header and the file's size alone, so a PNG whose header claims the side, whose data is one row
# and which is padded to the real file's size is enough.
accepts() {  # side level [file_size]
    python3 - "$1" "$out/probe.png" <<'PY'
import struct, sys, zlib
side, path = int(sys.argv[1]), sys.argv[2]
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
ihdr = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
data = zlib.compress(b"\0" * (3 * side + 1))
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) +
                        chunk(b"IEND", b""))
PY
    [[ -z "${3:-}" ]] || truncate -s "$3" "$out/probe.png"  # as large as the real file
    local said
    said=$("$cli" image "$out/probe.png" "$out/probe_out.png" --level "$2" 2>&1 || true)
    [[ "$said" != *图片过大* ]]
}

if [[ "$mode" != largest ]]; then
    make_png "$mode" gray "$out/grey.png"
    make_png "$mode" rgb24 "$out/rgb.png"
    for level in "${levels[@]}"; do
        measure "$out/grey.png" "$level" "grey ${mode}²" $((mode * mode))
        measure "$out/rgb.png" "$level" "RGB ${mode}²" $((mode * mode))
    done
    exit 0
fi

# A photograph-like square RGB PNG of any side (ffmpeg's sources stop near 16384): smooth
# gradients under a fixed grain, written row by row.
make_photo() {  # side file
    python3 - "$1" "$2" <<'PY'
import random, struct, sys, zlib
side, path = int(sys.argv[1]), sys.argv[2]
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
rng = random.Random(1)
grain = bytes(rng.randrange(12) for _ in range(3 * side + 97))
base = bytes((i * 255 // (3 * side)) for i in range(3 * side))
rows = [bytes((b + g) & 0xFF for b, g in zip(base, grain[s:])) for s in range(97)]
lift = [bytes((i + k) & 0xFF for i in range(256)) for k in range(201)]
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
    z = zlib.compressobj(1)
    data = []
    for y in range(side):
        row = rows[(y * 7) % 97].translate(lift[y * 200 // side])
        data.append(z.compress(b"\0" + row))
        if len(data) > 64:
            f.write(chunk(b"IDAT", b"".join(data)))
            data = []
    data.append(z.flush())
    f.write(chunk(b"IDAT", b"".join(data)))
    f.write(chunk(b"IEND", b""))
PY
}

for level in "${levels[@]}"; do
    lo=64
    hi=65536
    while ((hi - lo > 16)); do
        mid=$(((lo + hi) / 2))
        if accepts "$mid" "$level"; then lo=$mid; else hi=$mid; fi
    done
    # The real file's own bytes count too: step down until the picture itself is taken.
    while :; do
        make_photo "$lo" "$out/largest.png"
        if accepts "$lo" "$level" "$(stat -c %s "$out/largest.png")"; then break; fi
        lo=$((lo * 99 / 100))
    done
    measure "$out/largest.png" "$level" "RGB ${lo}² (largest accepted)" $((lo * lo))
    rm -f "$out/largest.png" "$out/out.png"
done
