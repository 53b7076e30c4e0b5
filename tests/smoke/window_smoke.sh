#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a virtual display, waits for its window, checks its title and
# size, keeps a screenshot, asks the window to close as a window manager would, and checks
# that the program then ends cleanly.
set -euo pipefail
app="$1"
closer="$2"
shot="$3"
mkdir -p "$(dirname "$shot")"
unset QT_QPA_PLATFORM  # the real window system, not offscreen

# The server picks a free display itself and says which (-displayfd): xvfb-run's -a guesses
# one from lock files, and two servers started at once (another X test, a person's session)
# can guess the same one.
displayfd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$displayfd" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$displayfd"' EXIT
for _ in $(seq 1 100); do
    [[ -s "$displayfd" ]] && break
    sleep 0.1
done
if [[ ! -s "$displayfd" ]]; then
    echo "FAIL: the virtual display did not start"
    exit 1
fi
export DISPLAY=":$(head -n 1 "$displayfd")"

bash -s "$app" "$closer" "$shot" <<'INNER'
set -uo pipefail
app="$1"; closer="$2"; shot="$3"
"$app" &
pid=$!
id=""
for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name 'Corvanta' 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && break
    sleep 0.2
done
if [[ -z "$id" ]]; then
    echo "FAIL: no window appeared"
    kill "$pid" 2>/dev/null
    exit 1
fi
sleep 1.5  # let it paint before the screenshot
name=$(xdotool getwindowname "$id")
geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
import -window root "$shot"
echo "window: '$name' $geometry, screenshot: $shot"
status=0
if [[ "$name" != "🎬 Corvanta" ]]; then echo "FAIL: title is '$name'"; status=1; fi
width=${geometry%x*}; height=${geometry#*x}
if (( width < 1100 || height < 800 )); then echo "FAIL: window is $geometry"; status=1; fi
"$closer" "$id"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after the close request"
    kill "$pid"
    exit 1
fi
wait "$pid"
rc=$?
if (( rc != 0 )); then echo "FAIL: exit status $rc"; status=1; fi
exit $status
INNER
