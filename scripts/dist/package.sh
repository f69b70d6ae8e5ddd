#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The artefacts of the portable build, under dist/: the tarball (with install.sh), the RPM and
# the .deb.
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$DIST_CACHE/kestu
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:.*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] || version=$(grep -m1 -oE 'project\(kestu VERSION [0-9.]+' "$DIST_TOP/CMakeLists.txt" | awk '{print $3}')
out=$DIST_TOP/dist
mkdir -p "$out"

# The tarball: one folder, kestu-VERSION-linux-x86_64, as install.sh expects it.
name=kestu-$version-linux-x86_64
stage=$DIST_CACHE/stage
rm -rf "$stage" && mkdir -p "$stage/$name"
for component in programs manual; do
  cmake --install "$build" --prefix "$stage/$name" --component "$component" --strip >/dev/null
done
cp "$DIST_TOP/LICENSE" "$stage/$name/share/doc/kestu/"
cp "$DIST_TOP/README.md" "$DIST_TOP/LICENSE" "$stage/$name/"
mkdir -p "$stage/$name/systemd"
cp "$DIST_TOP/deploy/systemd/kestu-exporter.service" "$DIST_TOP/deploy/systemd/kestu-exporter.default" \
  "$DIST_TOP/deploy/systemd/kestu-exporter-before-239.conf" "$stage/$name/systemd/"
install -m 0755 "$DIST_TOP/scripts/dist/install.sh" "$stage/$name/install.sh"
chmod -R u=rwX,go=rX "$stage/$name"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@${SOURCE_DATE_EPOCH:-$(git -C "$DIST_TOP" log -1 --format=%ct 2>/dev/null || echo 0)}" \
  -cf - "$name" | gzip -9n >"$out/$name.tar.gz.tmp"
mv "$out/$name.tar.gz.tmp" "$out/$name.tar.gz"

# The packages, by CPack from the same build.
rm -rf "$DIST_CACHE/cpack"
for generator in RPM DEB; do
  cpack -G "$generator" --config "$build/CPackConfig.cmake" -B "$DIST_CACHE/cpack" \
    >"$DIST_CACHE/cpack-$generator.log" 2>&1 ||
    dist_die "cpack -G $generator failed; see $DIST_CACHE/cpack-$generator.log"
done
cp "$DIST_CACHE/cpack/kestu-$version-1.x86_64.rpm" "$DIST_CACHE/cpack/kestu_${version}_amd64.deb" "$out/"
ls -l "$out/$name.tar.gz" "$out/kestu-$version-1.x86_64.rpm" "$out/kestu_${version}_amd64.deb"
