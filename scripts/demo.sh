#!/usr/bin/env bash
# Runs kestu on simulated devices. The processes the simulator reports as holding device memory
# are stand-in workloads of the demo's own, started here under this user's uid: two ranks of a
# training job, an inference server and a notebook kernel. Without them the simulator would
# pick real processes of the host. They end when kestu ends, however it ends, and each also
# ends by itself once this script is gone, so a demo killed outright leaves none behind.
#
# Usage: scripts/demo.sh [build directory, default build/release]
set -uo pipefail

build=$(cd "${1:-build/release}" && pwd) || exit 1

# Takes the command line to show and the share of one CPU to keep busy, in percent. Works in
# quarter-second rounds: spins until its own CPU time has grown by the share, sleeps the rest.
# perl-base is part of every Debian system, and only it can rewrite its command line.
standin_program='
  my ($line, $share) = @ARGV;
  my $parent = getppid();
  $0 = $line;
  $SIG{$_} = sub { exit 0 } for qw(TERM INT HUP);
  my $round = 0.25;
  while (getppid() == $parent) {
    my $start = (times)[0];
    my $busy = $round * $share / 100;
    1 while (times)[0] - $start < $busy;
    select(undef, undef, undef, $round - $busy);
  }
'

pids=()
standin() {
  perl -e "$standin_program" "$1" "$2" &
  pids+=("$!")
}

end_standins() {
  [ ${#pids[@]} -gt 0 ] || return 0
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
}
# kestu runs in the foreground: a signal that this script gets while it runs is acted on once
# kestu has ended, and exits through here.
trap end_standins EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

standin "python3 train.py --local-rank 0 --model resnet50 --data /data/imagenet --epochs 90" 20
standin "python3 train.py --local-rank 1 --model resnet50 --data /data/imagenet --epochs 90" 20
standin "python3 serve.py --model bert-base --port 8000 --max-batch 32" 5
standin "python3 -m ipykernel_launcher -f ${HOME:-/home/demo}/.local/share/jupyter/runtime/kernel-1.json" 0

PATH="$build/sim:$PATH" HYSMI_SIM_PIDS=$(
  IFS=,
  echo "${pids[*]}"
) "$build/kestu"
