#!/usr/bin/env bash
# Shows the Debian package at work in a clean Debian 12 system: builds it (scripts/package.sh,
# lintian included), makes a fresh Debian 12 root with mmdebstrap, installs the package there
# with apt, shows dbsync on two file databases before any Firebird server is installed (the
# engine comes with the package's dependency), verifies the systemd unit, runs the installed Velk
# with the service's environment and checks that it writes only under /var/lib/velkora (and the
# task's backup folder), that it starts the watchdog from /usr/lib/velkora, that a due task is
# backed up through the engine inside Velk, and that a hung Velk is restarted with the service's
# main process handed over; then upgrades over tasks and protected passwords, removes and purges.
#
# Needs root (chroot, mounts) and the Debian mirror (or the packages in the host's apt cache);
# not part of the CI test run for that reason. The watchdog's hand-over of the main process is
# first shown through a socket that stands in for systemd's NOTIFY_SOCKET; then, where
# systemd-nspawn can boot the root, under a real systemd: the unit's exposure
# (systemd-analyze security, at most 2.5), a backup through the engine under the hardened unit,
# a failed task among the journal's errors (journalctl -p err), the service active through a
# watchdog restart that the journal and SecureLog.txt record and whose new Velk writes to the
# journal, a restart after a crash, a clean stop.
#   VELK_PKGCHECK_KEEP=1   keeps the root (its path is printed)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-check: run as root" >&2; exit 1; }
build_dir=${VELK_BUILD_DIR:-build}

step() { printf '\n=== %s\n' "$*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

step "Package and lintian"
bash scripts/package.sh
deb=$(ls "$build_dir"/velkora_*.deb)
version=$(dpkg-deb --field "$deb" Version)
# The same programs under a higher version, for the upgrade.
upgrade_dir=$(mktemp -d /tmp/velk-upgrade.XXXXXX)
(cd "$build_dir" && cpack -G DEB -D CPACK_PACKAGE_VERSION="$version.1" -B "$upgrade_dir" >/dev/null)
upgrade_deb=$(ls "$upgrade_dir"/velkora_*.deb)

root=$(mktemp -d /tmp/velk-pkgcheck.XXXXXX)
listener=
nspawn=
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  # A container still running: its PID 1 first (nspawn then ends), before its root goes.
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    for p in $(ps -o pid= --ppid "$nspawn" || true); do kill -9 "$p" 2>/dev/null || true; done
    sleep 1
    kill -9 "$nspawn" 2>/dev/null || true
  fi
  # Every process still running inside the root (the installed programs).
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
  done
  umount "$root/proc" 2>/dev/null || true
  if [ -z "${VELK_PKGCHECK_KEEP:-}" ]; then rm -rf "$root" "$upgrade_dir"; else echo "kept: $root"; fi
}
trap cleanup EXIT
in_root() { chroot "$root" "$@"; }

step "A clean Debian 12 root ($root)"
# The host's downloaded packages are offered to apt in the new root, so little is fetched again.
mmdebstrap --variant=apt --quiet \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
  --setup-hook='find /var/cache/apt/archives -maxdepth 1 -name "*.deb" -exec cp -l -t "$1/var/cache/apt/archives" {} +' \
  --skip=cleanup/apt/cache --skip=cleanup/apt/lists \
  bookworm "$root" http://deb.debian.org/debian
cp "$deb" "$upgrade_deb" "$root/tmp/"
# Name resolution for what apt still has to fetch.
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"

step "apt install ./$(basename "$deb")"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" >"$root/tmp/apt.log" 2>&1 ||
  { tail -30 "$root/tmp/apt.log"; fail "installation"; }
grep -E '^(Setting up velkora|The following NEW)' "$root/tmp/apt.log" || true
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' velkora
in_root getent passwd velkora
in_root stat -c '%n %U:%G %a' /var/lib/velkora /usr/lib/velkora/Velk /usr/lib/velkora/VelkGuardian
# Maintainer scripts run twice leave the same state.
in_root env DPKG_MAINTSCRIPT_PACKAGE=velkora DPKG_MAINTSCRIPT_NAME=postinst /var/lib/dpkg/info/velkora.postinst configure "$version"
in_root env DPKG_MAINTSCRIPT_PACKAGE=velkora DPKG_MAINTSCRIPT_NAME=postinst /var/lib/dpkg/info/velkora.postinst configure "$version"
[ "$(in_root stat -c '%U:%G %a' /var/lib/velkora)" = "velkora:velkora 700" ] || fail "base folder after postinst"
echo "postinst run twice more: the same user and base folder"

step "Before any Firebird server: the engine of the dependency opens file databases"
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' firebird3.0-server-core
if in_root dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'ok installed'; then
  fail "a Firebird server is installed"
fi
echo "no Firebird server installed; nothing listens on port 3050"
# Two file databases made by isql-fb (firebird3.0-utils, recommended by the engine's package),
# as the service's user, so the engine's lock folder in /tmp is that user's as under the service.
mkdir -p "$root/srv/data" "$root/srv/backup"
in_root chown velkora:velkora /srv/data /srv/backup
cat >"$root/tmp/master.sql" <<'SQL'
create database '/srv/data/STORE.FDB';
create table ITEMS (ID integer not null primary key, NAME varchar(40));
insert into ITEMS values (1, 'first');
commit;
SQL
cat >"$root/tmp/target.sql" <<'SQL'
create database '/srv/data/TARGET.FDB';
SQL
as_velkora() { chroot "$root" setpriv --reuid=velkora --regid=velkora --init-groups env -i HOME=/var/lib/velkora PATH=/usr/bin:/bin ISC_USER=SYSDBA "$@"; }
as_velkora isql-fb -q -i /tmp/master.sql || fail "isql-fb could not make a database"
as_velkora isql-fb -q -i /tmp/target.sql || fail "isql-fb could not make a database"
diff_out=$(as_velkora dbsync diff /srv/data/STORE.FDB /srv/data/TARGET.FDB) || fail "dbsync diff of two file databases"
echo "$diff_out" | grep -q '^CREATE TABLE ITEMS' || fail "dbsync diff: no CREATE TABLE ITEMS in: $diff_out"
echo "dbsync diff /srv/data/STORE.FDB /srv/data/TARGET.FDB:"
echo "$diff_out" | tr -d '\r' | grep -E '^(CREATE|ALTER)' | sed 's/^/  /'

step "systemd-analyze verify"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q systemd man-db >>"$root/tmp/apt.log" 2>&1 || fail "systemd in the root"
in_root systemd-analyze verify /lib/systemd/system/velkora.service && echo "systemd-analyze verify: no complaints"
echo "The unit's settings that matter for the watchdog (systemd cannot run as PID 1 here):"
grep -E '^(Type|NotifyAccess|ExecStart|User|KillMode|Restart|StateDirectory|Protect|NoNewPrivileges)' \
  "$root/lib/systemd/system/velkora.service"
echo "Desktop entries:"
desktop-file-validate "$root/usr/share/applications/velkora.desktop" "$root/etc/xdg/autostart/velkora.desktop" &&
  echo "desktop-file-validate: no complaints"

# A stand-in for systemd's notification socket: every state line the programs send.
notices=$root/tmp/notices.log
: >"$notices"
python3 - "$root/run/velk-notify" "$notices" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
while True:
    data = s.recv(4096).decode().replace("\n", " ")
    with open(sys.argv[2], "a") as f:
        f.write(data + "\n")
PY
listener=$!
for _ in $(seq 50); do [ -S "$root/run/velk-notify" ] && break; sleep 0.1; done
chmod 666 "$root/run/velk-notify"

# Runs the installed Velk as the unit does: user velkora with its groups, home and base folder
# /var/lib/velkora, no display.
start_service_velk() {
  mkdir -p "$root/run/velkora" && in_root chown velkora:velkora /run/velkora
  chroot "$root" setpriv --reuid=velkora --regid=velkora --init-groups \
    env -i HOME=/var/lib/velkora PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR=/run/velkora NOTIFY_SOCKET=/run/velk-notify \
    setsid /usr/lib/velkora/Velk --base-folder /var/lib/velkora </dev/null >/dev/null 2>&1 &
}
# Pids of the programs of the root whose command line holds the given text.
pids_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q -- "$1" && echo "${p#/proc/}"
  done
  return 0
}
wait_for() {
  local what=$1 i
  shift
  for i in $(seq 1 "${WAIT:-300}"); do "$@" >/dev/null && return 0; sleep 0.2; done
  fail "waiting for $what"
}
beating() { grep -q '^VALUE=[0-9]\{17\}' "$root/var/lib/velkora/Guard.txt" 2>/dev/null; }
guardian_up() { [ -n "$(pids_of /usr/lib/velkora/VelkGuardian)" ]; }
running() { beating && guardian_up; }
# A Velk of the base folder other than the one given.
other_velk() { pids_of "/usr/lib/velkora/Velk --base-folder" | grep -vx "$1"; }
show() {
  local pid=$1 uid
  uid=$(awk '/^Uid:/ {print $2}' "/proc/$pid/status")
  echo "  pid $pid: $(readlink "/proc/$pid/exe" | sed "s|^$root||") | $(tr '\0' ' ' <"/proc/$pid/cmdline")| user $(in_root getent passwd "$uid" | cut -d: -f1)"
}
stop_service_velk() {
  for p in $(pids_of "/usr/lib/velkora/Velk --base-folder"); do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    [ -z "$(pids_of /usr/lib/velkora/Velk)" ] && return 0
    sleep 0.2
  done
  fail "Velk did not end on SIGTERM"
}

step "Installed Velk with the service's environment"
# Tasks and passwords as an administrator leaves them: the passwords in plain text, which the
# first start protects; a short watchdog interval for the restart below.
cat >"$root/var/lib/velkora/Options.txt" <<'INI'
[GUARDIAN]
INTERVAL=10
[DBA]
USER=SYSDBA
PASSWORD=dba-secret
[SMTP]
PASSWORD=mail-secret
INI
# A task due in the next minute backs up STORE.FDB through the engine inside Velk (no server).
store_time=$(in_root date -d '+1 min' +%H:%M:00)
cat >"$root/var/lib/velkora/Tasks.ini" <<INI
[SYSTEM]
Count=2
[Task0]
Name=Daily
Target=/srv/data/STORE.FDB
Destination=/srv/backup
Date=15.12.2026
Time=23:30:00
Type=1
[Task1]
Name=Store
Target=/srv/data/STORE.FDB
Destination=/srv/backup
Date=$(in_root date +%d.%m.%Y)
Time=$store_time
Type=1
[NET]
H=ftp.example.com
U=backup
P=ftp-secret
INI
in_root chown velkora:velkora /var/lib/velkora/Options.txt /var/lib/velkora/Tasks.ini
touch "$root/tmp/marker"
sleep 1
start_service_velk
wait_for "the heartbeat and the watchdog" running
sleep 2
velk=$(pids_of "/usr/lib/velkora/Velk --base-folder")
guardian=$(pids_of /usr/lib/velkora/VelkGuardian)
echo "Running:"; show "$velk"; show "$guardian"
echo "Files written since the start, outside /proc, /dev, /sys, /tmp, /run, the task's database and archives:"
# On a slow machine the task may fall due already: its backup then touches the database (the
# engine writes its header) and the archive folder.
written=$(cd "$root" && find . -xdev -newer tmp/marker \( -type f -o -type d \) \
  -not -path './proc*' -not -path './tmp*' -not -path './run*' -not -path './dev*' -not -path './sys*' \
  -not -path './srv/backup*' -not -path './srv/data/STORE.FDB' | sort)
echo "$written" | sed 's/^/  /'
outside=$(echo "$written" | grep -v '^\./var/lib/velkora\(/\|$\)' || true)
[ -z "$outside" ] || fail "files outside the base folder: $outside"
echo "every one under /var/lib/velkora"
grep -q '^PASSWORD=enc1:' "$root/var/lib/velkora/Options.txt" || fail "the DBA password was not protected"
grep -q '^P=enc1:' "$root/var/lib/velkora/Tasks.ini" || fail "the FTP password was not protected"
echo "passwords protected (enc1:) with the key in /var/lib/velkora/.config/velkora/secret.key"
cat "$notices"

step "A backup through the engine inside Velk, before any Firebird server ($store_time)"
archive_done() { ls "$root"/srv/backup/Store*.zip >/dev/null 2>&1; }
WAIT=500 wait_for "the archive of the task Store" archive_done
ls -l "$root"/srv/backup/ | sed 's/^/  /'
{ grep '=10[37]_\|=2[0-9]_\|=3[0-9]_' "$root/var/lib/velkora/SecureLog.txt" || true; } | tail -5 | sed 's/^/  /'
if grep -q '=35_' "$root/var/lib/velkora/SecureLog.txt"; then fail "the backup run failed"; fi
echo "the task's database was backed up by the engine of firebird3.0-server-core and zipped"

step "kill -STOP of Velk: the watchdog restarts it"
kill -STOP "$velk"
WAIT=400 wait_for "a new Velk" other_velk "$velk"
new_velk=$(other_velk "$velk")
[ ! -d "/proc/$velk" ] || [ "$(awk '{print $3}' "/proc/$velk/stat")" = Z ] || fail "the hung Velk still runs"
echo "Running after the restart:"; show "$new_velk"; show "$guardian"
wait_for "the new Velk's notice" grep -q "MAINPID=$new_velk" "$notices"
echo "What the service manager was told (one line per message):"
cat "$notices"
expected=$(printf 'READY=1 MAINPID=%s\nMAINPID=%s\nREADY=1 MAINPID=%s' "$velk" "$guardian" "$new_velk")
[ "$(cat "$notices")" = "$expected" ] || fail "notices differ from: $expected"
echo "The main process went Velk $velk -> watchdog $guardian (before the kill) -> Velk $new_velk: under"
echo "systemd (Type=notify, NotifyAccess=all) the killed Velk is never the main process, so the"
echo "service stays active and KillMode=mixed never fires."

stop_service_velk

step "The unit under a real systemd (systemd-nspawn boots the root)"
# Where a container can boot, the same root runs systemd as its PID 1 (own network namespace)
# and the unit is started, hung, crashed and stopped there for real. Every systemctl goes through
# in_container, which enters only a process whose root is this throw-away root: the host's own
# systemd and services are never addressed.
in_container() {
  [ -n "$init" ] && [ "$(readlink "/proc/$init/root" 2>/dev/null)" = "$root" ] ||
    { echo "package-check: $init is not the container's init" >&2; return 1; }
  nsenter -t "$init" -a "$@"
}
# The checks that wait_for runs in a shell of their own use it too.
export -f in_container
service() { in_container systemctl show velkora.service -p "$1" --value; }
show_service() {
  echo "  $(in_container systemctl show velkora.service -p ActiveState -p SubState -p MainPID -p NRestarts | tr '\n' ' ')"
}
main_is_new_velk() {
  local pid
  pid=$(service MainPID)
  [ "$pid" != 0 ] && [ "$pid" != "$1" ] && [ "$(in_container cat "/proc/$pid/comm")" = Velk ]
}
# Under the booted service: the task Store again and a task whose database is missing, both due
# in the minute after the boot (Store first: a task whose file is missing stays due all minute).
rm -f "$root"/srv/backup/Store*.zip
service_time=$(in_root date -d '+2 min' +%H:%M:00)
sed -i "s/^Time=$store_time$/Time=$service_time/; s/^Count=2$/Count=3/" "$root/var/lib/velkora/Tasks.ini"
cat >>"$root/var/lib/velkora/Tasks.ini" <<INI
[Task2]
Name=Broken
Target=/srv/data/MISSING.FDB
Destination=/srv/backup
Date=$(in_root date +%d.%m.%Y)
Time=$service_time
Type=1
INI
umount "$root/proc"
systemd-nspawn -q -D "$root" --register=no --keep-unit --private-network -b --console=pipe \
  >"$upgrade_dir/boot.log" 2>&1 &
nspawn=$!
init=
for _ in $(seq 100); do
  init=$(ps -o pid= --ppid "$nspawn" | tr -d ' ' | head -1 || true)
  if [ -n "$init" ]; then
    case $(in_container systemctl is-system-running --wait 2>/dev/null) in running | degraded) break ;; esac
  fi
  kill -0 "$nspawn" 2>/dev/null || { init=; break; }
  sleep 0.5
done
# Every systemctl below goes through nsenter into this PID: it must be the container's own
# systemd in a namespace of its own, never a process of the machine (whose systemd it would drive).
if [ -n "$init" ] && { [ "$(readlink "/proc/$init/ns/pid")" = "$(readlink /proc/self/ns/pid)" ] ||
  [ "$(cat "/proc/$init/comm" 2>/dev/null)" != systemd ]; }; then
  init=
fi
export init root
if [ -z "$init" ] || ! in_container systemctl show -p Version --value >/dev/null 2>&1; then
  echo "systemd-nspawn could not boot the root here: this part is not shown"
  kill "$nspawn" 2>/dev/null || true
else
  echo "systemd-analyze security velkora.service:"
  exposure=$(in_container systemd-analyze security --no-pager velkora.service | tee "$upgrade_dir/security.txt" |
    sed -n 's/.*Overall exposure level for velkora.service: \([0-9.]*\).*/\1/p')
  grep -E '^✗' "$upgrade_dir/security.txt" | sed 's/^/  /' || true
  echo "overall exposure: $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.5) }' || fail "exposure $exposure is above 2.5"
  in_container systemctl start velkora.service
  wait_for "Velk under systemd" bash -c "[ -n \"\$(in_container pidof VelkGuardian)\" ]"
  in_container systemctl --no-pager status velkora.service | sed -n '1,/CGroup/p;/─/p'
  journal() { in_container journalctl --no-pager -o cat -u velkora.service "$@"; }
  WAIT=900 wait_for "the archive of the task Store under the service ($service_time)" archive_done
  echo "the backup through the engine ran under the hardened unit:"; ls -l "$root"/srv/backup/ | sed 's/^/  /'
  WAIT=600 wait_for "the failed task in the journal's errors" bash -c "in_container journalctl --no-pager -o cat -p err -u velkora.service | grep -q '\[103\]'"
  echo "journalctl -p err -u velkora:"; journal -p err | sed 's/^/  /'
  hung=$(service MainPID)
  echo "kill -STOP of Velk $hung; the service every second:"
  in_container sh -c "kill -STOP $hung"
  for i in $(seq 1 60); do
    sleep 1
    line=$(show_service)
    echo "$i s:$line"
    case "$line" in *ActiveState=active*) ;; *) fail "the service left the active state" ;; esac
    main_is_new_velk "$hung" && break
  done
  main_is_new_velk "$hung" || fail "no new Velk became the main process"
  [ "$(service NRestarts)" = 0 ] || fail "systemd restarted the service itself"
  echo "the watchdog restarted Velk; the service stayed active, systemd restarted nothing (NRestarts=0)"
  new_main=$(service MainPID)
  wait_for "the new Velk's start line in the journal" bash -c "[ \"\$(in_container journalctl --no-pager -o cat -u velkora.service | grep -c 'основна папка /var/lib/velkora')\" -ge 2 ]"
  echo "journalctl -u velkora after the restart:"; journal | tail -6 | sed 's/^/  /'
  journal -p warning | grep -q "\[109\] VelkGuardian спря Velk (процес $hung)" || fail "no restart in the journal"
  grep -q "=109_VelkGuardian спря Velk (процес $hung)" "$root/var/lib/velkora/SecureLog.txt" || fail "no restart in SecureLog.txt"
  grep "=109_" "$root/var/lib/velkora/SecureLog.txt" | sed 's/^/  SecureLog.txt: /'
  stream=$(in_container readlink "/proc/$new_main/fd/2")
  case "$stream" in socket:*) ;; *) fail "the new Velk's standard error is $stream, not the journal's stream" ;; esac
  echo "the new Velk $new_main writes to the journal's stream ($stream)"
  crashed=$(service MainPID)
  in_container sh -c "kill -9 $crashed"
  wait_for "systemd's restart after a crash" bash -c "[ \"\$(in_container systemctl show velkora.service -p NRestarts --value)\" = 1 ] && [ -n \"\$(in_container pidof VelkGuardian)\" ]"
  echo "kill -9 of Velk $crashed (a crash): Restart=always started the service again:"
  show_service
  in_container systemctl stop velkora.service
  echo "systemctl stop: $(service ActiveState), result $(service Result), programs left: $(in_container sh -c 'pidof Velk VelkGuardian | wc -w')"
  in_container journalctl --no-pager -u velkora.service | tail -3
  [ "$(service Result)" = success ] || fail "the service did not stop cleanly"
  in_container systemctl poweroff || true
fi
wait "$nspawn" 2>/dev/null || true
nspawn=
mount -t proc proc "$root/proc"

step "Upgrade to $version.1 over tasks and protected passwords"
before=$(cd "$root/var/lib/velkora" && sha256sum Options.txt Tasks.ini .config/velkora/secret.key)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$upgrade_deb")" >>"$root/tmp/apt.log" 2>&1 || fail "upgrade"
in_root dpkg-query -W -f='${Package} ${Version}\n' velkora
after=$(cd "$root/var/lib/velkora" && sha256sum Options.txt Tasks.ini .config/velkora/secret.key)
[ "$before" = "$after" ] || fail "the upgrade changed the files"
echo "settings, tasks and key unchanged by the upgrade"
log=$root/var/lib/velkora/SecureLog.txt
# The lines of the event log that one start of Velk adds.
start_logging() {
  local before=0
  [ -f "$log" ] && before=$(wc -l <"$log")
  start_service_velk
  wait_for "Velk to start" running
  sleep 3
  stop_service_velk
  [ -f "$log" ] && tail -n +"$((before + 1))" "$log" || true
}
new_lines=$(start_logging)
echo "SecureLog.txt lines of the upgraded Velk's start (none is a good sign):"; echo "$new_lines" | sed 's/^/  /'
if echo "$new_lines" | grep -E '=(105|36)_'; then fail "a protected value or a task could not be read"; fi
grep -q '^PASSWORD=enc1:' "$root/var/lib/velkora/Options.txt" || fail "protected password lost"
grep -q '^Name=Daily' "$root/var/lib/velkora/Tasks.ini" || fail "task lost"
echo "the upgraded Velk opens every protected value (no code 105) and reads the task list (no code 36)"
# The same check fails where it should: with another key the protected values do not open.
cp -a "$root/var/lib/velkora" "$root/var/lib/velkora.saved"
in_root setpriv --reuid=velkora --regid=velkora --init-groups sh -c \
  'head -c 32 /dev/urandom > /var/lib/velkora/.config/velkora/secret.key'
control=$(start_logging)
rm -rf "$root/var/lib/velkora" && mv "$root/var/lib/velkora.saved" "$root/var/lib/velkora"
echo "$control" | grep -q '=105_' || fail "a foreign key was not noticed (code 105): $control"
echo "control: with a foreign key the same start logs code 105:"; echo "$control" | grep '=105_' | sed 's/^/  /'

step "Removal keeps the data, purge removes it"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velkora >>"$root/tmp/apt.log" 2>&1 || fail "remove"
[ ! -e "$root/usr/lib/velkora/Velk" ] || fail "program left after removal"
ls -A "$root/var/lib/velkora" | sed 's/^/  kept: /'
[ -f "$root/var/lib/velkora/Options.txt" ] && [ -f "$root/var/lib/velkora/.config/velkora/secret.key" ] || fail "data lost on removal"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$upgrade_deb")" >>"$root/tmp/apt.log" 2>&1 || fail "reinstall"
cmp -s <(cd "$root/var/lib/velkora" && sha256sum Options.txt Tasks.ini .config/velkora/secret.key) <(echo "$after") || fail "reinstall changed the files"
echo "reinstalled over the kept folder: files unchanged"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q velkora >>"$root/tmp/apt.log" 2>&1 || fail "purge"
[ ! -e "$root/var/lib/velkora" ] || fail "purge left /var/lib/velkora"
echo "purge removed /var/lib/velkora"

step "package-check: every step passed"
