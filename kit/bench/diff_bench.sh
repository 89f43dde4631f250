#!/usr/bin/env bash
# Wall time of "dbsync diff DB EMPTY" (extract both, compare, write the
# creation script) against "isql -x DB" on Firebird's employee schema and on
# generated schemas; best of three runs of each, after one untimed run.
#
# usage: kit/bench/diff_bench.sh BUILD_DIR [tables...]   (default: 150)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dbsync=$(cd "$1" && pwd)/bin/dbsync
shift
sizes=("${@:-150}")
work=$(mktemp -d /tmp/velk-diffbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

create() { # file charset
  printf "create database '%s' user 'SYSDBA' default character set %s;\n" "$1" "$2" >"$work/c.sql"
  isql-fb -q -b -user SYSDBA -i "$work/c.sql"
  gfix -write async -user SYSDBA "$1"
}

best() { # command... -> best wall time of three runs in seconds
  "$@" >/dev/null 2>&1
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-1e9}" | awk '{t = $2 - $1; print (t < $3) ? t : $3}')
  done
  echo "$best"
}

measure() { # name db
  create "$work/empty.fdb" NONE
  local ours isql
  ours=$(best "$dbsync" diff -u SYSDBA "$2" "$work/empty.fdb")
  isql=$(best isql-fb -x -user SYSDBA "$2")
  printf "%-22s %10.3f %10.3f %8.2f\n" "$1" "$ours" "$isql" "$(echo "$ours $isql" | awk '{print $1 / $2}')"
  rm -f "$work/empty.fdb"
}

printf "%-22s %10s %10s %8s\n" "schema" "diff [s]" "isql -x [s]" "ratio"
create "$work/employee.fdb" NONE
sed -e '/^create database/Id' "$here/../../tests/data/kit/employee.sql" >"$work/employee.sql"
isql-fb -q -b -user SYSDBA -i "$work/employee.sql" "$work/employee.fdb"
measure employee "$work/employee.fdb"
for n in "${sizes[@]}"; do
  create "$work/gen$n.fdb" UTF8
  python3 "$here/gen_schema.py" "$n" >"$work/gen$n.sql"
  isql-fb -q -b -user SYSDBA -i "$work/gen$n.sql" "$work/gen$n.fdb"
  measure "generated $n tables" "$work/gen$n.fdb"
done
