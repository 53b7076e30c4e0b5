#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many clips as one Slurm job array: task N takes line N of LIST (one path a line) and writes
# its result into OUTDIR; every task's --json lines go into its own log, one JSON object a line
# (Slurm's own messages and any error text go to the task's ".err" file beside it).
#
#   sbatch --array=1-$(wc -l < LIST) deploy/slurm/clips-array.sh LIST OUTDIR [video options...]
#
# Run it again as often as you like: finished outputs are skipped untouched, and what a task
# that was killed left behind (a hidden ".part" beside its output) is cleared by the next task
# that starts, on any node, since the temporary folder is on the shared storage beside the
# outputs. See docs/cluster.md.
#SBATCH --job-name=corvanta-clips
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=1G
#SBATCH --signal=TERM@120
#SBATCH --output=corvanta-clips-%A_%a.log
#SBATCH --error=corvanta-clips-%A_%a.err
#SBATCH --open-mode=append
set -euo pipefail

if (($# < 2)); then
    echo "usage: sbatch --array=1-N $0 LIST OUTDIR [video options...]" >&2
    exit 2
fi
list=$1
out=$2
shift 2
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch --array}

line=$(sed -n "${task}p" "$list")
if [[ -z $line ]]; then
    echo "clips-array.sh: $list has no line $task" >&2
    exit 1
fi

mkdir -p "$out/.corvanta-tmp"
# On the shared storage, so that any node can clear what a killed task left; its locks must
# hold across nodes (docs/cluster.md says which file systems do).
export TMPDIR=$out/.corvanta-tmp
export CORVANTA_SHARED_TEMP=1

# The task's own one-line list, so that a name with blanks or a leading dash stays a name.
one=$TMPDIR/list-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}-$task
printf '%s\0' "$line" >"$one"
trap 'rm -f "$one"' EXIT
# A job step of its own: scancel (with or without -s) and --signal reach the program itself,
# which stops cleanly, leaving no partial file.
srun --ntasks=1 corvanta-cli video --files-from "$one" --null --out-dir "$out" --json "$@"
