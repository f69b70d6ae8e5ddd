#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds, inside the Debian 11 build root, the static libraries the archive has no static form
# of: GnuTLS without p11-kit, microhttpd (0.9.75 or later, from the newer suite's sources),
# prometheus-cpp's core, and re2 (the newer suite's, whose StringPiece converts to
# std::string_view). Installed under /opt/kestu-deps in the root. The rest (utf8proc,
# yaml-cpp, libxcrypt, nettle, gmp, zlib) comes static from the archive's -dev packages.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sources=(gnutls28=3.7.1-5+deb11u5 libmicrohttpd=0.9.75-6 prometheus-cpp=1.0.1-1
  re2=20220601+dfsg-1)
# No large-file variants of the calls (fcntl64 and the like are glibc 2.28); 64-bit offsets
# are the plain calls on x86_64 anyway. The system's settings are read from the crypto policy
# file of RHEL 8 and later, where it exists; a host without one has GnuTLS's defaults.
gnutls_flags=(
  --prefix=$DIST_DEPS --disable-shared --enable-static --with-pic --disable-largefile
  --with-system-priority-file=/etc/crypto-policies/back-ends/gnutls.config
  --without-p11-kit --without-idn --with-included-unistring --without-tpm --disable-tools --disable-doc
  --disable-manpages --disable-tests --disable-guile --disable-nls --disable-cxx
  --disable-libdane --disable-full-test-suite
)
mhd_flags=(
  --prefix=$DIST_DEPS --disable-shared --enable-static --with-pic --disable-largefile
  --enable-https --with-gnutls=$DIST_DEPS --disable-doc --disable-examples --disable-curl
  --disable-nls
)
prom_flags=(
  -DCMAKE_INSTALL_PREFIX=$DIST_DEPS -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DENABLE_PULL=OFF -DENABLE_PUSH=OFF
  -DENABLE_COMPRESSION=OFF -DENABLE_TESTING=OFF -DUSE_THIRDPARTY_LIBRARIES=OFF
  -DCMAKE_CXX_COMPILER=$DIST_GCC/bin/g++ -DCMAKE_C_COMPILER=$DIST_GCC/bin/gcc
)
inputs="${sources[*]} ${gnutls_flags[*]} ${mhd_flags[*]} ${prom_flags[*]}"
if echo "$inputs" | dist_stamp_ok libs && [ -f "$DIST_ROOT$DIST_DEPS/lib/libmicrohttpd.a" ]; then
  exit 0
fi

dist_log "building the static libraries in the $DIST_SUITE root (log: $DIST_CACHE/libs.log)"
# A run that stopped part-way with the same inputs keeps the libraries it finished.
if ! echo "$inputs" | dist_stamp_ok libs-started; then
  rm -rf "$DIST_ROOT/build/libs" "$DIST_ROOT$DIST_DEPS"
  echo "$inputs" | dist_stamp_set libs-started
fi
start=$(date +%s)
dist_in_root "$DIST_ROOT" env DIST_JOBS="$DIST_JOBS" \
  GNUTLS_FLAGS="${gnutls_flags[*]}" MHD_FLAGS="${mhd_flags[*]}" PROM_FLAGS="${prom_flags[*]}" \
  PKG_CONFIG_PATH=$DIST_DEPS/lib/pkgconfig sh -euc '
  rm -rf /build/libs && mkdir -p /build/libs && cd /build/libs
  apt-get source -qq --download-only "$@" >/dev/null
  for dsc in *.dsc; do dpkg-source -x --no-check "$dsc" >/dev/null; done
  # The Debian patches touch Makefile.am files of the manual and the tests, which are not
  # built here: the generated build files are made newer, so autotools are not run again.
  for dir in gnutls28-*/ libmicrohttpd-*/; do
    (cd "$dir" && touch aclocal.m4 && touch configure && find . -name Makefile.in -exec touch {} + &&
       find . -name "*config.h.in" -exec touch {} +)
  done
  [ -f '"$DIST_DEPS"'/lib/libgnutls.a ] || (cd gnutls28-*/ && ./configure $GNUTLS_FLAGS >/dev/null && make -j"$DIST_JOBS" >/dev/null &&
     make install >/dev/null)
  # A static GnuTLS links only with what it needs itself.
  [ -f '"$DIST_DEPS"'/lib/libmicrohttpd.a ] || (cd libmicrohttpd-*/ && LIBS="-lhogweed -lnettle -ltasn1 -lgmp -latomic -pthread" \
     ./configure $MHD_FLAGS >/dev/null && make -j"$DIST_JOBS" >/dev/null &&
     make install >/dev/null)
  [ -f '"$DIST_DEPS"'/lib/libprometheus-cpp-core.a ] || (cd prometheus-cpp-*/ &&
     cmake -S . -B obj $PROM_FLAGS >/dev/null && cmake --build obj -j "$DIST_JOBS" >/dev/null &&
     cmake --install obj >/dev/null)
  [ -f '"$DIST_DEPS"'/lib/libre2.a ] || (cd re2-*/ &&
     make -j"$DIST_JOBS" CXX=g++ CXXFLAGS="-O2 -fPIC" REBUILD_TABLES=1 static >/dev/null &&
     make CXX=g++ prefix='"$DIST_DEPS"' static-install >/dev/null)
' libs "${sources[@]}" >"$DIST_CACHE/libs.log" 2>&1 ||
  dist_die "building the static libraries failed; see $DIST_CACHE/libs.log"
rm -rf "$DIST_ROOT/build/libs"
dist_log "static libraries built in $(( $(date +%s) - start )) s"
echo "$inputs" | dist_stamp_set libs
