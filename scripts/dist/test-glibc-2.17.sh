# SPDX-License-Identifier: Apache-2.0
# Part of test.sh (sourced, with its check, pids and tmux_sockets): the tarball's programs on
# glibc 2.17, CentOS 7's, which symbol tables alone do not prove. A root of glibc 2.17's loader
# and libraries (scripts/dist/glibc-2.17.sh), busybox for a shell, the unpacked tarball and the
# simulator of the portable build; the programs start as on a host, through the loader their
# headers name. kestu draws in a tmux outside the root; the exporter is scraped from outside.

old_root=$work/root-glibc-2.17
old_lib=$("$DIST_TOP/scripts/dist/glibc-2.17.sh")
rm -rf "$old_root" && mkdir -p "$old_root"/{bin,usr/bin,etc,tmp,dev,proc,sys,opt/sim,opt/fail}
cp -a "$old_lib" "$old_root/lib"
ln -s lib "$old_root/lib64"
cp /bin/busybox "$old_root/bin/busybox"
for applet in sh env cat sleep echo; do ln -s busybox "$old_root/bin/$applet"; done
ln -s ../../bin/busybox "$old_root/usr/bin/env"
chmod 1777 "$old_root/tmp"
# Users from the passwd file alone: no NIS, no other NSS module.
cat >"$old_root/etc/passwd" <<'USERS'
root:x:0:0:root:/root:/bin/sh
dcuplain:x:4243:4243:known from the passwd file:/tmp:/bin/sh
USERS
printf 'root:x:0:\ndcuplain:x:4243:\n' >"$old_root/etc/group"
printf 'passwd: files\ngroup: files\nhosts: files\n' >"$old_root/etc/nsswitch.conf"
printf '127.0.0.1 localhost\n' >"$old_root/etc/hosts"
mkdir -p "$old_root/opt/kestu"
cp -r "$unpacked/." "$old_root/opt/kestu/"
cp "$sim" "$old_root/opt/sim/hy-smi"
printf '#!/bin/sh\nexit 3\n' >"$old_root/opt/fail/hy-smi"
chmod 0755 "$old_root/opt/fail/hy-smi"

in_old_root() { dist_in_root "$old_root" "$@"; }

libc_is_2_17() {
  # glibc's libc.so.6 run as a program prints its version.
  in_old_root /lib64/libc.so.6 | tee /dev/stderr | head -n 1 | grep -q 'version 2\.17[,.]'
}
check "the old root's C library is glibc 2.17" libc_is_2_17
check "kestu-exporter --version runs on glibc 2.17" in_old_root /opt/kestu/bin/kestu-exporter --version
check "kestu-fleet --version runs on glibc 2.17" in_old_root /opt/kestu/bin/kestu-fleet --version

# A process of the passwd-only user, reported by the simulator as holding a device.
setpriv --reuid=4243 --regid=4243 --clear-groups sleep 3838 &
pids+=($!)
plain_pid=$!

# kestu_old NAME WIDTH PATH [VAR=VALUE...]: kestu in the old root under a tmux of its own,
# WIDTH columns wide, with PATH; its screen lands in $work/old-NAME.screen once it shows the
# device table or kestu has ended, its exit status and standard error in the root's
# /tmp/NAME.exit and /tmp/NAME.err.
kestu_old() {
  local name=$1 width=$2 path=$3
  shift 3
  local sock=$work/tmux-old-$name.sock
  tmux_sockets+=("$sock")
  rm -f "$old_root/tmp/$name.exit" "$old_root/tmp/$name.err"
  tmux -S "$sock" new-session -d -x "$width" -y 50 \
    "$DIST_TOP/scripts/dist/in-root.sh $old_root /bin/env PATH=$path TERM=xterm-256color \
       HYSMI_SIM_PIDS=$plain_pid $* /bin/sh -c '/opt/kestu/bin/kestu 2>/tmp/$name.err; \
       echo \$? >/tmp/$name.exit; sleep 60'"
  local screen=""
  for _ in $(seq 150); do
    screen=$(tmux -S "$sock" capture-pane -p 2>/dev/null || true)
    if [ -f "$old_root/tmp/$name.exit" ] || echo "$screen" | grep -q 'dcuplain'; then break; fi
    sleep 0.2
  done
  echo "$screen" >"$work/old-$name.screen"
}

old_screen_and_q() {
  kestu_old screen 140 /opt/sim:/bin
  local sock=$work/tmux-old-screen.sock
  cat "$work/old-screen.screen"
  grep -q ' DCU: ' "$work/old-screen.screen"
  grep -q 'dcuplain' "$work/old-screen.screen"
  tmux -S "$sock" send-keys q
  for _ in $(seq 100); do [ -f "$old_root/tmp/screen.exit" ] && break; sleep 0.1; done
  cat "$old_root/tmp/screen.err" 2>/dev/null || true
  [ "$(cat "$old_root/tmp/screen.exit")" = 0 ]
}
check "glibc 2.17: kestu draws its screen, names the passwd user, and q gives 0" old_screen_and_q

# Each way a start can fail ends with its message and status 1, on the normal screen: no
# signal, no abort on the way out.
old_start_failure() { # NAME WIDTH PATH MESSAGE [VAR=VALUE...]
  local name=$1 width=$2 path=$3 message=$4
  shift 4
  kestu_old "$name" "$width" "$path" "$@"
  for _ in $(seq 100); do [ -f "$old_root/tmp/$name.exit" ] && break; sleep 0.1; done
  cat "$old_root/tmp/$name.err"
  grep -qF "$message" "$old_root/tmp/$name.err"
  [ "$(cat "$old_root/tmp/$name.exit")" = 1 ]
}
check "glibc 2.17: no hy-smi on PATH" \
  old_start_failure nopath 140 /bin "hy-smi was not found on PATH"
check "glibc 2.17: a version query that fails" \
  old_start_failure failing 140 /opt/fail:/bin "the hy-smi version query failed (exit status 3)"
check "glibc 2.17: a terminal too narrow" \
  old_start_failure narrow 60 /opt/sim:/bin "kestu needs a terminal at least"
check "glibc 2.17: host statistics that cannot be read" \
  old_start_failure noproc 140 /opt/sim:/bin "cannot read the host statistics" HOST_PROC=/nonexistent

# The exporter in the old root: a scrape over HTTP with the passwd user's process, and one
# over TLS. Under a filter that fails getrandom with ENOSYS, as a kernel before 3.17 does, TLS
# takes its randomness from /dev/urandom.
deny=$DIST_TOP/build/release/tests/deny-syscalls
if [ ! -x "$deny" ]; then
  dist_log "building deny-syscalls in build/release"
  (cd "$DIST_TOP" && cmake --preset release >/dev/null && cmake --build --preset release --target deny-syscalls >/dev/null)
fi
mkdir -p "$old_root/etc/kestu-exporter"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$old_root/etc/kestu-exporter/server.key" \
  -out "$old_root/etc/kestu-exporter/server.crt" >/dev/null 2>&1
cat >"$old_root/etc/kestu-exporter/web.yml" <<'WEB'
tls_server_config:
  cert_file: /etc/kestu-exporter/server.crt
  key_file: /etc/kestu-exporter/server.key
WEB

# old_exporter NAME FLAGS...: the exporter in the old root on a free port, started through
# the command in the array old_launcher (none when empty), its log in the root's
# /tmp/NAME.log; sets old_port.
old_launcher=()
old_exporter() {
  local name=$1
  shift
  "${old_launcher[@]}" "$DIST_TOP/scripts/dist/in-root.sh" "$old_root" /bin/sh -c \
    "exec /bin/env PATH=/opt/sim:/bin HYSMI_SIM_PIDS=$plain_pid /opt/kestu/bin/kestu-exporter \
       --web.listen-address=127.0.0.1:0 $* 2>/tmp/$name.log" &
  pids+=($!)
  old_port=""
  for _ in $(seq 150); do
    old_port=$(sed -n -E 's/.*(, port |ports=)([0-9]+).*/\2/p' "$old_root/tmp/$name.log" 2>/dev/null |
                 head -n 1 || true)
    [ -n "$old_port" ] && break
    sleep 0.1
  done
  [ -n "$old_port" ] || { cat "$old_root/tmp/$name.log"; return 1; }
}

old_scrape() {
  old_exporter plain --collect.processes || return 1
  local body=""
  for _ in $(seq 50); do
    body=$(curl -sf "http://127.0.0.1:$old_port/metrics" || true)
    echo "$body" | grep -q 'user="dcuplain"' && break
    sleep 0.2
  done
  echo "$body" | grep -E '^kestu_collector_success|^kestu_dcu_process_info'
  echo "$body" | grep -qE '^kestu_collector_success\{source="status"\} 1'
  echo "$body" | grep -E '^kestu_dcu_process_info\{' | grep "pid=\"$plain_pid\"" | grep -q 'user="dcuplain"'
}
check "glibc 2.17: the exporter answers a scrape, naming the passwd user" old_scrape

old_tls_scrape() { # NAME LAUNCHER...
  local name=$1
  shift
  old_launcher=("$@")
  old_exporter "$name" --web.config.file=/etc/kestu-exporter/web.yml || return 1
  local body=""
  for _ in $(seq 50); do
    body=$(curl -sf --cacert "$old_root/etc/kestu-exporter/server.crt" \
             "https://127.0.0.1:$old_port/metrics" || true)
    [ -n "$body" ] && break
    sleep 0.2
  done
  echo "$body" | grep -E '^kestu_collector_success'
  echo "$body" | grep -qE '^kestu_collector_success\{source="status"\} 1'
}
check "glibc 2.17: the exporter answers over TLS" old_tls_scrape tls
check "glibc 2.17: TLS without the getrandom call, from /dev/urandom" \
  old_tls_scrape tls-urandom "$deny" getrandom=ENOSYS --
old_launcher=()

# The crypto policy of RHEL 8 and later, where the file exists: a version it disables is not
# offered.
old_policy_scrape() {
  mkdir -p "$old_root/etc/crypto-policies/back-ends"
  printf '[overrides]\ndisabled-version = tls1.3\n' \
    >"$old_root/etc/crypto-policies/back-ends/gnutls.config"
  old_exporter policy --web.config.file=/etc/kestu-exporter/web.yml || return 1
  local ca=$old_root/etc/kestu-exporter/server.crt ok=""
  for _ in $(seq 50); do
    curl -sf -o /dev/null --tls-max 1.2 --cacert "$ca" "https://127.0.0.1:$old_port/metrics" &&
      { ok=yes; break; }
    sleep 0.2
  done
  rm -r "$old_root/etc/crypto-policies"
  [ -n "$ok" ] || { echo "no TLS 1.2 answer"; return 1; }
  ! curl -sf -o /dev/null --tlsv1.3 --cacert "$ca" "https://127.0.0.1:$old_port/metrics" ||
    { echo "TLS 1.3 was offered, which the policy disables"; return 1; }
}
check "glibc 2.17: the exporter follows the crypto policy file" old_policy_scrape
