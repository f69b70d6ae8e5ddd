# SPDX-License-Identifier: Apache-2.0
# Part of test.sh (sourced, with its check): the .deb's service under systemd, in a Debian 12
# root booted with systemd-nspawn on a network of its own. A unit of the root's runs the checks
# once the system is up (scripts/dist/systemd-checks.sh), writes one line a check and powers
# the machine off. Skipped, saying why, where nspawn cannot boot a system here.

booted_base=$DIST_CACHE/bookworm-systemd.tar
booted=$work/root-bookworm
if [ ! -f "$booted_base" ]; then
  dist_log "debootstrap bookworm with systemd (kept as $booted_base)"
  tmp=$DIST_CACHE/bookworm.tmp
  rm -rf "$tmp" && mkdir -p "$tmp"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,procps,curl,adduser \
    bookworm "$tmp" "$(dist_mirror)" >"$DIST_CACHE/debootstrap-bookworm.log" 2>&1 ||
    dist_die "debootstrap bookworm failed; see $DIST_CACHE/debootstrap-bookworm.log"
  rm -rf "$tmp"/var/cache/apt/archives/*.deb
  tar -C "$tmp" -cf "$booted_base.tmp" . && mv "$booted_base.tmp" "$booted_base"
  rm -rf "$tmp"
fi
rm -rf "$booted" && mkdir -p "$booted"
tar -C "$booted" -xf "$booted_base"
cp "$deb_file" "$booted/root/kestu.deb"
cp "$sim" "$booted/usr/local/bin/hy-smi"
install -m 0755 "$DIST_TOP/scripts/dist/systemd-checks.sh" "$booted/root/checks.sh"
cat >"$booted/etc/systemd/system/kestu-checks.service" <<'UNIT'
[Unit]
Description=The checks of the kestu-exporter service
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/root/checks.sh /root/results
ExecStopPost=/bin/systemctl --no-block poweroff
StandardOutput=journal+console
UNIT
mkdir -p "$booted/etc/systemd/system/multi-user.target.wants"
ln -s ../kestu-checks.service "$booted/etc/systemd/system/multi-user.target.wants/kestu-checks.service"

booted_log=$work/nspawn.log
if timeout 300 systemd-nspawn --quiet --keep-unit --register=no --private-network --directory="$booted" \
     --machine=kestu-dist-test --boot >"$booted_log" 2>&1 || [ -f "$booted/root/results" ]; then
  :
fi
if [ ! -f "$booted/root/results" ]; then
  echo "skip the .deb under a booted systemd: systemd-nspawn could not boot the root here:"
  grep -v '^$' "$booted_log" | tail -n 5 | sed 's/^/     /'
else
  booted_check() { [ "$1" = ok ] || { cat "$booted/root/results.details"; false; }; }
  while read -r outcome name; do
    check "systemd: $name" booted_check "$outcome"
  done <"$booted/root/results"
fi
