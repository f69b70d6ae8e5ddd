#!/usr/bin/env bash
# scripts/setup.sh with stand-ins on PATH: dpkg-query answers from a list of missing packages,
# apt-get logs what it is asked and what policy-rc.d says meanwhile, then marks the packages
# installed, systemctl logs. Each case runs the set-up and compares the log with what it must be.
set -uo pipefail
setup=$1
work=$(mktemp -d /tmp/kestu-setup-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin" "$work/run-systemd"

cat >"$bin/id" <<'SH'
#!/bin/sh
echo 0
SH
cat >"$bin/dpkg-query" <<'SH'
#!/bin/sh
for a; do p=$a; done
if [ -e "$WORK/missing/$p" ] && [ ! -e "$WORK/done/$p" ]; then printf not-installed; else printf installed; fi
SH
cat >"$bin/apt-get" <<'SH'
#!/bin/sh
[ "$1" = update ] && exit 0
shift 4  # install -y -qq --no-install-recommends
"$KESTU_SETUP_POLICY_RC_D" >/dev/null 2>&1
echo "install $* (policy-rc.d $?)" >>"$WORK/log"
for p; do mkdir -p "$WORK/done"; touch "$WORK/done/$p"; done
SH
cat >"$bin/systemctl" <<'SH'
#!/bin/sh
echo "systemctl $*" >>"$WORK/log"
SH
chmod +x "$bin"/*

failures=0
# run NAME "MISSING PACKAGES" WANTED-LOG ARGS...
run() {
  local name=$1 missing=$2 want=$3
  shift 3
  rm -rf "$work/missing" "$work/done" "$work/log"
  mkdir -p "$work/missing"
  for p in $missing; do touch "$work/missing/$p"; done
  touch "$work/log"
  if ! PATH="$bin:$PATH" WORK=$work KESTU_SETUP_POLICY_RC_D=$work/policy-rc.d \
    KESTU_SETUP_SYSTEMD_RUN=$work/run-systemd "$setup" "$@" >/dev/null 2>&1; then
    echo "FAIL $name: the set-up failed"
    failures=$((failures + 1))
    return
  fi
  local got
  got=$(cat "$work/log")
  if [ "$got" != "$want" ]; then
    printf 'FAIL %s\n--- want\n%s\n--- got\n%s\n' "$name" "$want" "$got"
    failures=$((failures + 1))
  fi
  if [ -e "$work/policy-rc.d" ] && [ "$name" != "an existing policy stays" ]; then
    echo "FAIL $name: policy-rc.d left behind"
    failures=$((failures + 1))
  fi
}

run "the demo installs no server" "prometheus docker.io slurm-wlm" "" --demo
run "the build installs only what is missing" "g++ docker.io" "install g++ (policy-rc.d 101)" --build
run "the exporter demo's Prometheus is not left running" "prometheus" \
  "install prometheus (policy-rc.d 101)
systemctl disable --now prometheus.service" --exporter-demo
# containerd is a service package too, but only a dependency: the stand-in apt-get does not
# install it, so it is not touched; munge was there before.
run "the test servers are installed stopped and disabled" "docker.io containerd prometheus curl" \
  "install curl docker.io prometheus (policy-rc.d 101)
systemctl disable --now docker.service
systemctl disable --now docker.socket
systemctl disable --now prometheus.service" --test

printf '#!/bin/sh\nexit 0\n' >"$work/policy-rc.d"
chmod 755 "$work/policy-rc.d"
run "an existing policy stays" "victoria-metrics" \
  "install victoria-metrics (policy-rc.d 0)
systemctl disable --now victoria-metrics.service" --test
grep -q "exit 0" "$work/policy-rc.d" || { echo "FAIL: the administrator's policy-rc.d was changed"; failures=$((failures + 1)); }

[ "$(PATH="$bin:$PATH" "$setup" --list test | grep -c -x -e docker.io -e slurm-wlm -e prometheus)" = 3 ] ||
  { echo "FAIL: --list test lacks the servers"; failures=$((failures + 1)); }
if PATH="$bin:$PATH" "$setup" --list demo | grep -q -x -e docker.io -e slurm-wlm -e munge -e prometheus; then
  echo "FAIL: --list demo holds a server"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "setup: every case passed"
exit "$failures"
