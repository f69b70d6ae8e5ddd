# SPDX-License-Identifier: Apache-2.0
# Shared by the portable release scripts: where the cache lives, and how to run in a root.
# Sourced, never run.

DIST_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Everything that takes long to make (the Debian 11 root, the toolchain, the static libraries)
# is kept here, so a second `make dist` rebuilds only kestu itself.
DIST_CACHE=${DIST_CACHE:-$DIST_TOP/build/dist}
DIST_ROOT=$DIST_CACHE/root
DIST_SUITE=bullseye
DIST_GCC=/opt/kestu-gcc
DIST_DEPS=/opt/kestu-deps
DIST_JOBS=${DIST_JOBS:-$(nproc)}

dist_log() { echo "dist: $*" >&2; }
dist_die() { echo "dist: $*" >&2; exit 1; }

# The Debian archive apt is configured for on this machine (the first "debian" source), unless
# DIST_MIRROR names one.
dist_mirror() {
  if [ -n "${DIST_MIRROR:-}" ]; then
    echo "$DIST_MIRROR"
    return
  fi
  local url
  url=$(grep -hoE '(URIs:|^deb) +[a-z]+://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/* \
          2>/dev/null | awk '{print $2}' | grep -E '/debian/?$' | head -n 1)
  [ -n "$url" ] || dist_die "no Debian archive in apt's sources; set DIST_MIRROR"
  echo "${url%/}"
}

# dist_in_root ROOT COMMAND...: runs COMMAND as root inside ROOT, with /proc, /dev and /sys of
# its own for the time of the command. The mounts live in a private mount namespace, so they
# go with the command however it ends.
dist_in_root() {
  local root=$1
  shift
  unshare --mount --propagation private -- /bin/sh -euc '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t sysfs sys "$root/sys"
    [ -n "${DIST_BIND:-}" ] && mkdir -p "$root$DIST_BIND" && mount --bind "$DIST_BIND" "$root$DIST_BIND"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
      PATH=/opt/kestu-gcc/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin "$@"
  ' dist-root "$root" "$@"
}

# dist_stamp NAME: true when step NAME was done with the same inputs (given on stdin) before.
dist_stamp_ok() { [ -f "$DIST_CACHE/stamps/$1" ] && cmp -s - "$DIST_CACHE/stamps/$1"; }
dist_stamp_set() { mkdir -p "$DIST_CACHE/stamps" && cat >"$DIST_CACHE/stamps/$1"; }
