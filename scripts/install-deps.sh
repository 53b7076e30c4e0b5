#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running and testing Corvanta need.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
    # tool chain
    build-essential cmake ninja-build pkg-config git
    # libraries
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libgl-dev
    # Qt's own texts (file dialog, message box buttons) in Chinese
    qt6-translations-l10n
    libopencv-dev libexiv2-dev libpng-dev
    # reading and writing video with its timing, colour and streams
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    # deinterlacing with FFmpeg's own filters
    libavfilter-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the real sample videos and photos that tests and benchmarks run on
    opencv-doc
    # hand-made bad pictures in the tests (a decompression bomb)
    zlib1g-dev
    # the external media program
    ffmpeg
    # fonts: Liberation Sans stands in for Arial, Liberation Mono for Consolas
    fontconfig fonts-liberation2 fonts-noto-cjk fonts-noto-color-emoji
    # the Debian package test: the software centre entry and menu entry validators, and
    # Debian's own package checker
    appstream desktop-file-utils lintian
    # a virtual display and the tools to look at a real window
    xvfb xauth xdotool x11-utils imagemagick libx11-dev
    # the one-node Slurm cluster the cluster recipes are tested on
    munge slurmctld slurmd slurm-client
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "缺少系统软件包: ${missing[*]}" >&2
        echo "请以 root 身份运行: sudo $0" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Make "Arial" and "Consolas" resolve to the installed metric-compatible faces.
conf_src="$(cd "$(dirname "$0")" && pwd)/fontconfig/60-corvanta-fonts.conf"
conf_dst=/etc/fonts/conf.d/60-corvanta-fonts.conf
if [[ $(id -u) -eq 0 ]] && ! cmp -s "$conf_src" "$conf_dst"; then
    install -m 0644 "$conf_src" "$conf_dst"
    fc-cache -f >/dev/null 2>&1 || true
fi
