#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs kestu and kestu-exporter from this folder under a prefix:
#   ./install.sh [PREFIX]          (default /usr/local; DESTDIR is put in front of every path)
# The exporter's service unit goes to PREFIX/lib/systemd/system, pointing at PREFIX/bin; its
# defaults file to SYSCONFDIR/default (SYSCONFDIR is /etc for the prefixes /usr and
# /usr/local, else PREFIX/etc), unless one is there already. The unit runs the exporter as the
# system user kestu-exporter, which this script does not create.
set -eu

prefix=${1:-/usr/local}
case $prefix in
/*) ;;
*) echo "install.sh: the prefix must be an absolute path: $prefix" >&2; exit 2 ;;
esac
prefix=${prefix%/}
case $prefix in
/usr | /usr/local | "") sysconfdir=${SYSCONFDIR:-/etc} ;;
*) sysconfdir=${SYSCONFDIR:-$prefix/etc} ;;
esac
destdir=${DESTDIR:-}
here=$(cd "$(dirname "$0")" && pwd)

put() { # MODE SOURCE TARGET-FOLDER
	mkdir -p "$destdir$3"
	cp "$2" "$destdir$3/"
	chmod "$1" "$destdir$3/$(basename "$2")"
}

for program in kestu kestu-exporter; do
	put 0755 "$here/bin/$program" "$prefix/bin"
done
for page in "$here"/share/man/man1/*.1; do
	put 0644 "$page" "$prefix/share/man/man1"
done
for doc in "$here"/share/doc/kestu/*; do
	put 0644 "$doc" "$prefix/share/doc/kestu"
done

units=$destdir$prefix/lib/systemd/system
mkdir -p "$units"
sed -e "s|^ExecStart=/usr/bin/|ExecStart=$prefix/bin/|" \
	-e "s|^EnvironmentFile=-/etc/|EnvironmentFile=-$sysconfdir/|" \
	"$here/systemd/kestu-exporter.service" >"$units/kestu-exporter.service"
chmod 0644 "$units/kestu-exporter.service"
if [ ! -e "$destdir$sysconfdir/default/kestu-exporter" ]; then
	mkdir -p "$destdir$sysconfdir/default"
	cp "$here/systemd/kestu-exporter.default" "$destdir$sysconfdir/default/kestu-exporter"
	chmod 0644 "$destdir$sysconfdir/default/kestu-exporter"
fi
echo "kestu installed under $destdir$prefix"
