#!/usr/bin/env bash
# Installs the Debian packages that one make target needs, and only the missing ones.
#
#   setup.sh [--build | --demo | --exporter-demo | --deb | --test | --dist]   (default --build)
#   setup.sh PACKAGE...        sees to the packages named instead
#   setup.sh --list GROUP      prints the packages of a group, one a line, and installs nothing
#
# The servers the tests run (the Docker Engine, containerd, Slurm and munge, Prometheus, the
# node exporter, VictoriaMetrics) come with --test only, and none of their system services is
# started: a policy-rc.d refuses every start while apt-get runs, and the units of the packages
# this run installed are disabled afterwards. The tests start servers of their own, on
# loopback or private sockets.
set -euo pipefail

# What building the release preset needs: the programs, their tests and benchmarks.
build_packages=(
  build-essential g++ cmake ninja-build pkg-config
  libre2-dev libutf8proc-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libmicrohttpd-dev libgnutls28-dev libyaml-cpp-dev libcrypt-dev zlib1g-dev prometheus-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  perl-base procps
)
# make demo: the build alone; its stand-in workloads are perl-base's.
demo_packages=("${build_packages[@]}")
# make exporter-demo and make demo-fleet: a Prometheus of their own on loopback, and curl.
exporter_demo_packages=("${build_packages[@]}" prometheus curl python3)
# make deb: the package tools.
deb_packages=("${build_packages[@]}" dpkg-dev file)
# make test: every check and every server the tests start.
test_packages=(
  "${build_packages[@]}"
  clang-19 libclang-rt-19-dev clang-format-14 clang-tidy-19 python3 python3-jsonschema
  tmux openssl curl
  docker.io busybox-static slurm-wlm munge
  prometheus prometheus-node-exporter victoria-metrics systemd
  dpkg-dev file lintian mandoc man-db
)
# The portable release build (make dist, make dist-test): the Debian 11 roots, the RPM and its
# checks.
dist_packages=(
  debootstrap rpm xz-utils cmake ninja-build pkg-config dpkg-dev binutils file curl util-linux
  rpmlint systemd-container
)

# The system services that come with a package, which an install must not leave running.
service_packages=(docker.io containerd slurmctld slurmd munge prometheus prometheus-node-exporter
  victoria-metrics)
declare -A service_units=(
  [docker.io]="docker.service docker.socket"
  [containerd]="containerd.service"
  [slurmctld]="slurmctld.service"
  [slurmd]="slurmd.service"
  [munge]="munge.service"
  [prometheus]="prometheus.service"
  [prometheus-node-exporter]="prometheus-node-exporter.service"
  [victoria-metrics]="victoria-metrics.service"
)

group() {
  case "$1" in
    build) echo "${build_packages[@]}" ;;
    demo) echo "${demo_packages[@]}" ;;
    exporter-demo) echo "${exporter_demo_packages[@]}" ;;
    deb) echo "${deb_packages[@]}" ;;
    test) echo "${test_packages[@]}" ;;
    dist) echo "${dist_packages[@]}" ;;
    *) echo "setup: no group \"$1\" (build, demo, exporter-demo, deb, test, dist)" >&2; return 2 ;;
  esac
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}

case "${1:-}" in
  --list)
    names=$(group "${2:-}") || exit 2
    printf '%s\n' $names
    exit 0
    ;;
  "") read -r -a packages <<<"$(group build)" ;;
  --*)
    names=$(group "${1#--}") || exit 2
    read -r -a packages <<<"$names"
    ;;
  *) packages=("$@") ;;
esac

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "setup: cannot install packages without root or sudo; please install: ${missing[*]}" >&2
  exit 1
fi

# The service packages not here yet, the dependencies of the packages asked for included.
fresh_services=()
for p in "${service_packages[@]}"; do
  installed "$p" || fresh_services+=("$p")
done

# While apt-get runs, invoke-rc.d and deb-systemd-invoke ask policy-rc.d, and 101 refuses the
# start. An existing policy-rc.d is the administrator's and stays as it is.
policy=${KESTU_SETUP_POLICY_RC_D:-/usr/sbin/policy-rc.d}  # another path for the set-up's test
placed_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Placed by kestu scripts/setup.sh for one install.\nexit 101\n' |
    "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  placed_policy=1
fi
remove_policy() {
  if [ -n "$placed_policy" ]; then "${sudo[@]}" rm -f "$policy"; fi
}
trap remove_policy EXIT

if ! "${sudo[@]}" apt-get update -qq || \
   ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "setup: apt-get failed; please install: ${missing[*]}" >&2
  exit 1
fi

# Nor do they start at the next boot. Only the units of packages this run installed are
# touched: a service that was here before is the administrator's.
if [ -d "${KESTU_SETUP_SYSTEMD_RUN:-/run/systemd/system}" ] && command -v systemctl >/dev/null 2>&1; then
  for p in "${fresh_services[@]}"; do
    installed "$p" || continue
    for unit in ${service_units[$p]}; do
      "${sudo[@]}" systemctl disable --now "$unit" >/dev/null 2>&1 || true
    done
  done
fi
