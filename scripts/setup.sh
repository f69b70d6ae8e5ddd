#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, and only the missing
# ones. Given package names as arguments, it sees to those instead; given --dist, to those of
# the portable release build.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libre2-dev libutf8proc-dev nlohmann-json3-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev clang-format-14 clang-tidy-19 python3
  libssl-dev tmux openssl procps perl-base
  docker.io busybox-static slurm-wlm munge
  libmicrohttpd-dev libgnutls28-dev libyaml-cpp-dev libcrypt-dev zlib1g-dev
  dpkg-dev file lintian mandoc man-db prometheus systemd
  prometheus-cpp-dev prometheus-node-exporter curl victoria-metrics
)

# The portable release build (make dist, make dist-test) alone needs these: the Debian 11 roots,
# the RPM and its checks. `setup.sh --dist` sees to them.
dist_packages=(
  debootstrap rpm xz-utils cmake ninja-build pkg-config dpkg-dev binutils file curl util-linux
  rpmlint systemd-container
)

if [ "${1:-}" = --dist ]; then
  packages=("${dist_packages[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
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
if ! "${sudo[@]}" apt-get update -qq || \
   ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "setup: apt-get failed; please install: ${missing[*]}" >&2
  exit 1
fi
