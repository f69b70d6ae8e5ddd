#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the artefacts of `make dist` (under dist/) as a host of an older distribution gets
# them: the glibc each program asks for and the libraries it names; lintian and rpmlint; both
# programs run on glibc 2.17 itself (test-glibc-2.17.sh); then, in a fresh Debian 11 root, the
# .deb installed with apt, kestu's screen in tmux on the device tool simulator, a scrape of the
# exporter, a user known only through an NSS module, the container index through that root's
# libcurl, and install.sh to a prefix; and the .deb's service booted under systemd in a Debian 12
# root (test-systemd.sh). The RPM's requirements and files are read with rpm. Prints one line a
# check and "N passed, N failed" at the end.
set -euo pipefail
. "$(dirname "$0")/common.sh"

# The oldest glibc each program may need, and the libraries it may name: glibc's own.
kestu_floor=2.17
exporter_floor=2.17
glibc_libs='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2|libresolv\.so\.2)$'

version=$(grep -m1 -oE 'project\(kestu VERSION [0-9.]+' "$DIST_TOP/CMakeLists.txt" | awk '{print $3}')
out=$DIST_TOP/dist
tarball=$out/kestu-$version-linux-x86_64.tar.gz
rpm_file=$out/kestu-$version-1.x86_64.rpm
deb_file=$out/kestu_${version}_amd64.deb
for f in "$tarball" "$rpm_file" "$deb_file"; do
  [ -f "$f" ] || dist_die "no $f: run make dist first"
done
sim=$DIST_CACHE/kestu/sim/hy-smi
[ -x "$sim" ] || dist_die "no simulator at $sim: run make dist first"
base=$DIST_CACHE/$DIST_SUITE-minbase.tar

passed=0
failed=0
check() { # NAME COMMAND...: runs COMMAND, a failure is reported with its output
  local name=$1 log
  shift
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    sed 's/^/     /' "$log"
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

work=$DIST_CACHE/test
root=$work/root
pids=()
tmux_sockets=()
cleanup() {
  # A socket is the host's tmux or, by a path inside the Debian 11 root, that root's.
  for sock in "${tmux_sockets[@]}"; do
    tmux -S "$sock" kill-server >/dev/null 2>&1 ||
      chroot "$root" tmux -S "$sock" kill-server >/dev/null 2>&1 || true
  done
  # Each background job is a process group of its own (set -m): its group goes with it.
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
set -m
rm -rf "$work" && mkdir -p "$work/tar"
tar -C "$work/tar" -xzf "$tarball"
unpacked=$work/tar/kestu-$version-linux-x86_64

# The newest GLIBC_ version a program asks for, and whether it asks for any C++ runtime.
newest_glibc() { objdump -T "$1" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -V | tail -n 1; }
floor_holds() { # PROGRAM FLOOR
  local newest
  newest=$(newest_glibc "$1")
  echo "$(basename "$1") needs GLIBC_$newest"
  [ "$(printf '%s\n%s\n' "$newest" "$2" | sort -V | tail -n 1)" = "$2" ] || return 1
  ! objdump -T "$1" | grep -E 'GLIBCXX_|CXXABI_|GCC_[0-9]'
}
needs_glibc_only() {
  local needed
  needed=$(objdump -p "$1" | awk '$1 == "NEEDED" {print $2}')
  echo "$needed"
  ! echo "$needed" | grep -vE "$glibc_libs"
}
check "kestu needs at most GLIBC_$kestu_floor" floor_holds "$unpacked/bin/kestu" "$kestu_floor"
check "kestu-exporter needs at most GLIBC_$exporter_floor" \
  floor_holds "$unpacked/bin/kestu-exporter" "$exporter_floor"
check "kestu-fleet needs at most GLIBC_$kestu_floor" floor_holds "$unpacked/bin/kestu-fleet" "$kestu_floor"
for program in kestu kestu-exporter kestu-fleet; do
  check "$program names only glibc's libraries" needs_glibc_only "$unpacked/bin/$program"
done

# The RPM asks for glibc's libraries (at most the exporter's floor), rpm's own features, the
# shell of its scriptlets and the unit's kill (util-linux), and holds the programs, the unit and
# its defaults.
rpm_requires_glibc_only() {
  local requires bad
  requires=$(rpm -qpR "$rpm_file")
  echo "$requires"
  bad=$(echo "$requires" |
          grep -vE '^(rpmlib\(|rtld\(GNU_HASH\)$|/bin/sh$|util-linux$|config\(kestu\) = )' |
          grep -vE '^(libc|libm|libpthread|libdl|librt|libresolv)\.so\.[0-9]+\(' |
          grep -vE '^ld-linux-x86-64\.so\.2\(' || true)
  [ -z "$bad" ] || { echo "not glibc's: $bad"; return 1; }
  local newest
  newest=$(echo "$requires" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  [ "$(printf '%s\n%s\n' "$newest" "$exporter_floor" | sort -V | tail -n 1)" = "$exporter_floor" ]
}
rpm_files_are() {
  local want got
  want='/etc/default/kestu-exporter
/usr/bin/kestu
/usr/bin/kestu-exporter
/usr/bin/kestu-fleet
/usr/lib/systemd/system/kestu-exporter.service
/usr/share/doc/kestu
/usr/share/doc/kestu/LICENSE
/usr/share/doc/kestu/README.md
/usr/share/doc/kestu/THIRD-PARTY
/usr/share/doc/kestu/copyright
/usr/share/doc/kestu/kestu-rules.yml
/usr/share/doc/kestu/prometheus.yml
/usr/share/kestu
/usr/share/kestu/kestu-exporter-before-239.conf
/usr/share/man/man1/kestu-exporter.1.gz
/usr/share/man/man1/kestu-fleet.1.gz
/usr/share/man/man1/kestu.1.gz'
  got=$(rpm -qpl "$rpm_file")
  diff <(echo "$want") <(echo "$got")
  rpm -qpi "$rpm_file" | grep -E '^License *: Apache-2.0$'
  [ "$(rpm -qpc "$rpm_file")" = /etc/default/kestu-exporter ]
  rpm -qp --scripts "$rpm_file" | grep -q useradd
}
check "rpm -qpR: glibc's libraries only" rpm_requires_glibc_only
check "rpm -qpl: the programs, the unit and its defaults" rpm_files_are

# compat.o reaches the link through the standard libraries: each program must also depend on
# it, or a change to compat.c would relink nothing.
relinked_by_compat() {
  local program
  for program in kestu kestu-exporter kestu-fleet sim/hy-smi; do
    ninja -C "$DIST_CACHE/kestu" -t query "$program" | grep -qF "$DIST_CACHE/compat.o" ||
      { echo "$program does not depend on compat.o"; return 1; }
  done
}
check "each program is relinked when compat.o changes" relinked_by_compat

# The packages' lint: no error but those the overrides name (scripts/dist/lintian-overrides,
# scripts/dist/rpmlint.toml), each with why.
lints_clean() { # TOOL ARGS...
  local out
  out=$("$@" 2>&1) || true
  echo "$out"
  ! echo "$out" | grep -E '^(E: |[^ ]+: E: )'
}
check "lintian: no error in the .deb" lints_clean lintian --fail-on none "$deb_file"
check "rpmlint: no error in the RPM" \
  lints_clean rpmlint -c "$DIST_TOP/scripts/dist/rpmlint.toml" "$rpm_file"

. "$DIST_TOP/scripts/dist/test-glibc-2.17.sh"

# A fresh Debian 11 root, with the .deb installed by apt and what the checks run there.
dist_log "a fresh $DIST_SUITE root for the checks"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb_file" "$root/tmp/kestu.deb"
cp -r "$unpacked" "$root/tmp/unpacked"
mkdir -p "$root/opt/sim"
cp "$sim" "$root/opt/sim/hy-smi"
in_root() { dist_in_root "$root" "$@"; }
check "the .deb installs with apt on $DIST_SUITE" in_root sh -c '
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends /tmp/kestu.deb tmux libnss-extrausers libcurl4 procps >/dev/null &&
  getent passwd kestu-exporter && /usr/bin/kestu-exporter --version'

# A user that only libnss-extrausers knows, running the process the simulator reports.
cat >>"$root/var/lib/extrausers/passwd" <<'USERS'
dcuextra:x:4242:4242:known through extrausers:/nonexistent:/usr/sbin/nologin
USERS
echo "dcuextra:x:4242:" >>"$root/var/lib/extrausers/group"
sed -i -E 's/^(passwd|group):.*/& extrausers/' "$root/etc/nsswitch.conf"
# Started through its own namespace, the process lives on after in_root returns.
in_root setpriv --reuid=4242 --regid=4242 --clear-groups sleep 3737 &
pids+=($!)
sleeper=""
for _ in $(seq 100); do
  sleeper=$(pgrep -u 4242 -f '^sleep 3737$' || true)
  [ -n "$sleeper" ] && break
  sleep 0.1
done
[ -n "$sleeper" ] || dist_die "the extrausers process did not start"

# fake-dockerd of the host's test build stands in for the Docker Engine; its socket is in the
# root, and the sleeper is in its one container.
fake=$DIST_TOP/build/release/tests/fake-dockerd
if [ ! -x "$fake" ]; then
  dist_log "building fake-dockerd in build/release"
  (cd "$DIST_TOP" && cmake --preset release >/dev/null && cmake --build --preset release --target fake-dockerd >/dev/null)
fi
cat >"$work/docker.json" <<STATE
{"api_version": "1.41", "containers": [
  {"Id": "d15700000000aaaa", "Names": ["/dist-test"], "Image": "busybox",
   "top": {"Titles": ["UID", "PID", "CMD"], "Processes": [["4242", "$sleeper", "sleep 3737"]]}}]}
STATE
mkdir -p "$root/run/docker"
"$fake" --unix "$root/run/docker/fake.sock" --state "$work/docker.json" --lifetime 300 \
  --log "$work/fake-dockerd.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$root/run/docker/fake.sock" ] && break; sleep 0.1; done
env_in_root="PATH=/opt/sim:/usr/bin:/bin HYSMI_SIM_PIDS=$sleeper DOCKER_HOST=unix:///run/docker/fake.sock"

# kestu in tmux: its screen with the device panel and the user's name, then q ends it with 0.
kestu_screen() { # PROGRAM
  local sock=/tmp/tmux-$(basename "$(dirname "$(dirname "$1")")").sock
  local exit_file=/tmp/kestu-$(basename "$sock" .sock).exit
  in_root sh -c "tmux -S $sock new-session -d -x 140 -y 50 \
    'env $env_in_root TERM=xterm-256color $1; echo \"exit=\$?\" >$exit_file; sleep 30'"
  tmux_sockets+=("$sock")
  local screen=""
  for _ in $(seq 150); do
    screen=$(chroot "$root" tmux -S "$sock" capture-pane -p 2>/dev/null || true)
    if echo "$screen" | grep -q ' DCU: ' && echo "$screen" | grep -q 'dcuextra'; then break; fi
    sleep 0.2
  done
  echo "$screen" | tee "$work/screen-$(basename "$sock" .sock).txt"
  echo "$screen" | grep -q ' DCU: '
  echo "$screen" | grep -q 'dcuextra'
  chroot "$root" tmux -S "$sock" send-keys q
  for _ in $(seq 100); do [ -f "$root$exit_file" ] && break; sleep 0.1; done
  cat "$root$exit_file"
  [ "$(cat "$root$exit_file")" = "exit=0" ]
}
check "kestu draws its screen in tmux, shows the extrausers user, and q gives 0" \
  kestu_screen /usr/bin/kestu

# The exporter: a scrape with the device figures, the user by name and the container's id,
# which the index got from fake-dockerd through the root's libcurl.
exporter_scrapes() {
  in_root sh -c "exec env $env_in_root /usr/bin/kestu-exporter \
    --web.listen-address=127.0.0.1:0 --collect.processes 2>/tmp/exporter.log" &
  pids+=($!)
  local port=""
  for _ in $(seq 150); do
    # The start-up line names the port it took ("ports=N"; older builds wrote ", port N").
    port=$(sed -n -E 's/.*(, port |ports=)([0-9]+).*/\2/p' "$root/tmp/exporter.log" 2>/dev/null |
             head -n 1 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$root/tmp/exporter.log"; return 1; }
  local body=""
  for _ in $(seq 50); do
    body=$(curl -sf "http://127.0.0.1:$port/metrics" || true)
    echo "$body" | grep -q 'container="d15700000000"' && break
    sleep 0.2
  done
  echo "$body" | grep -E '^kestu_dcu_process_info|^kestu_collector_success'
  echo "$body" | grep -qE '^kestu_collector_success\{source="status"\} 1'
  echo "$body" | grep -E "^kestu_dcu_process_info\{" | grep "pid=\"$sleeper\"" | grep 'user="dcuextra"' |
    grep -q 'container="d15700000000"'
}
check "the exporter answers a scrape with the user and the container" exporter_scrapes

# install.sh to a prefix systemd never reads, with root's umask at 077: what it made is open to
# every user, the service user exists, it says where the unit went; the programs run from
# there; --uninstall (after the run below) removes all but an edited defaults file.
installs_to_prefix() {
  in_root sh -c 'userdel kestu-exporter 2>/dev/null; groupdel kestu-exporter 2>/dev/null
    umask 077 && /tmp/unpacked/install.sh /opt/kestu >/tmp/install.out &&
    cat /tmp/install.out &&
    /opt/kestu/bin/kestu-exporter --version &&
    test -f /opt/kestu/share/man/man1/kestu.1 && test -f /opt/kestu/share/doc/kestu/LICENSE &&
    test -f /opt/kestu/share/doc/kestu/THIRD-PARTY &&
    grep -q "^ExecStart=/opt/kestu/bin/kestu-exporter" /opt/kestu/lib/systemd/system/kestu-exporter.service &&
    test -f /opt/kestu/etc/default/kestu-exporter &&
    getent passwd kestu-exporter &&
    grep -q "systemctl link /opt/kestu/lib/systemd/system/kestu-exporter.service" /tmp/install.out &&
    for p in /opt/kestu /opt/kestu/bin /opt/kestu/bin/kestu /opt/kestu/lib/systemd/system/kestu-exporter.service \
             /opt/kestu/etc/default/kestu-exporter /opt/kestu/share/man/man1/kestu.1; do
      case $(stat -c %A "$p") in ?r?xr-xr-x | ?r??r--r--) ;; *) echo "$p: $(stat -c %A "$p")"; exit 1 ;; esac
    done'
}
check "install.sh puts the programs under a prefix, for every user, with the service user" \
  installs_to_prefix
check "kestu runs from the prefix" kestu_screen /opt/kestu/bin/kestu
uninstalls_from_prefix() {
  in_root sh -c 'echo "ARGS=--collect.processes" >>/opt/kestu/etc/default/kestu-exporter &&
    /tmp/unpacked/install.sh --uninstall /opt/kestu &&
    test -f /opt/kestu/etc/default/kestu-exporter &&
    left=$(find /opt/kestu ! -type d) && [ "$left" = /opt/kestu/etc/default/kestu-exporter ] &&
    [ -z "$(find /opt/kestu -type d -empty)" ] || { find /opt/kestu; exit 1; }'
}
check "install.sh --uninstall removes what it installed, but an edited defaults file" \
  uninstalls_from_prefix

. "$DIST_TOP/scripts/dist/test-systemd.sh"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
