#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds GCC 12 from Debian's gcc-12-source inside the Debian 11 build root, so that its
# libstdc++ and libgcc are made against glibc 2.31's headers and the programs link them
# statically. Installed at /opt/kestu-gcc in the root; the host runs it with --sysroot.
set -euo pipefail
. "$(dirname "$0")/common.sh"

src_deb=$(ls "$DIST_CACHE"/src/gcc-12-source_*_all.deb 2>/dev/null | tail -n 1 || true)
if [ -z "$src_deb" ]; then
  mkdir -p "$DIST_CACHE/src"
  (cd "$DIST_CACHE/src" && apt-get download -q gcc-12-source >/dev/null 2>&1) ||
    dist_die "apt-get download gcc-12-source failed"
  src_deb=$(ls "$DIST_CACHE"/src/gcc-12-source_*_all.deb | tail -n 1)
fi

# libstdc++ takes each of these from glibc when configure finds it; each would raise the
# oldest glibc the programs run on above 2.17 (the pthread clock functions need 2.30,
# __cxa_thread_atexit_impl 2.18, getentropy 2.25). Without them it uses its own fallbacks.
cache_vars=(
  glibcxx_cv_PTHREAD_COND_CLOCKWAIT=no
  glibcxx_cv_PTHREAD_MUTEX_CLOCKLOCK=no
  glibcxx_cv_PTHREAD_RWLOCK_CLOCKLOCK=no
  ac_cv_func___cxa_thread_atexit_impl=no
  glibcxx_cv_getentropy=no
  glibcxx_cv_arc4random=no
)
configure_flags=(
  --prefix=$DIST_GCC --build=x86_64-linux-gnu --host=x86_64-linux-gnu
  --target=x86_64-linux-gnu --enable-languages=c,c++ --disable-multilib --enable-multiarch
  --disable-bootstrap --disable-nls --disable-libsanitizer --disable-libgomp --disable-libitm
  --disable-libquadmath --disable-libssp --disable-libvtv --enable-threads=posix
  --enable-clocale=gnu --with-system-zlib --enable-default-pie --enable-linker-build-id
  --disable-werror --with-pkgversion=kestu-dist
)
inputs="$(basename "$src_deb") ${cache_vars[*]} ${configure_flags[*]}"
if echo "$inputs" | dist_stamp_ok toolchain && [ -x "$DIST_ROOT$DIST_GCC/bin/g++" ]; then
  exit 0
fi

dist_log "building GCC 12 in the $DIST_SUITE root with $DIST_JOBS jobs (log: $DIST_CACHE/toolchain.log)"
work=$DIST_ROOT/build/gcc
rm -rf "$work" "$DIST_ROOT$DIST_GCC" && mkdir -p "$work/obj"
dpkg-deb --fsys-tarfile "$src_deb" | tar -xO --wildcards './usr/src/gcc-12/gcc-*-dfsg.tar.xz' |
  tar -C "$work" -xJ
mv "$work"/gcc-*/ "$work/src"
start=$(date +%s)
dist_in_root "$DIST_ROOT" env "${cache_vars[@]}" DIST_JOBS="$DIST_JOBS" sh -euc '
  cd /build/gcc/obj
  ../src/configure "$@"
  make -j"$DIST_JOBS"
  # The Debian source leaves the GFDL manual out, so the chapter on target hooks cannot be
  # checked against it, and the install would stop there.
  echo timestamp >gcc/s-tm-texi
  make install-strip
' gcc "${configure_flags[@]}" >"$DIST_CACHE/toolchain.log" 2>&1 ||
  dist_die "the GCC build failed; see $DIST_CACHE/toolchain.log"
rm -rf "$work"
dist_log "GCC built in $(( $(date +%s) - start )) s"
echo "$inputs" | dist_stamp_set toolchain
