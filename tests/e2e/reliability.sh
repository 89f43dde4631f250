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

cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    pkill_folder
    rm -rf "$base"
}
# Ends the programs of this base folder only (matched by their whole command line, which is
# their path: this script and the watchdog start them that way).
pkill_folder() {
    for pid in $(pgrep -xf "$base/Velk") $(pgrep -xf "$base/VelkGuardian"); do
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

echo "$passes passed, $failures failed"
[ $failures = 0 ]
