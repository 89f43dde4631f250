#!/usr/bin/env bash
# A real Velk killed with kill -9 in the middle of an update installation, then started again:
#   - right after the main database was updated, before any program file moved
#   - while a few thousand program files are being moved into place
# After the next start the program files are the new ones, LAST_UPDATE is written (so the
# package is not offered again), the further database is updated too, nothing of the
# installation is left in "Backup" but the database backups, and the log has one line that
# says the installation was finished.
#
# The installation is driven through the window by a library preloaded into Velk
# (InstallDriver.cpp), which also kills the process at the exact moment. The databases lie on
# the private Firebird server of the test run (scripts/services.sh).
#
# usage: update_resume.sh BIN_FOLDER SOURCE_FOLDER DRIVER_LIBRARY
#   VELK_E2E_KEEP=1   keeps the work folder (its path is in the output)
set -uo pipefail
bin=$1
src=$2
driver=$3
if [ -z "${VELK_TEST_FB_HOST:-}" ]; then
    echo "skipped: no private Firebird server (scripts/services.sh start)"
    exit 77
fi
command -v isql-fb >/dev/null || { echo "skipped: isql-fb is not installed"; exit 77; }
work=$(mktemp -d /tmp/velk-e2e-update.XXXXXX)
chmod 0755 "$work"
failures=0
passes=0

cleanup() {
    stop_velk
    if [ -n "${VELK_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
# The programs of the current base folder only: Velk as started here and the watchdog it
# starts, both named with that folder on their command line.
stop_velk() {
    local pid
    [ -n "${base:-}" ] || return 0
    for pid in $(pgrep -xf "$bin/Velk --base-folder[= ]$base") \
        $(pgrep -f -- "VelkGuardian --base-folder[= ]$base\$"); do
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
wait_for() { # wait_for SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}
isql_server() { # isql_server DATABASE < script
    isql-fb -q -user "$VELK_TEST_FB_USER" -password "$VELK_TEST_FB_PASSWORD" "$VELK_TEST_FB_HOST:$1"
}
scalar() { # scalar DATABASE SQL: the first value of the first row
    printf 'set heading off;\n%s;\n' "$2" | isql_server "$1" 2>&1 | awk 'NF {print $1; exit}'
}

# --- the vendor's key and a package: the new program with a few thousand files and the
# master database, which adds a table and a column
"$bin/vlusign" keygen "$work/vendor.key" >"$work/vendor.pub" || exit 1
public_key=$(tr -d '\n' <"$work/vendor.pub")
old_schema="create table CUSTOMERS (ID integer not null primary key, NAME varchar(40));
insert into CUSTOMERS values (1, 'Клиент 1');
insert into CUSTOMERS values (2, 'Клиент 2');"
new_schema="create table CUSTOMERS (ID integer not null primary key, NAME varchar(40),
  CITY varchar(30) default 'София');
create table ORDERS (ID integer not null primary key, CUSTOMER integer references CUSTOMERS (ID));"
make_database() { # make_database PATH DDL
    isql-fb -q -user SYSDBA >/dev/null 2>&1 <<SQL
create database '$1' default character set UTF8;
$2
commit;
SQL
    chmod 0666 "$1"
}
mkdir -p "$work/pkg"
make_database "$work/pkg/master.fdb" "$new_schema"
/usr/bin/python3 - "$work/pkg" <<'PY' || exit 1
import sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(folder + "/ABC07032026.vlu", "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("Store.exe")
    info.external_attr = 0o100755 << 16
    z.writestr(info, "new exe")
    for i in range(3000):
        z.writestr("forms/f%02d/form%04d.dat" % (i % 40, i), "new form %d\n" % i)
    z.write(folder + "/master.fdb", "STORE_upd.gdb")
PY
"$bin/vlusign" sign "$work/vendor.key" "$work/pkg/ABC07032026.vlu" || exit 1
today=$(date +%d.%m.%Y)

# One run: a fresh base folder and program folder, Velk killed at the moment given, then
# started again without the driver.
scenario() { # scenario NAME KILL_AT
    local name=$1 kill_at=$2
    base=$work/$name/base
    program=$work/$name/Store
    data=$work/$name/data
    mkdir -p "$base/Apps" "$base/home" "$program" "$data"
    chmod 0777 "$data"
    echo "old exe" >"$program/Store.exe"
    /usr/bin/python3 - "$program" <<'PY'
import os, sys
for i in range(3000):
    folder = "%s/forms/f%02d" % (sys.argv[1], i % 40)
    os.makedirs(folder, exist_ok=True)
    with open("%s/form%04d.dat" % (folder, i), "w") as f:
        f.write("old form %d\n" % i)
PY
    make_database "$data/STORE.FDB" "$old_schema"
    make_database "$data/CASH.FDB" "$old_schema"
    echo "Каса=$VELK_TEST_FB_HOST:$data/CASH.FDB" >"$program/DataBases.txt"
    # The vendor's servers are an address of the documentation range: nothing answers there,
    # and no server of this machine is asked.
    printf '[DBA]\nUSER=%s\nPASSWORD=%s\n[VENDOR]\nHOST=192.0.2.1\nSIGNING_KEY=%s\n' \
        "$VELK_TEST_FB_USER" "$VELK_TEST_FB_PASSWORD" "$public_key" >"$base/Options.txt"
    aps=$base/Apps/ABC_01032026.aps
    printf '[UN]\nUN_CODE=ABC\nUN_NAME=Склад\nDB_PATH=%s\nEXE_DIR=%s\nWEB_ARCHIVE_NAME=ABC\nWEB_ARCHIVE_PATH=ABC_dir\nLAST_UPDATE=05.03.2026\n' \
        "$VELK_TEST_FB_HOST:$data/STORE.FDB" "$program" >"$aps"

    (cd "$base" && HOME="$base/home" QT_QPA_PLATFORM=offscreen LD_PRELOAD="$driver" \
        VELK_E2E_PACKAGE="$work/pkg/ABC07032026.vlu" VELK_E2E_KILL_AT="$kill_at" \
        setsid "$bin/Velk" --base-folder="$base" >"$work/$name/velk1.out" 2>&1 &)
    # Up first (the start line), then gone.
    wait_for 30 grep -q "основна папка" "$work/$name/velk1.out"
    check "$name: Velk was killed there" wait_for 240 bash -c "! pgrep -xf '$bin/Velk --base-folder[= ]$base' >/dev/null"
    stop_velk
    local journal=$program/Backup/install.journal
    check "$name: the journal names the moment" grep -q "STATE=${3}" "$journal"
    check "$name: LAST_UPDATE is not written yet" grep -q 'LAST_UPDATE=05.03.2026' "$aps"
    [ -n "${4:-}" ] && check "$name: $4" "${@:5}"

    (cd "$base" && HOME="$base/home" QT_QPA_PLATFORM=offscreen \
        setsid "$bin/Velk" --base-folder="$base" >"$work/$name/velk2.out" 2>&1 &)
    check "$name: the next start finishes the installation" \
        wait_for 240 grep -q '=211_Прекъснатата инсталация на актуализацията на Склад от дата 07.03.2026 беше довършена' "$base/SecureLog.txt"
    check "$name: ... and the further database after it" \
        wait_for 240 bash -c "[ ! -e '$journal' ]"
    stop_velk
    check "$name: one line tells of it" test "$(grep -c '=21[1-5]_' "$base/SecureLog.txt")" = 1
    check "$name: the program files are the new ones" bash -c \
        "grep -qx 'new exe' '$program/Store.exe' && grep -qx 'new form 2999' '$program/forms/f39/form2999.dat' && ! grep -rq '^old' '$program/forms'"
    check "$name: all 3000 forms" test "$(find "$program/forms" -type f | wc -l)" = 3000
    check "$name: LAST_UPDATE is written, so the package is not offered again" \
        grep -q "LAST_UPDATE=$today" "$aps"
    check "$name: the main database has the new structure" \
        test "$(scalar "$data/STORE.FDB" 'select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = '"'CUSTOMERS'"' and RDB$FIELD_NAME = '"'CITY'")" = 1
    check "$name: the further database too" \
        test "$(scalar "$data/CASH.FDB" 'select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '"'ORDERS'")" = 1
    check "$name: rows kept" test "$(scalar "$data/CASH.FDB" 'select count(*) from CUSTOMERS')" = 2
    check "$name: no Replaced_, New_ or .part left" bash -c \
        "! compgen -G '$program/Backup/Replaced_*' >/dev/null && ! compgen -G '$program/Backup/New_*' >/dev/null && ! compgen -G '$program/Backup/*.part' >/dev/null"
    check "$name: the database backups stay" test "$(compgen -G "$program/Backup/UMB*.gbk" | wc -l)" -ge 2
}

no_file_moved() { grep -qx 'old exe' "$program/Store.exe" && ! grep -rq '^new' "$program/forms"; }
half_moved() {
    local n
    n=$(grep -rl '^new' "$program/forms" | wc -l)
    [ "$n" -gt 100 ] && [ "$n" -lt 2900 ]
}
scenario database-updated "state:DATABASE_DONE" DATABASE_DONE "no program file moved yet" no_file_moved
scenario moving "moves:1500" MOVING "the kill came in the middle of the moves" half_moved

echo "$passes passed, $failures failed"
[ $failures = 0 ]
