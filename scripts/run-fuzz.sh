#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each, starting from a
# temporary copy of its committed seed corpus (so the committed corpus is not grown).
# Exits non-zero when any target finds a crash.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <fuzz build dir> <seconds per target>" >&2
  exit 2
fi
build=$1
seconds=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=()
for corpus in "$root"/fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  target="$build/fuzz/fuzz_$name"
  if [ ! -x "$target" ]; then
    echo "run-fuzz: $target missing; build the fuzz preset first" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  cp -r "$corpus". "$work/$name/corpus/"
  echo "run-fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" \
      "$work/$name/corpus" >"$work/$name/log" 2>&1; then
    echo "run-fuzz: $name FAILED; last lines of its log:" >&2
    tail -n 40 "$work/$name/log" >&2
    mkdir -p "$build/fuzz-artifacts/$name"
    cp -r "$work/$name/artifacts/." "$build/fuzz-artifacts/$name/" 2>/dev/null || true
    failed+=("$name")
  else
    grep -E "stat::number_of_executed_units" "$work/$name/log" | sed "s/^/run-fuzz: $name /" || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run-fuzz: failing targets: ${failed[*]} (inputs kept under $build/fuzz-artifacts)" >&2
  exit 1
fi
echo "run-fuzz: every target ran ${seconds}s without a crash"
