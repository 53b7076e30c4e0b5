#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One long film on a Slurm cluster: N range tasks (one job array) and a join task that runs
# once they have all succeeded. The parts go into OUTPUT's folder, in "<name>.parts/"; the
# joined film is the same, frame for frame and in its timing, as a run over the whole film with
# the same options (with --codec ffv1, bit for bit).
#
#   deploy/slurm/film.sh [--parts N] [--codec NAME] [--duration SECONDS]
#                        [--sbatch "OPTIONS"] FILM OUTPUT [-- video options...]
#
# Prints the two job ids. Submit it again after a failure or a stop: finished parts are kept,
# the rest are made again, and the join runs; a finished OUTPUT is left as it is.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
parts=4
codec=
duration=
extra=()
while (($#)); do
    case $1 in
        --parts) parts=$2; shift 2 ;;
        --codec) codec=$2; shift 2 ;;
        --duration) duration=$2; shift 2 ;;
        --sbatch) read -ra extra <<<"$2"; shift 2 ;;
        -h | --help) sed -n '3,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --) shift; break ;;
        -*) echo "film.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if (($# < 2)); then
    echo "usage: $0 [--parts N] [--codec NAME] FILM OUTPUT [-- video options...]" >&2
    exit 2
fi
film=$(realpath "$1")
output=$(realpath -m "$2")
shift 2
[[ ${1:-} == -- ]] && shift
options=("$@")
[[ -n $codec ]] && options+=(--codec "$codec")
if ! [[ $parts =~ ^[0-9]+$ ]] || ((parts < 1 || parts > 999)); then
    echo "film.sh: --parts takes 1 to 999" >&2
    exit 2
fi
if [[ -f $output ]]; then
    echo "film.sh: $output is already there" >&2
    exit 0
fi
if [[ -z $duration ]]; then
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$film")
fi

# The seams, to the millisecond: each part ends where the next begins, and the last runs to
# the film's end whatever its exact length.
bounds=$(awk -v d="$duration" -v n="$parts" 'BEGIN {
    for (i = 0; i < n; i++) printf "%.3f,", d * i / n; printf "end" }')
name=$(basename "${output%.*}")
folder=$(dirname "$output")/$name.parts
mkdir -p "$folder"

array=$(sbatch --parsable --array=0-$((parts - 1)) --job-name="corvanta-part-$name" \
    --output="$folder/part-%a.log" --error="$folder/part-%a.err" "${extra[@]}" \
    "$here/film-part.sh" "$film" "$folder" "$bounds" "${output##*.}" "${options[@]}")
array=${array%%;*}
join=$(sbatch --parsable --dependency=afterok:"$array" --kill-on-invalid-dep=yes \
    --job-name="corvanta-join-$name" --output="$folder/join.log" --error="$folder/join.err" \
    "${extra[@]}" \
    "$here/film-join.sh" "$film" "$folder" "$parts" "$output")
join=${join%%;*}
echo "parts: $array"
echo "join: $join"
