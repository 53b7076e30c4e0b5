#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The recipes in deploy/slurm/ on a real one-node Slurm cluster, started here and stopped at the
# end: a job array over a handful of clips against a local run, a re-run, a scancel and a
# kill -9 in mid-task each followed by a re-run, and a film in five ranges plus the join against
# a whole-film run. Slurm's own exit codes are never taken for the outcome (with some plugins it
# reports COMPLETED 0:0 for a task that never ran): every check looks at the files.
#
#   slurm_test.sh CLI_FOLDER SOURCE_ROOT
# Exit 77 (skipped) without root or without the Slurm packages.
set -euo pipefail

cli_folder=$1
root=$2
if [[ $(id -u) -ne 0 ]]; then
    echo "needs root (SlurmUser=root, munged as the munge user)"
    exit 77
fi
if ! bash "$root/scripts/slurm-cluster.sh" check; then
    echo "munge, slurmctld, slurmd and slurm-client are not installed (scripts/install-deps.sh)"
    exit 77
fi

work=$(mktemp -d /tmp/corvanta-cluster-XXXXXX)
export CORVANTA_SLURM_PORT=${CORVANTA_SLURM_PORT:-16817}
cluster=$work/slurm
stopped=no
stop_cluster() {
    [[ $stopped == yes ]] && return 0
    stopped=yes
    bash "$root/scripts/slurm-cluster.sh" stop "$cluster"
}
trap 'stop_cluster; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$cluster"/log/*.log; do
        echo "--- $log" >&2
        tail -n 15 "$log" >&2
    done
    exit 1
}
step() { echo "== $*"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1 i
    shift
    for ((i = 0; i < seconds * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
queue_empty() { [[ -z $(squeue -h -o %i) ]]; }
job_gone() { [[ -z $(squeue -h -j "$1" -o %i 2>/dev/null) ]]; }
part_there() { compgen -G "$1/.*.part-*" >/dev/null; }
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$1"
}
md5_of_frames() { ffmpeg -v error -i "$1" -f framemd5 - | grep -v '^#software' | md5sum; }
# Every line of a task's log is a JSON object, and one of them says how its file ended.
log_says() {
    python3 - "$1" "$2" <<'PY'
import json, sys
path, state = sys.argv[1], sys.argv[2]
ended = []
with open(path, encoding="utf-8") as f:
    for line in f:
        if line.strip():
            event = json.loads(line)
            if event.get("event") == "ended":
                ended.append(event["state"])
sys.exit(0 if ended and ended[-1] == state else 1)
PY
}

step "starting a one-node cluster"
bash "$root/scripts/slurm-cluster.sh" start "$cluster"
export SLURM_CONF=$cluster/slurm.conf
export PATH=$cli_folder:$PATH
recipes=$root/deploy/slurm
cd "$work"

step "media"
mkdir -p clips logs
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi \
    -i sine=frequency=440:duration=1 -c:v libx264 -c:a aac "clips/行人 one.mp4"
ffmpeg -v error -f lavfi -i smptebars=size=176x144:rate=30:duration=1 -c:v libx264 clips/two.mkv
ffmpeg -v error -f lavfi -i "mandelbrot=size=160x120:rate=24,trim=duration=1" -c:v libx264 \
    "clips/-three.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=128x96:rate=25:duration=1 -c:v libx264 clips/four.mov
printf '%s\n' "$work/clips/行人 one.mp4" "$work/clips/two.mkv" "$work/clips/-three.mp4" \
    "$work/clips/four.mov" >clips.txt
ffmpeg -v error -f lavfi -i testsrc2=size=480x270:rate=25:duration=6 -c:v libx264 long.mp4
printf '%s\n' "$work/long.mp4" >long.txt
# The film: 250 frames with a hard cut at 6 s, where a seam of five parts falls, and sound.
ffmpeg -v error -f lavfi -i testsrc2=size=192x144:rate=25:duration=6 -f lavfi \
    -i "mandelbrot=size=192x144:rate=25,trim=duration=4" -f lavfi \
    -i sine=frequency=330:sample_rate=48000:duration=10 \
    -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v]" -map "[v]" -map 2:a \
    -c:v libx264 -g 50 -c:a flac film.mkv

step "local runs to compare with"
# FFV1: what the pictures are, not what a lossy encoder made of them (its bytes for the same job
# are the video tests' business).
corvanta-cli video --files-from clips.txt --out-dir local --factor 2 --codec ffv1 -q ||
    fail "the local run of the clips"
corvanta-cli video film.mkv local/film_x2.mkv --factor 2 --codec ffv1 -q ||
    fail "the local run of the film"

step "the clips as a job array"
sbatch --wait --array=1-4 --cpus-per-task=2 --output="$work/logs/clips-%A_%a.log" \
    --error="$work/logs/clips-%A_%a.err" \
    "$recipes/clips-array.sh" clips.txt out --factor 2 --codec ffv1 >/dev/null || true
for clip in "行人 one_x2.mkv" two_x2.mkv -three_x2.mkv four_x2.mkv; do
    [[ -f out/$clip ]] || fail "the array did not make $clip"
    cmp -s "out/$clip" "local/$clip" || fail "$clip differs from the local run's"
done
logs=(logs/clips-*.log)
((${#logs[@]} == 4)) || fail "four task logs expected, found ${#logs[@]}"
for log in "${logs[@]}"; do
    log_says "$log" done || fail "$log does not end with a finished file in JSON"
    rm "$log"
done

step "the array again: every output skipped, untouched"
before=$(stat -c '%i %Y %s %n' out/*_x2.*)
sbatch --wait --array=1-4 --cpus-per-task=2 --output="$work/logs/again-%A_%a.log" \
    --error="$work/logs/again-%A_%a.err" \
    "$recipes/clips-array.sh" clips.txt out --factor 2 --codec ffv1 >/dev/null || true
[[ $(stat -c '%i %Y %s %n' out/*_x2.*) == "$before" ]] || fail "a re-run touched outputs"
for log in logs/again-*.log; do
    log_says "$log" skipped || fail "$log does not say skipped"
done

# A long task, stopped once its hidden ".part" is being written.
start_long() {
    sbatch --parsable --array=1 --cpus-per-task=1 --output="$work/logs/long-%A_%a.log" \
    --error="$work/logs/long-%A_%a.err" \
        "$recipes/clips-array.sh" long.txt long --factor 8 --level 0
}
for how in scancel "scancel --signal=TERM"; do
    step "$how in mid-task leaves nothing, and the next run completes it"
    job=$(start_long)
    wait_for 120 part_there long || fail "the long task never started writing"
    $how "$job"
    wait_for 90 job_gone "$job" || fail "$how did not end the task"
    [[ ! -e long/long_x8.mp4 ]] || fail "a stopped task left an output"
    ! part_there long || fail "$how left a partial file: $(ls -a long)"
    log_says logs/long-"$job"_1.log stopped || fail "the task's log does not say stopped"
done
sbatch --wait --array=1 --cpus-per-task=2 --output="$work/logs/long-done-%A_%a.log" \
    --error="$work/logs/long-done-%A_%a.err" \
    "$recipes/clips-array.sh" long.txt long --factor 8 --level 0 >/dev/null || true
[[ $(frames long/long_x8.mp4) == 1193 ]] || fail "the re-run after a stop did not complete"

step "kill -9 of a task, then a re-run clears what it left"
rm long/long_x8.mp4
job=$(start_long)
wait_for 120 part_there long || fail "the long task never started writing"
pid=$(pgrep -f "list-$job-1" | head -n 1)
[[ -n $pid ]] || fail "no task process to kill"
kill -9 "$pid"
wait_for 90 job_gone "$job" || fail "the killed task did not end"
part_there long || fail "kill -9 left no partial file: the test did not test anything"
left=$(compgen -G "long/.*.part-*")
sbatch --wait --array=1 --cpus-per-task=2 --output="$work/logs/long-again-%A_%a.log" \
    --error="$work/logs/long-again-%A_%a.err" \
    "$recipes/clips-array.sh" long.txt long --factor 8 --level 0 >/dev/null || true
[[ ! -e $left ]] || fail "the re-run did not clear $left"
[[ $(frames long/long_x8.mp4) == 1193 ]] || fail "the re-run after kill -9 did not complete"
[[ -z $(compgen -G "long/.corvanta-tmp/corvanta-run-*") ]] || fail "a run folder stayed behind"

step "what a task killed on one node left is cleared by a run on another"
rm long/long_x8.mp4
(
    export TMPDIR=$work/long/.corvanta-tmp CORVANTA_SHARED_TEMP=1
    exec unshare --uts bash -c 'hostname node-a; exec corvanta-cli video "$0" --out-dir long \
        --factor 8 --level 0 -q' "$work/long.mp4"
) &
runner=$!
wait_for 120 part_there long || fail "the run on node-a never started writing"
pkill -9 -P "$runner" 2>/dev/null || kill -9 "$runner"
wait "$runner" 2>/dev/null || true
left=$(compgen -G "long/.*.part-*") || fail "the run on node-a left no partial file"
sbatch --wait --array=1 --cpus-per-task=2 --output="$work/logs/long-node-%A_%a.log" \
    --error="$work/logs/long-node-%A_%a.err" \
    "$recipes/clips-array.sh" long.txt long --factor 8 --level 0 >/dev/null || true
[[ ! -e $left ]] || fail "a run on this node did not clear node-a's $left"
[[ -f long/long_x8.mp4 ]] || fail "the run after node-a's did not complete"

step "a film in five ranges and the join"
ids=$("$recipes/film.sh" --parts 5 --codec ffv1 --sbatch "--cpus-per-task=2" film.mkv \
    films/film_x2.mkv -- --factor 2)
join=$(sed -n 's/^join: //p' <<<"$ids")
[[ -n $join ]] || fail "film.sh submitted no join: $ids"
wait_for 240 job_gone "$join" || fail "the join did not run"
[[ -f films/film_x2.mkv ]] || fail "no joined film: $(cat films/film_x2.parts/join.log)"
[[ $(md5_of_frames films/film_x2.mkv) == $(md5_of_frames local/film_x2.mkv) ]] ||
    fail "the joined film's frames or sound differ from the whole film's run"
"$recipes/film.sh" --parts 5 --codec ffv1 film.mkv films/film_x2.mkv -- --factor 2 2>&1 |
    grep -q 'already there' || fail "film.sh did not keep the finished film"

step "stopping the cluster"
wait_for 60 queue_empty || fail "jobs left in the queue: $(squeue -h)"
pids=$(cat "$cluster"/*.pid 2>/dev/null || true)
stop_cluster
for pid in $pids; do
    if kill -0 "$pid" 2>/dev/null; then
        fail "process $pid of the cluster is still running"
    fi
done
echo "cluster test passed"
