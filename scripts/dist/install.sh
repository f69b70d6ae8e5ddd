#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs kestu, kestu-exporter and kestu-fleet from this folder under a prefix, or removes
# what it installed there:
#   ./install.sh [PREFIX]              (default /usr/local; DESTDIR is put in front of every path)
#   ./install.sh --uninstall [PREFIX]
# The exporter's service unit goes to PREFIX/lib/systemd/system, pointing at PREFIX/bin; its
# defaults file to SYSCONFDIR/default (SYSCONFDIR is /etc for the prefixes /usr and
# /usr/local, else PREFIX/etc), unless one is there already. The unit runs the exporter as the
# system user kestu-exporter, which is created as the packages create it (not when staging
# under DESTDIR). Nothing is enabled or started: the last lines say how. The list of the files
# installed is kept in PREFIX/share/kestu/installed, for --uninstall; a defaults file that was
# edited since is left in place, as the packages leave it.
set -eu
# Whatever root's umask, the programs, pages and folders are readable by every user and by the
# service user.
umask 022

uninstall=no
if [ "${1:-}" = --uninstall ]; then
	uninstall=yes
	shift
fi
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
user=kestu-exporter
units=$prefix/lib/systemd/system
defaults=$sysconfdir/default/kestu-exporter
manifest=$prefix/share/kestu/installed

# Removes FOLDER and the folders above it that are left empty, up to the prefix.
prune() {
	dir=$1
	while [ "$dir" != "$prefix" ] && [ "$dir" != / ] && rmdir "$destdir$dir" 2>/dev/null; do
		dir=$(dirname "$dir")
	done
}

if [ "$uninstall" = yes ]; then
	if [ ! -f "$destdir$manifest" ]; then
		echo "install.sh: nothing installed by install.sh under $destdir$prefix ($manifest is missing)" >&2
		exit 1
	fi
	if [ -z "$destdir" ] && [ -d /run/systemd/system ]; then
		systemctl disable --now kestu-exporter.service >/dev/null 2>&1 || :
	fi
	# Each line: a path, and for the defaults file the checksum it was installed with.
	while read -r path sum; do
		[ -n "$path" ] || continue
		if [ -n "$sum" ] && [ -f "$destdir$path" ] &&
			[ "$(cksum <"$destdir$path")" != "$sum" ]; then
			echo "install.sh: kept $destdir$path, which was edited since"
			continue
		fi
		rm -f "$destdir$path"
		prune "$(dirname "$path")"
	done <"$destdir$manifest"
	rm -f "$destdir$manifest"
	prune "$(dirname "$manifest")"
	if [ -z "$destdir" ] && [ -d /run/systemd/system ]; then
		systemctl daemon-reload >/dev/null 2>&1 || :
	fi
	echo "kestu removed from $destdir$prefix; the user $user stays, as the packages leave it"
	exit 0
fi

installed=""
note() { installed="$installed$1
"; }
put() { # MODE SOURCE TARGET-FOLDER
	mkdir -p "$destdir$3"
	cp "$2" "$destdir$3/"
	chmod "$1" "$destdir$3/$(basename "$2")"
	note "$3/$(basename "$2")"
}

for program in kestu kestu-exporter kestu-fleet; do
	put 0755 "$here/bin/$program" "$prefix/bin"
done
for page in "$here"/share/man/man1/*.1; do
	put 0644 "$page" "$prefix/share/man/man1"
done
for doc in "$here"/share/doc/kestu/*; do
	put 0644 "$doc" "$prefix/share/doc/kestu"
done

mkdir -p "$destdir$units"
sed -e "s|^ExecStart=/usr/bin/|ExecStart=$prefix/bin/|" \
	-e "s|^EnvironmentFile=-/etc/|EnvironmentFile=-$sysconfdir/|" \
	"$here/systemd/kestu-exporter.service" >"$destdir$units/kestu-exporter.service"
# systemd before 239 has no @system-service group (and before 231 no group at all): its
# allow-list would hold no call, and the service would be killed at once. Under such a systemd
# the unit takes the deny-list of named calls of kestu-exporter-before-239.conf instead, the
# drop-in the RPM puts in force there.
# (Staged under DESTDIR, the host that runs it is not this one: the unit stays as it is.)
systemd_version=""
if [ -z "$destdir" ]; then
	systemd_version=$(systemctl --version 2>/dev/null | awk 'NR == 1 {print $2}') || :
fi
case $systemd_version in
'' | *[!0-9]*) ;;
*)
	if [ "$systemd_version" -lt 239 ]; then
		deny=$(sed -n 's/^SystemCallFilter=~//p' "$here/systemd/kestu-exporter-before-239.conf")
		awk -v deny="$deny" '
			$0 == "SystemCallFilter=@system-service" { next }
			$0 == "SystemCallFilter=~@privileged" { print "SystemCallFilter=~" deny; next }
			{ print }' "$destdir$units/kestu-exporter.service" >"$destdir$units/kestu-exporter.service.tmp"
		mv "$destdir$units/kestu-exporter.service.tmp" "$destdir$units/kestu-exporter.service"
		echo "systemd $systemd_version: the unit filters system calls by a list of names"
	fi
	;;
esac
chmod 0644 "$destdir$units/kestu-exporter.service"
note "$units/kestu-exporter.service"
if [ ! -e "$destdir$defaults" ]; then
	mkdir -p "$destdir$sysconfdir/default"
	cp "$here/systemd/kestu-exporter.default" "$destdir$defaults"
	chmod 0644 "$destdir$defaults"
	note "$defaults $(cksum <"$destdir$defaults")"
fi
# A defaults file installed by an earlier run stays on the list.
if [ -f "$destdir$manifest" ]; then
	kept=$(grep "^$defaults " "$destdir$manifest" || :)
	if [ -n "$kept" ]; then note "$kept"; fi
fi
mkdir -p "$destdir$(dirname "$manifest")"
printf '%s' "$installed" >"$destdir$manifest"
chmod 0644 "$destdir$manifest"

# The service user, as the packages make it; device access comes with the groups that own the
# DCU device nodes, where they exist.
if [ -n "$destdir" ]; then
	echo "install.sh: staged under DESTDIR: the user $user is not created"
elif ! getent passwd "$user" >/dev/null; then
	if command -v useradd >/dev/null 2>&1; then
		getent group "$user" >/dev/null || groupadd -r "$user"
		useradd -r -g "$user" -d /nonexistent -M -s /sbin/nologin -c "kestu exporter" "$user"
	else
		adduser --quiet --system --group --no-create-home --home /nonexistent \
			--gecos "kestu exporter" "$user"
	fi
	echo "created the system user $user"
fi
if [ -z "$destdir" ] && getent passwd "$user" >/dev/null; then
	for group in render video; do
		if getent group "$group" >/dev/null; then
			usermod -a -G "$group" "$user" 2>/dev/null || adduser --quiet "$user" "$group" || :
		fi
	done
fi

echo "kestu installed under $destdir$prefix"
case $prefix in
/usr | /usr/local)
	echo "to start the exporter now and at every boot (port 9448, every interface, no auth):"
	echo "  systemctl daemon-reload && systemctl enable --now kestu-exporter"
	;;
*)
	echo "the exporter's unit is $units/kestu-exporter.service, a folder systemd does not read;"
	echo "to start it now and at every boot (port 9448, every interface, no auth):"
	echo "  systemctl link $units/kestu-exporter.service && systemctl enable --now kestu-exporter"
	;;
esac
echo "its arguments are ARGS in $defaults"
echo "to remove it: $here/install.sh --uninstall $prefix"
