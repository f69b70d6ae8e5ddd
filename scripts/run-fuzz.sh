#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds, a few targets at a
# time (FUZZ_JOBS, by default half the processors). A target is build/fuzz/fuzz_<name> with its
# seed corpus in fuzz/corpus/<name>/; new targets are found by that name alone.
#
# Each target grows its own corpus under <build>/fuzz-corpus/<name>, out of the tree: the
# committed seeds are only read, and a later run carries on from what an earlier one found.
# Logs go to <build>/fuzz-logs/<name>.log; inputs that break a target are kept under
# <build>/fuzz-artifacts/<name>/. Exits non-zero when any target fails.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <fuzz build dir> <seconds per target>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
status="$(mktemp -d)"
# The targets' scratch files (a proc tree, a daemon's socket), in memory where there is a tmpfs;
# a target stopped at its time limit leaves them behind, so they go with the run.
scratch="$(mktemp -d -p "$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")"
trap 'rm -rf "$status" "$scratch"' EXIT
export TMPDIR="$scratch"
mkdir -p "$build/fuzz-logs"

run_one() {
  local name=$1 target="$build/fuzz/fuzz_$1"
  local corpus="$build/fuzz-corpus/$name" artifacts="$build/fuzz-artifacts/$name"
  local log="$build/fuzz-logs/$name.log"
  if [ ! -x "$target" ]; then
    echo "run-fuzz: $target missing; build the fuzz preset first" >&2
    echo missing >"$status/$name"
    return
  fi
  mkdir -p "$corpus" "$artifacts"
  # An input that takes longer than -timeout is a hang, which fails the run like a crash.
  if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    echo ok >"$status/$name"
  else
    echo failed >"$status/$name"
  fi
}

names=()
for corpus in "$root"/fuzz/corpus/*/; do
  names+=("$(basename "$corpus")")
done

echo "run-fuzz: ${#names[@]} targets, ${seconds}s each, $jobs at a time"
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
  log="$build/fuzz-logs/$name.log"
  result=$(cat "$status/$name" 2>/dev/null || echo missing)
  if [ "$result" = ok ]; then
    # The last status line has the coverage (cov: edges, ft: features, corp: corpus size).
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+' || true)
    echo "run-fuzz: $name: $runs runs, $cov"
  else
    failed+=("$name")
    echo "run-fuzz: $name FAILED ($result); last lines of $log:" >&2
    [ -f "$log" ] && tail -n 40 "$log" >&2
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run-fuzz: failing targets: ${failed[*]} (inputs kept under $build/fuzz-artifacts)" >&2
  exit 1
fi
echo "run-fuzz: every target ran ${seconds}s without a fault"
