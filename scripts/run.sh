#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Corvanta (installing what is missing) and opens its window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANTA_BUILD_DIR:-$root/build}"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "Corvanta 需要图形显示环境：没有找到 DISPLAY（无显示器时可用 xvfb-run bash scripts/run.sh）。" >&2
    exit 1
fi
bash "$root/scripts/build.sh"
exec "$build/src/gui/corvanta"
