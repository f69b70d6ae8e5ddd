#!/usr/bin/env bash
# A fleet on loopback and kestu-fleet over it: EXPORTERS kestu-exporters (default 50), each on
# a simulated host of its own (4 or 8 devices, processes collected; one with a failing device
# source), one Prometheus scraping them every 5 s, and the fleet view in this terminal. Quitting
# the view stops everything; Prometheus keeps its data in a temporary directory removed then.
#
# Usage: scripts/demo-fleet.sh [build directory, default build/release]
# With DEMO_FLEET_SERVE_ONLY=1 the servers run until ctrl+c and no view starts.
set -uo pipefail

build=$(cd "${1:-build/release}" && pwd) || exit 1
count=${EXPORTERS:-50}
dir=$(mktemp -d /tmp/kestu-fleet-demo.XXXXXX) || exit 1

pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

read -r -a ports <<<"$(python3 - "$((count + 1))" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)"
pport=${ports[$count]}

targets=""
for i in $(seq 0 $((count - 1))); do
  devices=$((i % 3 == 0 ? 4 : 8))
  fault=""
  [ "$i" -eq 7 ] && fault="status=exit:3"
  PATH="$build/sim:/usr/bin:/bin" HYSMI_SIM_DEVICES=$devices HYSMI_SIM_PROCS=$((devices * 2)) \
    HYSMI_SIM_FAULT="$fault" \
    "$build/kestu-exporter" --web.listen-address="127.0.0.1:${ports[$i]}" --collect.processes \
    --log.level=error 2>/dev/null &
  pids+=("$!")
  targets+="'127.0.0.1:${ports[$i]}',"
done
cat >"$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 5s
  scrape_timeout: 4s
scrape_configs:
  - job_name: kestu
    static_configs:
      - targets: [${targets%,}]
YAML
prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
  --web.listen-address="127.0.0.1:$pport" --log.level=error 2>/dev/null &
pids+=("$!")
url="http://127.0.0.1:$pport"
for _ in $(seq 100); do
  curl -fs "$url/-/ready" >/dev/null 2>&1 && break
  sleep 0.2
done
# The first scrapes land within one interval.
for _ in $(seq 50); do
  n=$(curl -fsG "$url/api/v1/query" --data-urlencode 'query=count(up{job="kestu"} == 1)' |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else 0)' 2>/dev/null)
  [ "${n:-0}" -ge "$count" ] && break
  sleep 0.2
done

if [ "${DEMO_FLEET_SERVE_ONLY:-0}" = 1 ]; then
  echo "Prometheus: $url ($count exporters); ctrl+c stops them."
  wait -n "${pids[@]}"
  exit
fi
"$build/kestu-fleet" --prometheus.url="$url"
