#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what a person installing it gets:
# the control data (name, version, architecture, the libraries' packages and ffmpeg), the
# programs, the menu entry, the icon, the software centre's entry and the manual page; then
# runs the packaged corvanta-cli from a copy unpacked into a temporary folder.
# Usage: package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack="$1"
build="$2"
version="$3"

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
    ./usr/share/metainfo/org.corvanta.Corvanta.metainfo.xml \
    ./usr/share/man/man1/corvanta-cli.1.gz ./usr/share/man/man1/corvanta.1.gz \
    ./usr/share/bash-completion/completions/corvanta-cli; do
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
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.corvanta.Corvanta.metainfo.xml" ||
    fail "metainfo carries another version"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.corvanta.Corvanta.metainfo.xml" ||
        fail "appstreamcli validate"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/corvanta.desktop" || fail "desktop entry"
fi
echo "package ok: $(basename "$deb"), Depends: $depends"
