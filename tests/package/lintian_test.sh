#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from this build tree and runs lintian on it: no error and no
# warning may remain. Exits 77 (the test is skipped) only where lintian is not installed.
# Usage: lintian_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack="$1"
build="$2"
version="$3"

if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (scripts/install-deps.sh installs it)"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
deb="$work/out/corvanta_${version}_amd64.deb"
report="$(lintian --tag-display-limit 0 --display-info "$deb" 2>&1 || true)"
echo "$report"
if grep -Eq '^[EW]: ' <<<"$report"; then
    echo "FAIL: lintian has errors or warnings" >&2
    exit 1
fi
echo "lintian ok: $(basename "$deb")"
