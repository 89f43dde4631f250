#!/usr/bin/env bash
# Makes a Firebird database (embedded, at the path given) with mixed rows, grown until its
# backup file reaches about SIZE_MB megabytes: the source of the archiving benchmarks.
# usage: SIZE_MB=500 platform/zip/bench/make_backup_file.sh DATABASE
set -euo pipefail
database=$1
rows=$((${SIZE_MB:-500} * 8000))
script=$(mktemp)
trap 'rm -f "$script"' EXIT
cat >"$script" <<SQL
create database '$database' page_size 8192;
create table t(id integer, name varchar(60), amount numeric(15,2), note varchar(200));
set term ^;
execute block as declare i integer = 0; begin
  while (i < $rows) do begin
    insert into t values(:i, 'Клиент ' || mod(:i, 9973), :i * 3.17,
      lpad('', mod(:i, 150), 'бележка ' || mod(:i, 701) || ' '));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
isql-fb -q -user SYSDBA -i "$script"
