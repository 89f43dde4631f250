#!/usr/bin/env bash
# The restore test of a backup (dbsync verify: restore through the services API, validation,
# row counts and, with the live database, the structure comparison) against what an
# administrator runs by hand on the same backup: gbak -c, then gfix -v -full.
#
#   backup/bench/verify_bench.sh BUILD_DIR [ROWS]
#
# ROWS (default 2000000) rows go into three tables of a new database, which gbak backs up;
# both ways then run on that .gbk through the engine in the process (no server), the better of
# two runs each.
set -euo pipefail
build=${1:?usage: verify_bench.sh BUILD_DIR [ROWS]}
rows=${2:-2000000}
dbsync="$(cd "$build" && pwd)/bin/dbsync"
work=$(mktemp -d /tmp/velk-verify-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ISC_USER=SYSDBA
db="$work/live.fdb"
isql-fb -q <<SQL
create database '$db' page_size 8192;
create table customers(id integer not null primary key, name varchar(60), city varchar(40),
  created timestamp default current_timestamp);
create table orders(id integer not null primary key, customer integer not null
  references customers(id), amount numeric(15,2), note varchar(200));
create table lines(id integer not null primary key, order_id integer not null
  references orders(id), item varchar(40), qty integer);
create index orders_amount on orders(amount);
set term ^;
execute block as declare i integer = 1; begin
  while (i <= $rows / 4) do begin
    insert into customers(id, name, city) values(:i, 'Клиент ' || :i, 'Град ' || mod(:i, 300));
    i = i + 1;
  end
  i = 1;
  while (i <= $rows / 4) do begin
    insert into orders values(:i, mod(:i, $rows / 4) + 1, :i * 1.25, 'поръчка номер ' || :i);
    i = i + 1;
  end
  i = 1;
  while (i <= $rows / 2) do begin
    insert into lines values(:i, mod(:i, $rows / 4) + 1, 'артикул ' || mod(:i, 5000), mod(:i, 17));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
gbak -b "$db" "$work/live.gbk"
echo "database $(du -h "$db" | cut -f1), backup $(du -h "$work/live.gbk" | cut -f1), $rows rows"

best() { # the better wall time of two runs of "$@", in seconds
  local b=""
  for _ in 1 2; do
    local s e t
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
by_hand() {
  rm -f "$work/hand.fdb"
  gbak -c "$work/live.gbk" "$work/hand.fdb"
  gfix -v -full "$work/hand.fdb"
  rm -f "$work/hand.fdb"
}
ours=$(best "$dbsync" verify "$work/live.gbk")
ours_full=$(best "$dbsync" verify --database "$db" "$work/live.gbk")
hand=$(best by_hand)
printf 'gbak -c + gfix -v -full by hand: %.2f s\n' "$hand"
printf 'dbsync verify (restore, validation, row counts): %.2f s, ratio %.3f\n' "$ours" \
  "$(echo "$ours / $hand" | bc -l)"
printf 'dbsync verify --database (and the structure comparison): %.2f s, ratio %.3f\n' \
  "$ours_full" "$(echo "$ours_full / $hand" | bc -l)"
