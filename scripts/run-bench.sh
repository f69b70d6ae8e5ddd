#!/usr/bin/env bash
# Runs every Google Benchmark program of a build, then the whole-program cost comparison, the
# time kestu takes to quit while a tool run hangs, how live its screen stays while a run hangs,
# and the exporter's load run.
set -euo pipefail
build=${1:-build/release}
status=0
for b in "$build"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || status=1
done
if [ -x bench/monitor-cost ]; then
  echo "== monitor-cost"
  bench/monitor-cost "$build" || status=1
fi
if [ -x bench/quit-latency ]; then
  echo "== quit-latency"
  bench/quit-latency "$build" || status=1
fi
if [ -x bench/liveness ]; then
  echo "== liveness"
  bench/liveness "$build" || status=1
fi
if [ -x bench/exporter-cost ]; then
  echo "== exporter-cost"
  bench/exporter-cost "$build" || status=1
fi
if [ -x bench/exporter-load ]; then
  echo "== exporter-load"
  bench/exporter-load "$build" || status=1
fi
exit $status
