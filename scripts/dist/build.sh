#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The portable programs: kestu, kestu-exporter, kestu-fleet and the device tool simulator (for
# the tests of the artefacts), built with the Debian 11 toolchain under build/dist/kestu.
set -euo pipefail
. "$(dirname "$0")/common.sh"

"$DIST_TOP/scripts/dist/root.sh"
"$DIST_TOP/scripts/dist/toolchain.sh"
"$DIST_TOP/scripts/dist/libs.sh"

export KESTU_DIST_ROOT=$DIST_ROOT
export KESTU_DIST_COMPAT=$DIST_CACHE/compat.o
# The programs are relinked when compat.o changes (static-libraries.cmake), so an unchanged one
# is left as it was.
"$DIST_ROOT$DIST_GCC/bin/gcc" --sysroot="$DIST_ROOT" -O2 -fPIC -Wall -Werror -c \
  "$DIST_TOP/scripts/dist/compat.c" -o "$KESTU_DIST_COMPAT.tmp"
if cmp -s "$KESTU_DIST_COMPAT.tmp" "$KESTU_DIST_COMPAT"; then
  rm "$KESTU_DIST_COMPAT.tmp"
else
  mv "$KESTU_DIST_COMPAT.tmp" "$KESTU_DIST_COMPAT"
fi

build=$DIST_CACHE/kestu
# CMake reads a toolchain file on the first configure only: a changed one starts afresh.
for f in toolchain.cmake static-libraries.cmake; do
  if [ "$DIST_TOP/scripts/dist/$f" -nt "$build/CMakeCache.txt" ]; then rm -f "$build/CMakeCache.txt"; fi
done
dist_log "building kestu with the portable toolchain in $build"
cmake -S "$DIST_TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$DIST_TOP/scripts/dist/toolchain.cmake" \
  -DKESTU_TESTS=OFF -DKESTU_PACKAGE_GLIBC_FLOOR=2.17 \
  >"$DIST_CACHE/kestu-configure.log" 2>&1 ||
  dist_die "configuring kestu failed; see $DIST_CACHE/kestu-configure.log"
cmake --build "$build" -j "$DIST_JOBS" --target kestu kestu-exporter kestu-fleet hy-smi-sim \
  kestu-package-files >"$DIST_CACHE/kestu-build.log" 2>&1 ||
  dist_die "building kestu failed; see $DIST_CACHE/kestu-build.log"
