#!/usr/bin/env bash
# Puts the licence's SPDX line at the top of every source file that lacks one: C++ sources and
# headers get "// SPDX-License-Identifier: GPL-3.0-or-later" as their first line; shell scripts
# and CMake files get the same after "#" (below a script's "#!" line). A file that already names
# its licence is left as it is, so running this again changes nothing.
# Usage: scripts/spdx-headers.sh [--check]   (--check: only list the files that lack it, exit 1)
set -euo pipefail
cd "$(dirname "$0")/.."

tag='SPDX-License-Identifier: GPL-3.0-or-later'
check=false
[[ "${1:-}" == "--check" ]] && check=true

lacking=0
while IFS= read -r -d '' file; do
    # Only the file's first lines count: a licence named further down is no header.
    if head -n 3 "$file" | grep -q 'SPDX-License-Identifier:'; then
        continue
    fi
    lacking=1
    if $check; then
        echo "$file"
        continue
    fi
    tmp="$(mktemp)"
    case "$file" in
        *.cpp | *.h)
            { printf '// %s\n' "$tag"; cat "$file"; } >"$tmp"
            ;;
        *)
            if head -n 1 "$file" | grep -q '^#!'; then
                { head -n 1 "$file"; printf '# %s\n' "$tag"; tail -n +2 "$file"; } >"$tmp"
            else
                { printf '# %s\n' "$tag"; cat "$file"; } >"$tmp"
            fi
            ;;
    esac
    # Keep the file's own mode (scripts stay executable).
    cat "$tmp" >"$file"
    rm -f "$tmp"
done < <(git ls-files -z -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'scripts/*.sh' 'tests/*.sh' 'bench/*.sh' 'CMakeLists.txt' '*/CMakeLists.txt' 'cmake/*.cmake')

if $check && ((lacking)); then
    exit 1
fi
exit 0
