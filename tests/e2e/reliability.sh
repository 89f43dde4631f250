#!/usr/bin/env bash
# Bad luck played against the real programs in a folder of their own: Velk and VelkGuardian
# are copied into a temporary base folder and driven through their files only.
#   - a stray byte in Options.txt leaves every Cyrillic value readable
#   - a killed write's INI temporary is removed at start
#   - kill -9 during the database backup: no cut .gbk under its final name, and the temporary
#     is removed at the next start
#   - SecureLog.txt that cannot be written during a run: the next task still runs once it can
#   - an FTP account that may not rename: the copy on the server is replaced, never lost
#   - a damaged Guard.txt while Velk hangs: the watchdog still restarts it
#   - never alive and idle: Velk whose Options.txt is a folder, and Velk whose base folder is a
#     full file system (a small tmpfs, mounted when run as root), each beat, run their due task
#     and write their settings once the file or the space is back
# The database scenarios need the engine in Velk's own process, so they are skipped when a
# Firebird server listens on localhost:3050 (Velk would try that server first).
#
# usage: reliability.sh BIN_FOLDER SOURCE_FOLDER
set -uo pipefail
bin=$1
src=$2
base=$(mktemp -d /tmp/velk-e2e.XXXXXX)
pids=()
failures=0
passes=0

full_mounted=0
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    pkill_folder
    [ $full_mounted = 1 ] && umount "$base/full/base"
    rm -rf "$base"
}
# Ends the programs of this base folder only (matched by their whole command line, which is
# their path: this script and the watchdog start them that way).
pkill_folder() {
    for pid in $(pgrep -xf "$base/Velk") $(pgrep -xf "$base/VelkGuardian") \
        $(pgrep -f "^$base/options-folder/Velk") $(pgrep -f "^$base/full/bin/Velk"); do
        kill -9 "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passes=$((passes + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}
# Waits up to $1 seconds for the command to succeed, looking every 10 ms without starting a
# process (a backup may take its temporary name for a fraction of a second only).
exec {pause_fd}<> <(:)
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        read -rt 0.01 -u "$pause_fd"
    done
    return 0
}
velk_pid() { # the running Velk of this folder
    local pid
    for pid in $(pgrep -xf "$base/Velk"); do
        # A stopped process (state T) still counts; an ended one (Z) does not.
        [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ] && echo "$pid" && return 0
    done
    return 1
}
start_velk() {
    (cd "$base" && HOME="$base/home" QT_QPA_PLATFORM=offscreen setsid "$base/Velk" >/dev/null 2>&1 &)
    wait_for 20 velk_running
}
exists_glob() { compgen -G "$1" >/dev/null; }
velk_running() { velk_pid >/dev/null; }
log_has() { grep -q -- "$1" "$base/SecureLog.txt" 2>/dev/null; }

cp "$bin/Velk" "$bin/VelkGuardian" "$base/"
mkdir -p "$base/home" "$base/arh" "$base/ftp/backup"

# --- the FTP server whose account may not rename, holding the good copy of task 2's archive
ftp_out=$base/ftp.out
/usr/bin/python3 "$src/tests/support/ftp_server.py" "$base/ftp" bk pw --perm=elradmwMT >"$ftp_out" &
pids+=($!)
wait_for 20 grep -q PORT "$ftp_out" || { echo "FAILED: the FTP server did not start"; exit 1; }
ftp_port=$(awk '/PORT/ {print $2}' "$ftp_out")
printf 'old good copy' >"$base/ftp/backup/bk2.zip"

# --- settings: a Cyrillic value, a stray Windows-1251 byte elsewhere, the shortest watchdog
printf '[MAIL]\nADR=Иван Петров <ivan@example.bg>\n[COMPUTER]\nOWNER=\xcf\n[GUARDIAN]\nINTERVAL=10\n' \
    >"$base/Options.txt"
printf '[GUARD]\nPASSWORD=plain\n' >"$base/Options.txt.tmp.a1B2c3"

# --- the tasks: two database tasks a minute apart, then a file task sent to the FTP server
database_scenarios=1
if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    echo "skipped: the database scenarios (a Firebird server listens on localhost:3050)"
    database_scenarios=0
fi
if [ $database_scenarios = 1 ]; then
    isql-fb -q -user SYSDBA >/dev/null 2>&1 <<SQL
create database '$base/Fin.fdb';
create table t(id integer not null primary key, filler varchar(400));
set term ^;
execute block as declare i integer = 1; begin
  while (i <= 1000000) do begin
    insert into t values(:i, rpad('Клиент ' || :i, 200, 'ж')); i = i + 1;
  end end^
set term ;^
commit;
SQL
    [ -f "$base/Fin.fdb" ] || { echo "FAILED: isql-fb could not create the database"; exit 1; }
fi
head -c 3000000 /dev/urandom >"$base/notes.bin"
# Each task falls due in its own minute; start early enough in a minute to see all three.
while [ "$(date +%S | sed 's/^0//')" -gt 40 ]; do sleep 1; done
minute() { date -d "+$1 minute" +%H:%M:00; }
{
    echo "[SYSTEM]"
    echo "Count=3"
    for n in 0 1; do
        target=$base/Fin.fdb
        [ $database_scenarios = 1 ] || target=$base/notes.bin
        printf '[Task%d]\nName=Fin%d\nTarget=%s\nDestination=%s\nDate=01.01.2026\nTime=%s\nType=1\n' \
            $n $n "$target" "$base/arh" "$(minute $n)"
    done
    printf '[Task2]\nName=Notes\nTarget=%s\nDestination=%s\nDate=01.01.2026\nTime=%s\nType=1\n' \
        "$base/notes.bin" "$base/arh" "$(minute 2)"
    printf '[NET]\nH=127.0.0.1\nU=bk\nP=pw\nPA=1\nPATH=backup\nFTP_PORT=%s\n' "$ftp_port"
} >"$base/Tasks.ini"

start_velk
check "Velk starts in its own folder" velk_running

# --- two programs that must never sit idle, each with a file task due in this minute whose
# archive goes to a folder that can take it: one whose Options.txt is a folder, one whose base
# folder is a full file system (a small tmpfs; mounting it needs root)
daily_task() { # daily_task DESTINATION
    printf '[SYSTEM]\nCount=1\n[Task0]\nName=Daily\nTarget=%s\nDestination=%s\nDate=01.01.2026\nTime=%s\nType=1\n' \
        "$base/notes.bin" "$1" "$(minute 0)"
}
idle=$base/options-folder
mkdir -p "$idle/home" "$idle/arh" "$idle/Options.txt"
cp "$bin/Velk" "$bin/VelkGuardian" "$idle/"
daily_task "$idle/arh" >"$idle/Tasks.ini"
(cd "$idle" && HOME="$idle/home" QT_QPA_PLATFORM=offscreen setsid "$idle/Velk" >/dev/null 2>&1 &)
full=$base/full
mkdir -p "$full/bin" "$full/base" "$full/home" "$full/arh"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=256k velk-e2e "$full/base" 2>/dev/null; then
    full_mounted=1
    cp "$bin/Velk" "$bin/VelkGuardian" "$full/bin/"
    daily_task "$full/arh" >"$full/base/Tasks.ini"
    # Every block taken: no write in the base folder goes through.
    dd if=/dev/zero of="$full/base/filler" bs=4k 2>/dev/null
    (cd "$full" && HOME="$full/home" QT_QPA_PLATFORM=offscreen setsid "$full/bin/Velk" \
        --base-folder "$full/base" >"$full/velk.out" 2>&1 &)
else
    echo "skipped: the full file system (mounting a small tmpfs needs root)"
fi
started_checks() {
    wait_for 10 test -f "$base/Guard.txt"
    check "a killed write's INI temporary is removed at start" test ! -e "$base/Options.txt.tmp.a1B2c3"
    check "the stray byte leaves the Cyrillic values readable" \
        grep -q 'ADR=Иван Петров <ivan@example.bg>' "$base/Options.txt"
    check "the stray byte itself reads as Windows-1251" grep -q 'OWNER=П' "$base/Options.txt"
    check "Options.txt is the owner's only" test "$(stat -c %a "$base/Options.txt")" = 600
}
[ $database_scenarios = 1 ] || started_checks

if [ $database_scenarios = 1 ]; then
    # kill -9 while the backup service writes the .gbk
    if wait_for 70 exists_glob "$base/arh/Fin0*.gbk.part"; then
        kill -9 "$(velk_pid)"
        cut=$(compgen -G "$base/arh/Fin0*.gbk.part")
        sleep 0.2
        check "a kill during the database backup leaves no .gbk under its final name" \
            bash -c "! compgen -G '$base/arh/Fin0*.gbk' >/dev/null"
        started_checks
        start_velk
        check "the cut backup's temporary is removed at the next start" \
            wait_for 10 test ! -e "$cut"
    else
        echo "FAILED: the first database task did not start its backup ($(date +%T))"
        failures=$((failures + 1))
    fi
    # SecureLog.txt stops taking lines while the second task runs
    if wait_for 80 exists_glob "$base/arh/Fin1*.gbk.part"; then
        rm -f "$base/SecureLog.txt"
        mkdir "$base/SecureLog.txt"
        # The run fails on its next log line, right after the backup took its name.
        wait_for 120 exists_glob "$base/arh/Fin1*[0-9].gbk"
        sleep 3
        rmdir "$base/SecureLog.txt"
    else
        echo "FAILED: the second database task did not start its backup ($(date +%T))"
        failures=$((failures + 1))
    fi
fi

# the next task runs once the log can be written again, and goes to the FTP server
check "the task after a run whose log failed still runs" wait_for 150 exists_glob "$base/arh/Notes*.zip"
check "its archive reaches the server that may not rename" \
    wait_for 30 bash -c "[ \$(stat -c %s '$base/ftp/backup/bk2.zip') -gt 1000 ]"
check "no temporary is left on the server" bash -c "! compgen -G '$base/ftp/backup/*.part' >/dev/null"
check "the plain upload is named in the log" wait_for 10 log_has '=106_'
check "the transfer is logged as done" wait_for 10 log_has '=33_'

# a damaged heartbeat while Velk hangs: the watchdog restarts it after the 10 s limit
hung=$(velk_pid)
kill -STOP "$hung"
head -c 64 /dev/urandom >"$base/Guard.txt"
check "a hung Velk with a damaged Guard.txt is restarted" \
    wait_for 40 bash -c "pgrep -xf '$base/Velk' | grep -qvx $hung"
kill -9 "$hung" 2>/dev/null

# --- never alive and idle (their tasks fell due minutes ago)
beat_value() { sed -n 's/^VALUE=//p' "$1" 2>/dev/null; }
beats() { # beats GUARD_FILE: the heartbeat value changes
    local first
    first=$(beat_value "$1")
    [ -n "$first" ] && wait_for 5 bash -c "[ \"\$(sed -n 's/^VALUE=//p' '$1')\" != '$first' ]"
}
check "Velk whose Options.txt is a folder stays alive" pgrep -xf "$idle/Velk"
check "its heartbeat beats" beats "$idle/Guard.txt"
check "its due task ran" exists_glob "$idle/arh/Daily*.zip"
check "the settings it could not write are logged" grep -q '=104_' "$idle/SecureLog.txt"
rmdir "$idle/Options.txt"
check "its settings are written once the file can be" \
    wait_for 20 grep -qs '^INTERVAL=300' "$idle/Options.txt"
if [ $full_mounted = 1 ]; then
    check "Velk on a full file system stays alive" pgrep -xf "$full/bin/Velk --base-folder $full/base"
    check "its due task ran" exists_glob "$full/arh/Daily*.zip"
    rm -f "$full/base/filler"
    check "its heartbeat beats once there is space" wait_for 10 beats "$full/base/Guard.txt"
    check "its settings are written once there is space" \
        wait_for 20 grep -qs '^INTERVAL=300' "$full/base/Options.txt"
    # What it (and a watchdog it started) printed, for a failure here.
    [ $failures = 0 ] || tail -40 "$full/velk.out"
fi

echo "$passes passed, $failures failed"
[ $failures = 0 ]
