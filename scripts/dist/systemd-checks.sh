#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# systemd-checks.sh RESULTS: the checks of the .deb's service, run by a unit of the booted
# Debian 12 root of test-systemd.sh. One line a check in RESULTS ("ok NAME" or "FAIL NAME"),
# the output of the failed ones in RESULTS.details.
out=$1
details=$out.details
: >"$out.tmp"
: >"$details"
check() {
	name=$1
	shift
	if "$@" >"$details.one" 2>&1; then
		echo "ok $name" >>"$out.tmp"
	else
		echo "FAIL $name" >>"$out.tmp"
		{ echo "== $name"; cat "$details.one"; } >>"$details"
	fi
}
# Polls COMMAND for 20 seconds at most.
within() {
	i=0
	while [ $i -lt 100 ]; do
		"$@" >/dev/null 2>&1 && return 0
		sleep 0.2
		i=$((i + 1))
	done
	"$@"
}
scraped() {
	curl -sf http://127.0.0.1:9448/metrics | grep -q '^kestu_collector_success{source="status"} 1'
}
main_pid() { systemctl show -p MainPID --value kestu-exporter; }

installs_and_starts() {
	dpkg -i /root/kestu.deb &&
		systemctl is-enabled kestu-exporter &&
		within scraped &&
		# Every interface: the socket is bound to the unspecified address.
		grep -qiE '^ *[0-9]+: (00000000|0{32}):24E8 ' /proc/net/tcp /proc/net/tcp6
}
check "the .deb enables and starts the exporter on port 9448 of every interface" installs_and_starts

reloads() {
	before=$(main_pid)
	systemctl reload kestu-exporter && sleep 1 &&
		[ "$(main_pid)" = "$before" ] && systemctl is-active kestu-exporter && within scraped &&
		journalctl -u kestu-exporter --no-pager | grep -qi reload
}
check "systemctl reload re-reads the configuration in the same process" reloads

# A filter that denies pidfd_open, as systemd before 244 has with @system-service: the call
# fails with EPERM, and the service serves on.
filtered() {
	mkdir -p /etc/systemd/system/kestu-exporter.service.d &&
		printf '[Service]\nSystemCallFilter=~pidfd_open\n' \
			>/etc/systemd/system/kestu-exporter.service.d/deny-pidfd.conf &&
		systemctl daemon-reload && systemctl restart kestu-exporter &&
		within scraped && sleep 2 && scraped &&
		grep -q '^Seccomp:[[:space:]]*2' "/proc/$(main_pid)/status" &&
		[ "$(systemctl show -p NRestarts --value kestu-exporter)" = 0 ] &&
		systemctl is-active kestu-exporter
}
check "a filter denying pidfd_open leaves the service serving" filtered
rm -rf /etc/systemd/system/kestu-exporter.service.d
systemctl daemon-reload

stops() {
	systemctl stop kestu-exporter && ! systemctl is-active kestu-exporter &&
		[ "$(systemctl show -p Result --value kestu-exporter)" = success ] &&
		! scraped
}
check "systemctl stop ends it cleanly" stops
mv "$out.tmp" "$out"
