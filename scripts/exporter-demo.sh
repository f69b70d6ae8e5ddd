#!/usr/bin/env bash
# Runs kestu-exporter on simulated devices and a Prometheus server that scrapes it every five
# seconds, both on loopback, until ctrl+c. Prometheus keeps its data in a temporary directory
# removed at the end. The processes the exporter reports as holding device memory are the
# stand-in workloads of scripts/standins.sh, as in scripts/demo.sh, not processes of the host.
#
# Usage: scripts/exporter-demo.sh [build directory, default build/release]
# EXPORTER_PORT (default 9448) and PROMETHEUS_PORT (default 9090) choose the ports.
set -uo pipefail

build=$(cd "${1:-build/release}" && pwd) || exit 1
exporter_port=${EXPORTER_PORT:-9448}
prometheus_port=${PROMETHEUS_PORT:-9090}
dir=$(mktemp -d /tmp/kestu-exporter-demo.XXXXXX) || exit 1
# shellcheck source=scripts/standins.sh
. "$(dirname "$0")/standins.sh"

pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  end_standins
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cat >"$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 5s
  scrape_timeout: 4s
scrape_configs:
  - job_name: kestu
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
YAML

start_standins
PATH="$build/sim:$PATH" HYSMI_SIM_DEVICES=${HYSMI_SIM_DEVICES:-4} HYSMI_SIM_PIDS=$(standin_pid_list) \
  "$build/kestu-exporter" --web.listen-address="127.0.0.1:$exporter_port" --collect.processes &
pids+=("$!")
prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
  --web.listen-address="127.0.0.1:$prometheus_port" --log.level=warn &
pids+=("$!")

for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$prometheus_port/-/ready" >/dev/null 2>&1 && break
  sleep 0.2
done
for pid in "${pids[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "exporter-demo: a server did not start (port in use?)" >&2; exit 1; }
done
cat <<TEXT

kestu-exporter: http://127.0.0.1:$exporter_port/metrics
Prometheus:     http://127.0.0.1:$prometheus_port/graph?g0.expr=kestu_dcu_utilization_ratio&g0.tab=0
ctrl+c stops both.
TEXT
wait -n "${pids[@]}"
