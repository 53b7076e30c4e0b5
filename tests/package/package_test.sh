#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from this build tree and checks what a person installing it gets:
# the control data (name, version, architecture, the libraries' packages and ffmpeg), the
# programs, the menu entry, the icon, the software centre's entry and the manual page; then
# runs the packaged corvanta-cli from a copy unpacked into a temporary folder.
# With HARDENED=ON it also checks that both programs carry Debian's hardening: bound at
# start-up with read-only relocations, position-independent, stack protector, fortified calls.
# Usage: package_test.sh CPACK BUILD_DIR VERSION [HARDENED]
set -euo pipefail
cpack="$1"
build="$2"
version="$3"
hardened="${4:-OFF}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb="$work/out/corvanta_${version}_amd64.deb"
[[ -f "$deb" ]] || { ls "$work/out" >&2; fail "no $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == corvanta ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
# Each of these is a library the programs link or a program they run.
for wanted in libqt6core6 libqt6gui6 libqt6widgets6 'libopencv-core' 'libopencv-imgproc' \
    'libopencv-videoio' 'libopencv-video' libexiv2 ffmpeg; do
    grep -Eq "(^|, )${wanted}[^,]*" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
# The dependencies must be installable names, not build-time ones.
if grep -Eq -- '-dev( |,|$)' <<<"$depends"; then fail "a -dev package in Depends: $depends"; fi
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb --info"

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for path in ./usr/bin/corvanta ./usr/bin/corvanta-cli \
    ./usr/share/applications/corvanta.desktop \
    ./usr/share/icons/hicolor/scalable/apps/corvanta.svg \
    ./usr/share/metainfo/org.corvanta.corvanta.metainfo.xml \
    ./usr/share/man/man1/corvanta-cli.1.gz ./usr/share/man/man1/corvanta.1.gz \
    ./usr/share/bash-completion/completions/corvanta-cli \
    ./usr/share/doc/corvanta/copyright \
    ./usr/share/doc/corvanta/changelog.gz; do
    grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
# Nothing of the build's own (tests, benchmarks, headers) rides along.
if grep -Eq '_test$|_bench$|\.h$|\.a$' <<<"$contents"; then
    fail "build leftovers in the package: $(grep -E '_test$|_bench$|\.h$|\.a$' <<<"$contents")"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
answer="$("$root/usr/bin/corvanta-cli" --version)"
[[ "$answer" == "corvanta-cli $version" ]] || fail "corvanta-cli --version said: $answer"
answer="$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/corvanta" --version)"
[[ "$answer" == "corvanta $version" ]] || fail "corvanta --version said: $answer"
gzip -t "$root/usr/share/man/man1/corvanta-cli.1.gz" || fail "manual page is not gzip"
zcat "$root/usr/share/man/man1/corvanta-cli.1.gz" | grep -q '^\.TH CORVANTA-CLI 1' ||
    fail "manual page has no title line"
# The manual and the completion are made from the program's help: every option a command's
# --help names is in both.
completion="$root/usr/share/bash-completion/completions/corvanta-cli"
bash -n "$completion" || fail "bash completion does not parse"
for command in video image convert; do
    for option in $("$root/usr/bin/corvanta-cli" "$command" --help | grep -oE '^  --?[a-z0-9-]+'); do
        zcat "$root/usr/share/man/man1/corvanta-cli.1.gz" | grep -qF -- "${option//-/\\-}" ||
            fail "manual page lacks $command $option"
        grep -qF -- "$option" "$completion" || fail "completion lacks $command $option"
    done
done
# The release written in CHANGELOG is the one everything names: version and date.
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
release_line="$(grep -m1 -E '^## [0-9]+\.[0-9]+\.[0-9]+ \(' "$source_dir/CHANGELOG")"
date="$(sed -E 's/^## [^ ]+ \((.*)\)$/\1/' <<<"$release_line")"
[[ "$release_line" == "## $version ($date)" ]] || fail "CHANGELOG's newest release: $release_line"
for manual in corvanta-cli corvanta; do
    page="$root/usr/share/man/man1/$manual.1.gz"
    gzip -t "$page" || fail "$manual manual page is not gzip"
    title="$(zcat "$page" | head -n 1)"
    [[ "$title" == ".TH ${manual^^} 1 \"$date\" \"Corvanta $version\""* ]] ||
        fail "$manual manual page title: $title"
done
metainfo="$root/usr/share/metainfo/org.corvanta.corvanta.metainfo.xml"
grep -q "<release version=\"$version\" date=\"$date\"" "$metainfo" ||
    fail "metainfo carries another release: $(grep '<release ' "$metainfo")"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo licence"
zcat "$root/usr/share/doc/corvanta/changelog.gz" | head -n 1 | grep -qF "corvanta ($version) " ||
    fail "changelog starts with: $(zcat "$root/usr/share/doc/corvanta/changelog.gz" | head -n 1)"
grep -q '^License: GPL-3.0+' "$root/usr/share/doc/corvanta/copyright" || fail "copyright licence"
[[ "$(field Homepage)" == https://* ]] || fail "Homepage: $(field Homepage)"
maintainer="$(field Maintainer)"
if grep -Eq '@(localhost|.*\.local(domain)?)>' <<<"$maintainer"; then fail "Maintainer: $maintainer"; fi
# Debian shows the description in 80 columns.
if field Description | awk 'length > 80 { bad = 1 } END { exit !bad }'; then
    fail "a description line over 80 columns"
fi
desktop="$root/usr/share/applications/corvanta.desktop"
grep -q '^Exec=corvanta %F$' "$desktop" || fail "desktop entry does not take files"
grep -q '^MimeType=.*video/mp4;.*image/jpeg;' "$desktop" || fail "desktop entry names no types"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate --pedantic"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/corvanta.desktop" || fail "desktop entry"
fi
if [[ "$hardened" == ON ]]; then
    for program in corvanta corvanta-cli; do
        elf="$root/usr/bin/$program"
        # Read whole first: grep -q would cut the pipe short, which pipefail takes for failure.
        dynamic="$(readelf -d "$elf")"
        headers="$(readelf -h -l "$elf")"
        symbols="$(nm -D "$elf")"
        grep -q 'BIND_NOW' <<<"$dynamic" || fail "$program is not bound at start-up (-z now)"
        grep -q 'GNU_RELRO' <<<"$headers" || fail "$program has no read-only relocations"
        grep -q 'Type: *DYN' <<<"$headers" || fail "$program is not position-independent"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
        grep -q '_chk@' <<<"$symbols" || fail "$program calls no fortified function"
    done
fi
echo "package ok: $(basename "$deb"), Depends: $depends"
