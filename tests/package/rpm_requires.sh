#!/bin/sh
# The RPM asks for what its service unit runs besides the exporter: ExecReload's kill, which
# util-linux carries on RPM-based systems. Builds the RPM from the build tree given; skips
# (status 77) where rpmbuild is not installed.
set -eu
config=$1
command -v rpmbuild >/dev/null || { echo "rpmbuild not installed: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if ! cpack -G RPM --config "$config" -B "$dir" >"$dir/log" 2>&1; then
  cat "$dir/log"
  exit 1
fi
requires=$(rpm -qpR "$dir"/*.rpm)
if ! printf '%s\n' "$requires" | grep -qx util-linux; then
  printf 'the RPM does not ask for util-linux; it asks for:\n%s\n' "$requires"
  exit 1
fi
