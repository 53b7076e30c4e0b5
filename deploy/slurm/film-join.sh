#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The join task that deploy/slurm/film.sh submits after the range tasks:
#   film-join.sh FILM FOLDER N OUTPUT
# joins FOLDER/part-*-of-N.* into OUTPUT with the film's sound, subtitles, chapters and tags.
# The join checks the parts itself: one missing, two overlapping or made with other options
# stop it with the reason, and OUTPUT is not written.
#SBATCH --cpus-per-task=1
#SBATCH --mem-per-cpu=1G
#SBATCH --signal=TERM@60
#SBATCH --open-mode=append
set -euo pipefail

film=$1
folder=$2
n=$3
output=$4
if [[ -f $output ]]; then
    printf '{"event":"kept","output":"%s"}\n' "$output"
    exit 0
fi
mapfile -t parts < <(printf '%s\n' "$folder"/part-*-of-"$(printf %03d "$n")".*)
export TMPDIR=$folder/.corvanta-tmp
export CORVANTA_SHARED_TEMP=1
mkdir -p "$TMPDIR"
srun --ntasks=1 corvanta-cli join "${parts[@]}" -o "$output" --source "$film" --json
