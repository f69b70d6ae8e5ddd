# Stand-in workloads for the demos, sourced by scripts/demo.sh and scripts/exporter-demo.sh:
# processes of the demo's own, started under this user's uid, that the simulator reports as
# holding device memory (HYSMI_SIM_PIDS), so that no real process of the host is shown as one.
# Each ends by itself once the script that started it is gone, so a demo killed outright
# leaves none behind.

# Takes the command line to show and the share of one CPU to keep busy, in percent. Works in
# quarter-second rounds: spins until its own CPU time, user and system, has grown by the
# share, sleeps the rest. perl-base is part of every Debian system, and only it can rewrite its
# command line.
standin_program='
  my ($line, $share) = @ARGV;
  my $parent = getppid();
  $0 = $line;
  $SIG{$_} = sub { exit 0 } for qw(TERM INT HUP);
  my $round = 0.25;
  sub cpu { my @t = times; return $t[0] + $t[1]; }
  while (getppid() == $parent) {
    my $start = cpu();
    my $busy = $round * $share / 100;
    1 while cpu() - $start < $busy;
    select(undef, undef, undef, $round - $busy);
  }
'

standin_pids=()
standin() {
  perl -e "$standin_program" "$1" "$2" &
  standin_pids+=("$!")
}

end_standins() {
  [ ${#standin_pids[@]} -gt 0 ] || return 0
  kill "${standin_pids[@]}" 2>/dev/null
  wait "${standin_pids[@]}" 2>/dev/null
}

# The demos' workloads: two ranks of a training job, an inference server and a notebook kernel.
start_standins() {
  standin "python3 train.py --local-rank 0 --model resnet50 --data /data/imagenet --epochs 90" 20
  standin "python3 train.py --local-rank 1 --model resnet50 --data /data/imagenet --epochs 90" 20
  standin "python3 serve.py --model bert-base --port 8000 --max-batch 32" 5
  standin "python3 -m ipykernel_launcher -f ${HOME:-/home/demo}/.local/share/jupyter/runtime/kernel-1.json" 0
}

# The stand-ins' pids for HYSMI_SIM_PIDS.
standin_pid_list() {
  local IFS=,
  echo "${standin_pids[*]}"
}
