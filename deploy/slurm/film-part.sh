#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One range of a film, as deploy/slurm/film.sh submits it (one task of a job array):
#   film-part.sh FILM FOLDER BOUNDS EXT [video options...]
# BOUNDS is "0.000,12.500,...,end"; task i makes the range between its i-th and (i+1)-th
# entries, without sound, into FOLDER/part-iii-of-nnn.EXT. A part already there is complete
# (parts are put in place whole) and is kept.
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=1G
#SBATCH --signal=TERM@120
#SBATCH --open-mode=append
set -euo pipefail

film=$1
folder=$2
IFS=, read -ra bounds <<<"$3"
ext=$4
shift 4
i=${SLURM_ARRAY_TASK_ID:?run this script through film.sh}
n=$((${#bounds[@]} - 1))
part=$(printf '%s/part-%03d-of-%03d.%s' "$folder" "$i" "$n" "$ext")
if [[ -f $part ]]; then
    printf '{"event":"kept","output":"%s"}\n' "$part"
    exit 0
fi

mkdir -p "$folder/.corvanta-tmp"
export TMPDIR=$folder/.corvanta-tmp
export CORVANTA_SHARED_TEMP=1
srun --ntasks=1 corvanta-cli video "$film" -o "$part" --range "${bounds[i]}" "${bounds[i + 1]}" \
    --audio none --json "$@"
