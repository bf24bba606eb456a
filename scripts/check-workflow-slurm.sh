#!/usr/bin/env bash
# Runs the pair-scan workflow of examples/cluster on the bundled kinase
# example twice, with Snakemake on this machine and through a one-node Slurm
# cluster that it starts itself, and checks that both give the same bytes as
# one talwick-pairs process.
#
#   scripts/check-workflow-slurm.sh [TALWICK_PAIRS]
#
# TALWICK_PAIRS is the program to run (default build/talwick-pairs).  Run as
# root on a Debian machine with slurm-wlm, munge and snakemake installed
# (scripts/install-deps.sh installs them).  The cluster lives in a private
# temporary folder: its own munge key and socket, its own slurm.conf naming
# this host, free ports, spool and state folders; munged, slurmctld and
# slurmd run in the background until the script ends.  Every process it
# started (daemons, jobs, snakemake) is stopped and the folder removed on
# every way out.
#
# Exit status: 0 the same bytes everywhere; 1 a failure (said on standard
# error, with the logs that tell why); 77 it cannot run here (not root, or a
# tool missing).
set -euo pipefail

me=check-workflow-slurm
source_dir=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$source_dir/build/talwick-pairs}

# The scan: PAIRMODE 3 (pairs up to 5 apart, all fitted) on the example's
# structure, with a null of 4 alignments, cut into 3 shards, so the null
# alignments do not divide evenly.
pdb=5dt0.pdb
chain=A
shards=3
pairmode=3
null=4
null_pairs=200
# Time limits, in seconds: for each daemon to answer, and for each workflow
# run (a Slurm job gets the same, in minutes rounded up).
daemon_wait=60
run_limit=600

say() { echo "$me: $*" >&2; }
cannot() {
  say "cannot run here: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || cannot "it starts Slurm's and munge's daemons, which needs root"
for tool in munged mungekey munge unmunge slurmctld slurmd sbatch scontrol scancel sinfo \
  snakemake python3 timeout; do
  command -v "$tool" >/dev/null 2>&1 ||
    cannot "$tool is not installed (scripts/install-deps.sh installs slurm-wlm, munge and snakemake)"
done
[ -x "$program" ] || {
  say "no program $program: build it first (cmake --build build) or name it"
  exit 1
}
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

start=$SECONDS
# Short, so that the sockets' paths stay well within their limit.
dir=$(mktemp -d /tmp/talwick-slurm.XXXXXX)
# Every process started for the check carries this mark in its environment
# (Slurm hands the submitter's environment to its jobs), so that the end finds
# each of them, daemons, job steps and jobs, by its process id.
mark="TALWICK_SLURM_CHECK=$dir"
ctld_pid=

# The ids of the processes that carry the mark.
marked() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    grep -qzx -- "$mark" "$entry/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

# Cancels every job, then ends every marked process: asked first, killed
# after 15 s.
stop_all() {
  local pids deadline
  if [ -n "$ctld_pid" ] && kill -0 "$ctld_pid" 2>/dev/null; then
    timeout 20 scancel --user=root >/dev/null 2>&1 || true
    deadline=$((SECONDS + 20))
    while [ -n "$(timeout 10 squeue -h -o %i 2>/dev/null)" ] && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.2
    done
  fi
  deadline=$((SECONDS + 15))
  while pids=$(marked) && [ -n "$pids" ]; do
    if [ "$SECONDS" -lt "$deadline" ]; then
      # shellcheck disable=SC2086
      kill -TERM $pids 2>/dev/null || true
    elif [ "$SECONDS" -lt $((deadline + 5)) ]; then
      # shellcheck disable=SC2086
      kill -KILL $pids 2>/dev/null || true
    else
      say "processes left running: ${pids//$'\n'/ }"
      return 1
    fi
    sleep 0.2
  done
}

show_logs() {
  local log
  for log in "$dir"/log/* "$dir"/jobs/* "$dir"/*/results/logs/*.stderr; do
    [ -s "$log" ] || continue
    echo "---- ${log#"$dir"/} (last lines)" >&2
    tail -n 12 "$log" >&2
  done
}

finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    show_logs
  fi
  stop_all || status=1
  rm -rf "$dir"
  exit "$status"
}
trap finish EXIT
trap 'say "interrupted"; exit 1' INT TERM HUP

fail() {
  say "$*"
  exit 1
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND (each of whose steps has a
# time limit) until it succeeds, at most SECONDS long, while the daemon last
# started runs.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$daemon_pid" 2>/dev/null || fail "$what ended as it started; see the logs below"
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not come up within $limit s"
    sleep 0.5
  done
}

# bounded LOG COMMAND...: runs COMMAND, marked and with a time limit, in the
# background, its output into LOG, and waits for it, so that a signal to this
# script is acted on at once rather than when COMMAND ends.
bounded() {
  local log=$1
  shift
  env "$mark" timeout -k 30 "$run_limit" "$@" >"$log" 2>&1 </dev/null &
  wait $!
}

# ended WHAT STATUS: fails for a command that bounded ran.
ended() {
  case $2 in
    124 | 137) fail "$1 did not end within $run_limit s; see the logs below" ;;
    *) fail "$1 failed (status $2); see the logs below" ;;
  esac
}

# A running daemon, started in the background with the mark.
daemon() {
  local name=$1
  shift
  env "$mark" "$@" >"$dir/log/$name.out" 2>&1 </dev/null &
  daemon_pid=$!
}

mkdir -p "$dir"/{munge,state,spool,tmp,log,jobs}
# munged wants every folder above its socket open to all for lookup.
chmod 755 "$dir" "$dir/munge"

# munge: a key of its own, a socket of its own.
mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null ||
  fail "mungekey could not make a key"
socket=$dir/munge/munge.socket
daemon munged munged --foreground --socket="$socket" --key-file="$dir/munge/munge.key" \
  --log-file="$dir/log/munged.log" --pid-file="$dir/munge/munged.pid" \
  --seed-file="$dir/munge/munged.seed"
credential() { timeout 10 munge -n -S "$socket" | timeout 10 unmunge -S "$socket"; }
wait_for "$daemon_wait" munged credential

# Two free ports, one for the controller and one for the node.
read -r ctld_port node_port < <(python3 - <<'EOF'
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))
EOF
)
# Slurm names a host by its name up to the first dot.
host=$(uname -n)
host=${host%%.*}
cpus=$(nproc)
memory=$(awk '/^MemTotal:/ { print int($2 / 1024 / 2) }' /proc/meminfo)
job_minutes=$(((run_limit + 59) / 60))

: >"$dir/plugstack.conf"
cat >"$dir/slurm.conf" <<EOF
ClusterName=talwickcheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
TmpFS=$dir/tmp
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=3600
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=$job_minutes State=UP
EOF
export SLURM_CONF=$dir/slurm.conf

daemon slurmctld slurmctld -D -i -f "$SLURM_CONF"
ctld_pid=$daemon_pid
wait_for "$daemon_wait" slurmctld timeout 10 scontrol ping
daemon slurmd slurmd -D -f "$SLURM_CONF" -N "$host"
node_idle() { [ "$(timeout 10 sinfo -h -n "$host" -o %T)" = idle ]; }
wait_for "$daemon_wait" "slurmd (node $host idle)" node_idle
say "a one-node Slurm cluster ($host, $cpus CPUs) is up after $((SECONDS - start)) s"

# One process: the scan the shards must add up to.
inputs=$source_dir/examples/kinases
mkdir "$dir/single"
for name in control_file kinases.nwk kinases.pir splitdef SiteL.crypt "$pdb"; do
  cp "$inputs/$name" "$dir/single/"
done
bounded "$dir/log/talwick-pairs.log" env -C "$dir/single" "$program" --null "$null" \
  --null-pairs "$null_pairs" "$pdb" "$chain" "$pairmode" || ended "talwick-pairs alone" $?

config=(inputs="$inputs" results=results pdb="$pdb" chain="$chain" shards="$shards"
  pairmode="$pairmode" null="$null" null_pairs="$null_pairs" talwick_pairs="$program")

# workflow NAME SNAKEMAKE-OPTIONS...: runs the workflow in its own run folder.
workflow() {
  local name=$1
  shift
  mkdir "$dir/$name"
  bounded "$dir/log/snakemake-$name.log" snakemake -s "$source_dir/examples/cluster/Snakefile" \
    -d "$dir/$name" "$@" --config "${config[@]}" || ended "the workflow run $name" $?
}

step=$SECONDS
workflow local --cores "$cpus"
say "the workflow ran on this machine in $((SECONDS - step)) s"

# A job's state, as Snakemake's --cluster-status wants it.  The controller
# keeps an ended job for MinJobAge, longer than any run, so an unknown job
# has been lost.
cat >"$dir/job-status" <<'EOF'
#!/bin/sh
state=$(scontrol show job -o "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
case $state in
  COMPLETED) echo success ;;
  PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | RESIZING) echo running ;;
  *) echo failed ;;
esac
EOF
chmod +x "$dir/job-status"

step=$SECONDS
workflow slurm --jobs $((shards + 1)) \
  --cluster "sbatch --parsable --job-name=talwick-{rule} --time=$job_minutes --mem={resources.mem_mb} --cpus-per-task={threads} --output=$dir/jobs/%j.out" \
  --cluster-status "$dir/job-status" --cluster-cancel scancel
say "the workflow ran through Slurm in $((SECONDS - step)) s"

# Every shard and the merge ran as a Slurm job, and each ended well.
jobs=$(scontrol show job -o 2>/dev/null | grep -c 'JobName=talwick-' || true)
done_jobs=$(scontrol show job -o 2>/dev/null | grep 'JobName=talwick-' |
  grep -c 'JobState=COMPLETED' || true)
shard_jobs=$(scontrol show job -o 2>/dev/null | grep -c 'JobName=talwick-shard ' || true)
if [ "$shard_jobs" -ne "$shards" ] || [ "$jobs" -ne "$done_jobs" ] || [ "$jobs" -le "$shards" ]; then
  fail "Slurm ran $jobs jobs ($shard_jobs shards), $done_jobs completed; expected every one" \
    "of the $shards shards and the merge, completed"
fi

# The same bytes: the merged files (and the residue map the shards write) of
# both runs against the one process, and every shard's files of the two runs
# against each other.
merged=(corrs.out corrsCut.out corrs.tsv corrs.svg null_pairs.tsv residue_map.tsv)
differ=0
for name in "${merged[@]}"; do
  for run in local slurm; do
    cmp "$dir/single/$name" "$dir/$run/results/$name" >&2 || {
      say "$name of the $run workflow differs from the one process's"
      differ=1
    }
  done
done
compared=0
for k in $(seq "$shards"); do
  for name in {corrs,corrsCut}_"$k"_of_"$shards".out {corrs,null_pairs}_"$k"_of_"$shards".tsv \
    corrs_"$k"_of_"$shards".prov; do
    # A provenance names its own run, which differs from run to run.
    cmp <(grep -v $'^run\t' "$dir/local/results/$name") \
      <(grep -v $'^run\t' "$dir/slurm/results/$name") >&2 || {
      say "shard file $name differs between the local and the Slurm run"
      differ=1
    }
    compared=$((compared + 1))
  done
done
[ "$differ" -eq 0 ] || fail "the runs differ"

pairs=$(($(wc -l <"$dir/single/corrs.out")))
say "passed in $((SECONDS - start)) s: the local and the Slurm workflow ($shards shards," \
  "$jobs Slurm jobs) give one process's ${merged[*]} byte for byte ($pairs pairs," \
  "PAIRMODE $pairmode, structure $pdb chain $chain, $null null alignments, $null_pairs null pairs), and the same" \
  "$compared shard files"
