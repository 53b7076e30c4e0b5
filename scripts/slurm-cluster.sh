#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real one-node Slurm cluster on this machine, for the cluster test and for trying the recipes
# in deploy/slurm/ by hand. Everything it makes lives in one private folder, whose slurm.conf is
# what SLURM_CONF names; nothing under /etc/slurm is touched.
#
#   scripts/slurm-cluster.sh start DIR   writes DIR/slurm.conf, starts munged, slurmctld and
#                                        slurmd, waits until the node takes jobs
#   scripts/slurm-cluster.sh stop DIR    waits for the queue to empty (at most a minute), then
#                                        stops slurmd, slurmctld and the munged it started, each
#                                        by the PID it wrote
#   scripts/slurm-cluster.sh check       whether the Debian packages are here (exit 77 if not)
#
# Needs root (SlurmUser=root, munged run as the munge user). The ports are 6817 and 6818 unless
# CORVANTA_SLURM_PORT names the first of two others.
set -euo pipefail

command=${1:-}
dir=${2:-}
port=${CORVANTA_SLURM_PORT:-6817}

have_packages() {
    command -v slurmctld >/dev/null && command -v slurmd >/dev/null && command -v sbatch >/dev/null &&
        command -v munged >/dev/null
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    local i
    for ((i = 0; i < seconds * 5; i++)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

alive() { [[ -f $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Stops the process whose id the file holds, then waits until it is gone.
stop_pid() {
    local file=$1 pid
    [[ -f $file ]] || return 0
    pid=$(cat "$file")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        local i
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$file"
}

start() {
    [[ $(id -u) -eq 0 ]] || { echo "slurm-cluster.sh: needs root" >&2; exit 1; }
    have_packages || { echo "slurm-cluster.sh: munge, slurmctld, slurmd, slurm-client missing (scripts/install-deps.sh)" >&2; exit 77; }
    mkdir -p "$dir"/{state,spool,log}
    dir=$(cd "$dir" && pwd)
    local host node
    host=$(hostname -s)
    # The node as slurmd sees this machine, less the line about its uptime.
    node=$(slurmd -C | head -n 1)
    cat >"$dir/slurm.conf" <<CONF
ClusterName=corvanta
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CryptoType=crypto/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
KillWait=30
InactiveLimit=0
MinJobAge=300
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
$node State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf

    # munged as its own user, on the socket Slurm looks for; its folders made by hand, as no
    # service manager made them.
    if [[ ! -S /run/munge/munge.socket.2 ]] || ! munge -n >/dev/null 2>&1; then
        install -d -o munge -g munge -m 0755 /run/munge
        install -d -o munge -g munge -m 0700 /var/lib/munge /var/log/munge /etc/munge
        if [[ ! -s /etc/munge/munge.key ]]; then
            if command -v mungekey >/dev/null; then
                runuser -u munge -- mungekey --create --keyfile=/etc/munge/munge.key
            else
                dd if=/dev/urandom bs=1 count=1024 of=/etc/munge/munge.key 2>/dev/null
                chown munge:munge /etc/munge/munge.key
                chmod 0400 /etc/munge/munge.key
            fi
        fi
        runuser -u munge -- munged --pid-file=/run/munge/munged.pid
        wait_for 10 munge -n || { echo "slurm-cluster.sh: munged did not start" >&2; exit 1; }
        cp /run/munge/munged.pid "$dir/munged.pid"
    fi

    slurmctld -f "$SLURM_CONF"
    wait_for 30 scontrol ping || { echo "slurm-cluster.sh: slurmctld did not answer" >&2; tail -n 20 "$dir/log/slurmctld.log" >&2; exit 1; }
    slurmd -f "$SLURM_CONF"
    if ! wait_for 60 bash -c '[[ $(sinfo -h -N -o %t | head -n 1) == idle ]]'; then
        echo "slurm-cluster.sh: the node did not come up" >&2
        tail -n 20 "$dir/log/slurmd.log" >&2
        exit 1
    fi
    echo "SLURM_CONF=$SLURM_CONF"
}

stop() {
    [[ -d $dir ]] || exit 0
    dir=$(cd "$dir" && pwd)
    export SLURM_CONF=$dir/slurm.conf
    # slurmd first, once nothing runs on it: a job it still held would die unrecorded.
    if alive "$dir/slurmctld.pid"; then
        wait_for 60 bash -c '[[ -z $(squeue -h -o %i 2>/dev/null) ]]' || scancel --full --signal=KILL --user=root 2>/dev/null || true
    fi
    stop_pid "$dir/slurmd.pid"
    stop_pid "$dir/slurmctld.pid"
    stop_pid "$dir/munged.pid"
}

case $command in
    start) [[ -n $dir ]] || { echo "usage: $0 start DIR" >&2; exit 2; }; start ;;
    stop) [[ -n $dir ]] || { echo "usage: $0 stop DIR" >&2; exit 2; }; stop ;;
    check) have_packages || exit 77 ;;
    *) echo "usage: $0 start DIR | stop DIR | check" >&2; exit 2 ;;
esac
