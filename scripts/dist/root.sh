#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the Debian 11 roots: a pristine minimal one, kept as a tarball (the fresh root every
# test starts from), and the build root made from it with what the toolchain and the static
# libraries are built with.
set -euo pipefail
. "$(dirname "$0")/common.sh"

base=$DIST_CACHE/$DIST_SUITE-minbase.tar
mirror=$(dist_mirror)

if [ ! -f "$base" ]; then
  dist_log "debootstrap $DIST_SUITE from $mirror"
  tmp=$DIST_CACHE/debootstrap.tmp
  rm -rf "$tmp" && mkdir -p "$tmp"
  debootstrap --variant=minbase "$DIST_SUITE" "$tmp" "$mirror" >"$DIST_CACHE/debootstrap.log" 2>&1 ||
    dist_die "debootstrap failed; see $DIST_CACHE/debootstrap.log"
  cat >"$tmp/etc/apt/sources.list" <<SOURCES
deb $mirror $DIST_SUITE main
deb $mirror $DIST_SUITE-updates main
SOURCES
  rm -rf "$tmp"/var/cache/apt/archives/*.deb
  tar -C "$tmp" -cf "$base.tmp" . && mv "$base.tmp" "$base"
  rm -rf "$tmp"
fi

# What the build root holds; a change to the list makes it anew.
build_packages=(
  build-essential file xz-utils ca-certificates pkg-config cmake make dpkg-dev
  libgmp-dev libmpfr-dev libmpc-dev libisl-dev libzstd-dev zlib1g-dev flex bison
  libutf8proc-dev nlohmann-json3-dev libcurl4-openssl-dev libyaml-cpp-dev
  libcrypt-dev nettle-dev libtasn1-6-dev libidn2-dev libunistring-dev
  libssl-dev gperf python3 python3-six unicode-data
)
# The host links against the build root as its sysroot: the absolute links of the root's
# library folders would point into the host's own, so they are made relative.
relink_libraries() {
  local dir link target
  local -a dirs links
  # One folder can have two names (/lib is /usr/lib in a merged root).
  mapfile -t dirs < <(for dir in lib64 lib/x86_64-linux-gnu usr/lib64 usr/lib/x86_64-linux-gnu; do
    [ -d "$DIST_ROOT/$dir" ] && realpath "$DIST_ROOT/$dir"
  done | sort -u)
  mapfile -t links < <(find "${dirs[@]}" -maxdepth 1 -type l -lname '/*')
  for link in "${links[@]}"; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -s -m --relative-to="$(dirname "$link")" "$DIST_ROOT$target")" "$link"
  done
}

if echo "$mirror ${build_packages[*]}" | dist_stamp_ok root && [ -d "$DIST_ROOT/usr" ]; then
  relink_libraries
  exit 0
fi
# A new list of packages is installed into the root there is: the toolchain in it stays.
if [ ! -d "$DIST_ROOT/usr" ]; then
  dist_log "build root from the minimal one"
  rm -rf "$DIST_ROOT" && mkdir -p "$DIST_ROOT"
  tar -C "$DIST_ROOT" -xf "$base"
  # Source packages of both suites: the libraries the archive has no static form of are
  # built from Debian's sources, some from the newer suite. Only sources come from it.
  cat >>"$DIST_ROOT/etc/apt/sources.list" <<SOURCES
deb-src $mirror $DIST_SUITE main
deb-src $mirror bookworm main
SOURCES
fi
cp /etc/resolv.conf "$DIST_ROOT/etc/resolv.conf" 2>/dev/null || true
dist_log "build root: installing ${#build_packages[@]} packages"
dist_in_root "$DIST_ROOT" sh -c 'apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null &&
  apt-get clean' apt "${build_packages[@]}" >"$DIST_CACHE/root.log" 2>&1 ||
  dist_die "installing the build root's packages failed; see $DIST_CACHE/root.log"
relink_libraries
echo "$mirror ${build_packages[*]}" | dist_stamp_set root
