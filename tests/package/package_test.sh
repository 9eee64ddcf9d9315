#!/usr/bin/env bash
# The Debian package for real: builds it from this tree, installs it into a
# throw-away root with its maintainer scripts, and checks what an
# administrator gets: the files with their owners and modes, the conffiles,
# the user and folders the scripts make, the units (systemd-analyze verify),
# portaqx-check and a spool run against the simulator from the installed
# files, an upgrade over itself, remove and purge.
#
#   bash tests/package/package_test.sh [--deb FILE] [--keep]
#
# The root is installed with "dpkg --root --force-script-chrootless": the
# maintainer scripts run the system's own systemd-sysusers, systemd-tmpfiles
# and deb-systemd-helper with DPKG_ROOT set, as when a system image is made,
# so the user, the folders and the unit links land in the root as they would
# on a system. The root's dpkg database starts as the build machine's (the
# package's dependencies are those of the machine it was built on), with
# systemd's units; its users and groups start as a fresh Debian system's
# (base-passwd).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
deb=""
keep=""
while (($#)); do
  case $1 in
    --deb) deb=$(realpath "$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--deb FILE] [--keep]" >&2; exit 2 ;;
  esac
done

scratch=$(mktemp -d /tmp/portaqx-package-test.XXXXXX)
chmod 755 "$scratch"  # the service user reads its configuration copy here
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  if [[ -n "$keep" ]]; then echo "(kept in $scratch)"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

if [[ -z "$deb" ]]; then
  bash "$tree/scripts/build-package.sh" >/dev/null
  deb=$(ls "$tree"/build-deb/portaqx_*.deb)
fi
echo "== $(basename "$deb")"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
(cd "$root/var/lib/dpkg/info" && dpkg-query -W -f='${binary:Package}.list\n' | xargs touch)
: >"$root/var/lib/dpkg/available"
cp /usr/share/base-passwd/passwd.master "$root/etc/passwd"
cp /usr/share/base-passwd/group.master "$root/etc/group"
# systemd counts as installed there, so its units are (the package's units are
# verified against them).
mkdir -p "$root/lib/systemd"
cp -a /lib/systemd/system "$root/lib/systemd/"
dpkg_root() { dpkg --root="$root" --force-script-chrootless --log=/dev/null "$@"; }
query() { dpkg-query --admindir="$root/var/lib/dpkg" "$@"; }

echo "== install"
started=$(date +%s%N)
dpkg_root -i "$deb" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "dpkg -i failed"; }

# The files of the package: mode, owner, path (dpkg-deb's view of the .deb).
dpkg-deb -c "$deb" | awk '{ path = $6; for (i = 7; i <= NF; ++i) path = path " " $i; print $1, $2, path }' |
  sed 's| \./| /|; s|/$||' | awk 'NF == 3' | sort -k3 >"$scratch/files.txt"
if ! diff -u "$here/expected-files.txt" "$scratch/files.txt"; then
  fail "the package's files differ from tests/package/expected-files.txt (above: - expected, + found)"
fi
for path in $(awk '$1 !~ /^d/ { print $3 }' "$here/expected-files.txt"); do
  [[ -e "$root$path" || -L "$root$path" ]] || fail "$path is not installed"
done

# The conffiles, and the configuration that keeps its files where a
# packaged system has them.
query -W -f='${Conffiles}\n' portaqx | awk 'NF { print $1 }' | sort >"$scratch/conffiles.txt"
diff -u - "$scratch/conffiles.txt" <<'EOF' || fail "conffiles differ (above: - expected, + found)"
/etc/logrotate.d/portaqx
/etc/portaqx/brscales.ini
/etc/portaqx/netportx.ini
/etc/portaqx/pk4com.ini
/etc/portaqx/portahn.ini
/etc/portaqx/registry.reg
EOF
grep -qx 'LogFilePath=/var/log/portaqx/portaqx.log' "$root/etc/portaqx/brscales.ini" || fail "the log is not in /var/log/portaqx"
grep -qx 'VZFilePath=/var/lib/portaqx/vz' "$root/etc/portaqx/brscales.ini" || fail "the VZ folder is not /var/lib/portaqx/vz"

# The user and the folders the maintainer scripts made.
uid=$(awk -F: '$1 == "portaqx" { print $3 }' "$root/etc/passwd")
gid=$(awk -F: '$1 == "portaqx" { print $3 }' "$root/etc/group")
adm=$(awk -F: '$1 == "adm" { print $3 }' "$root/etc/group")
[[ -n "$uid" && -n "$gid" ]] || fail "no user or group portaqx"
((uid < 1000)) || fail "portaqx is not a system user (uid $uid)"
awk -F: '$1 == "portaqx" { print $6, $7 }' "$root/etc/passwd" | grep -qx '/var/lib/portaqx /usr/sbin/nologin' ||
  fail "portaqx has another home or shell: $(grep '^portaqx:' "$root/etc/passwd")"
while read -r mode owner group path; do
  [[ -d "$root$path" ]] || fail "$path was not made"
  want="$mode ${owner/portaqx/$uid} ${group/portaqx/$gid}"
  want=${want/adm/$adm}
  found=$(stat -c '%a %u %g' "$root$path")
  [[ "$found" == "$want" ]] || fail "$path: mode, owner, group $found; expected $want ($mode $owner $group)"
done <<'EOF'
750 portaqx portaqx /run/portaqx
750 portaqx portaqx /var/lib/portaqx
750 portaqx portaqx /var/lib/portaqx/vz
2750 portaqx adm /var/log/portaqx
750 portaqx portaqx /var/spool/portaqx
2770 portaqx portaqx /var/spool/portaqx/incoming
750 portaqx portaqx /var/spool/portaqx/work
2770 portaqx portaqx /var/spool/portaqx/outgoing
750 portaqx portaqx /var/spool/portaqx/done
750 portaqx portaqx /var/spool/portaqx/failed
EOF
for link in paths.target.wants/portaqx-spool.path timers.target.wants/portaqx-spool.timer; do
  [[ -L "$root/etc/systemd/system/$link" ]] || fail "$link is not enabled"
done
[[ ! -e "$root/etc/systemd/system/multi-user.target.wants/portaqx-spool.service" ]] ||
  fail "the service is enabled on its own"

echo "== systemd-analyze verify"
units=("$root"/lib/systemd/system/portaqx-spool.{service,path,timer})
if ! systemd-analyze verify --root="$root" --man=no "${units[@]}" >"$scratch/verify.log" 2>&1 ||
   [[ -s "$scratch/verify.log" ]]; then
  cat "$scratch/verify.log" >&2
  fail "systemd-analyze verify"
fi

# The installed programs against the simulator: a copy of the installed
# configuration whose log and VZ folder are those of the root, read by the
# user portaqx.
echo "== portaqx-check and a spool run, as the user portaqx"
config=$scratch/etc
cp -r "$root/etc/portaqx" "$config"
sed -i "s|^LogFilePath=/|LogFilePath=$root/|; s|^VZFilePath=/|VZFilePath=$root/|" "$config/brscales.ini"
chmod -R a+rX "$config"
"$root/usr/bin/scalesim" --config "$config" --ports-file "$scratch/ports" --publish 2>"$scratch/scalesim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [[ -s "$scratch/ports" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/scalesim.log"; fail "the simulator ended"; }
  sleep 0.1
done
[[ -s "$scratch/ports" ]] || fail "the simulator did not start"
as_portaqx() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups env -i PATH=/usr/bin:/bin PORTAQX_SYSCONFDIR="$config" \
    PORTAQX_LOCK_DIR="$root/run/portaqx" "$@"
}
check_status=0
as_portaqx "$root/usr/bin/portaqx-check" --quiet >"$scratch/check.txt" 2>&1 || check_status=$?
((check_status < 2)) || { cat "$scratch/check.txt"; fail "portaqx-check found errors ($check_status)"; }

spool=$root/var/spool/portaqx
zcat -f "$root"/usr/share/doc/portaqx/samples/load_articles.txt* >"$spool/incoming/.load_articles.txt"
mv "$spool/incoming/.load_articles.txt" "$spool/incoming/load_articles.txt"
as_portaqx "$root/usr/sbin/portaqx-spool" --spool "$spool" --portaqx "$root/usr/bin/portaqx" \
  --vz-folder "$root/var/lib/portaqx/vz" 2>"$scratch/spool.log" || { cat "$scratch/spool.log"; fail "the spool run failed"; }
[[ -s "$spool/outgoing/load_articles.txt" ]] || fail "no result in outgoing/"
finished=$(date +%s%N)
grep -Eq '"exit_status": *0[,} ]' "$spool/outgoing/load_articles.txt.status.json" || fail "the status says otherwise"
[[ -f "$spool/done/load_articles.txt" ]] || fail "the host file is not in done/"
grep -q '|PortaQX' "$root/var/log/portaqx/portaqx.log" || fail "nothing was logged in /var/log/portaqx"
[[ "$(stat -c %u "$root/var/log/portaqx/portaqx.log")" == "$uid" ]] || fail "the log is not the user's"
echo "from dpkg -i to the first result in outgoing/: $(((finished - started) / 1000000)) ms"

# The installed log rotation (as root here: the machine does not know the
# root's user), then a run that starts the next log.
sed "s|/var/log/portaqx|$root/var/log/portaqx|; s|su portaqx adm|su root root|" "$root/etc/logrotate.d/portaqx" \
  >"$scratch/logrotate.conf"
logrotate --force --state "$scratch/logrotate.state" "$scratch/logrotate.conf" || fail "logrotate failed"
[[ -f "$root/var/log/portaqx/portaqx.log.1" && ! -e "$root/var/log/portaqx/portaqx.log" ]] || fail "the log was not rotated"
as_portaqx "$root/usr/bin/portaqx" -i /dev/null >/dev/null || fail "a run after the rotation failed"
[[ "$(stat -c %u "$root/var/log/portaqx/portaqx.log")" == "$uid" ]] || fail "no new log after the rotation"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

echo "== upgrade over itself"
echo "; changed here" >>"$root/etc/portaqx/brscales.ini"
dpkg_root -i "$deb" >"$scratch/upgrade.log" 2>&1 || { cat "$scratch/upgrade.log"; fail "the upgrade failed"; }
grep -qx '; changed here' "$root/etc/portaqx/brscales.ini" || fail "the upgrade lost a changed conffile"
[[ -f "$spool/done/load_articles.txt" && -f "$spool/outgoing/load_articles.txt" ]] || fail "the upgrade lost spool files"
[[ "$(awk -F: '$1 == "portaqx" { print $3 }' "$root/etc/passwd")" == "$uid" ]] || fail "the upgrade changed the user"
[[ -z "$(find "$root/etc" -name '*.dpkg-*')" ]] || fail "the upgrade left $(find "$root/etc" -name '*.dpkg-*')"

echo "== upgrade to a newer version"
# The same files under a higher version: the maintainer scripts' upgrade
# path from the version installed.
mkdir "$scratch/newer"
dpkg-deb -R "$deb" "$scratch/newer/tree"
sed -i 's/^Version: .*/&+newer1/' "$scratch/newer/tree/DEBIAN/control"
dpkg-deb -b "$scratch/newer/tree" "$scratch/newer/portaqx_newer.deb" >/dev/null
dpkg_root -i "$scratch/newer/portaqx_newer.deb" >"$scratch/newer.log" 2>&1 || { cat "$scratch/newer.log"; fail "the upgrade failed"; }
[[ "$(query -W -f='${Version}' portaqx)" == *+newer1 ]] || fail "the newer version is not installed"
grep -qx '; changed here' "$root/etc/portaqx/brscales.ini" || fail "the upgrade lost a changed conffile"
[[ -f "$spool/done/load_articles.txt" ]] || fail "the upgrade lost spool files"
[[ -L "$root/etc/systemd/system/paths.target.wants/portaqx-spool.path" ]] || fail "the upgrade disabled the path unit"

echo "== remove, then purge"
dpkg_root -r portaqx >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "remove failed"; }
[[ ! -e "$root/usr/bin/portaqx" ]] || fail "remove left the programs"
[[ -f "$root/etc/portaqx/brscales.ini" && -f "$spool/done/load_articles.txt" ]] ||
  fail "remove took the configuration or the spool"
dpkg_root -P portaqx >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "purge failed"; }
state=$(query -W -f='${db:Status-Status}' portaqx 2>/dev/null || true)
[[ -z "$state" || "$state" == not-installed ]] || fail "dpkg still knows portaqx ($state)"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | grep -i portaqx || true)
[[ -z "$left" ]] || fail "purge left: $left"
grep -q '^portaqx:' "$root/etc/passwd" || fail "the user portaqx went (system users stay)"
echo "package test passed"
