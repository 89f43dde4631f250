#!/usr/bin/env bash
# Wall time of "dbsync diff DB EMPTY" (extract both, compare, write the
# creation script) against "isql -x DB" on Firebird's employee schema and on
# generated schemas (tables with procedures, triggers, views and functions).
# After one untimed run of each, the two run in turns (pairs), so a load that
# comes and goes on the machine falls on both alike; printed are the best
# of each and the median of the pairs' ratios.
#
# usage: kit/bench/diff_bench.sh BUILD_DIR [tables...]   (default: 30 150)
#        VELK_BENCH_PAIRS=N (default 7)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dbsync=$(cd "$1" && pwd)/bin/dbsync
shift
sizes=("$@")
[ $# -eq 0 ] && sizes=(30 150)
pairs=${VELK_BENCH_PAIRS:-7}
work=$(mktemp -d /tmp/velk-diffbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

create() { # file charset
  printf "create database '%s' user 'SYSDBA' default character set %s;\n" "$1" "$2" >"$work/c.sql"
  isql-fb -q -b -user SYSDBA -i "$work/c.sql"
  gfix -write async -user SYSDBA "$1"
}

seconds() { # command... -> wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$start $end" | awk '{print $2 - $1}'
}

measure() { # name db
  create "$work/empty.fdb" NONE
  local ours isql pair
  "$dbsync" diff -u SYSDBA "$2" "$work/empty.fdb" >/dev/null 2>&1
  isql-fb -x -user SYSDBA "$2" >/dev/null 2>&1
  for ((pair = 0; pair < pairs; pair++)); do
    ours=$(seconds "$dbsync" diff -u SYSDBA "$2" "$work/empty.fdb")
    isql=$(seconds isql-fb -x -user SYSDBA "$2")
    echo "$ours $isql"
  done | awk -v name="$1" '
    { ours[NR] = $1; isql[NR] = $2; ratio[NR] = $1 / $2 }
    END {
      n = NR
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && ratio[j - 1] > ratio[j]; j--) { t = ratio[j]; ratio[j] = ratio[j - 1]; ratio[j - 1] = t }
      bo = ours[1]; bi = isql[1]
      for (i = 2; i <= NR; i++) { if (ours[i] < bo) bo = ours[i]; if (isql[i] < bi) bi = isql[i] }
      median = (n % 2) ? ratio[(n + 1) / 2] : (ratio[n / 2] + ratio[n / 2 + 1]) / 2
      printf "%-22s %10.3f %10.3f %8.2f %8.2f\n", name, bo, bi, bo / bi, median
    }'
  rm -f "$work/empty.fdb"
}

printf "%-22s %10s %10s %8s %8s\n" "schema" "diff [s]" "isql -x [s]" "best" "median"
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
