#!/usr/bin/env bash
# Compresses the same Firebird backup file (about 500 MB unless SIZE_MB says
# otherwise) with our archiver and with zip -9 in one run and prints the time
# and size ratios. Our archiver also reads the archive back to check it; that
# check is timed on its own.
# usage: [SIZE_MB=500] [ROUNDS=2] platform/zip/bench/zip_vs_infozip.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
size_mb=${SIZE_MB:-500}
bench="$build/bin/velk_zip_bench"
[ -x "$bench" ] || cmake --build "$build" --target velk_zip_bench
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A database with mixed rows, grown until its backup reaches the wanted size.
rows=$((size_mb * 8000))
cat >"$work/make.sql" <<SQL
create database '$work/bench.fdb' page_size 8192;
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
isql-fb -q -user SYSDBA -i "$work/make.sql"
gbak -b -user SYSDBA "$work/bench.fdb" "$work/bench.gbk"
rm -f "$work/bench.fdb"
src_size=$(stat -c %s "$work/bench.gbk")

# The machine is shared: each tool runs ROUNDS times, alternating, and its
# best time counts.
rounds=${ROUNDS:-2}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ours_t="" check_t="" zip_t=""
for _ in $(seq 1 "$rounds"); do
  rm -f "$work/ours.zip" "$work/infozip.zip"
  read -r t c ours_s < <("$bench" "$work/bench.gbk" "$work/ours.zip")
  ours_t=$(min "$t" "$ours_t")
  check_t=$(min "$c" "$check_t")
  start=$(date +%s.%N)
  zip -q -9 "$work/infozip.zip" "$work/bench.gbk"
  end=$(date +%s.%N)
  zip_t=$(min "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$zip_t")
done
zip_s=$(stat -c %s "$work/infozip.zip")

printf 'source      %d bytes\n' "$src_size"
printf 'ours        %.2f s  %d bytes (reading it back: %.2f s more)\n' "$ours_t" "$ours_s" "$check_t"
printf 'zip -9      %.2f s  %d bytes\n' "$zip_t" "$zip_s"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
printf 'time ratio  %.3f (ours / zip -9), %.3f with the read-back\n' \
  "$(ratio "$ours_t" "$zip_t")" "$(ratio "$(awk -v a="$ours_t" -v b="$check_t" 'BEGIN { print a + b }')" "$zip_t")"
printf 'size ratio  %.3f (ours / zip -9)\n' "$(ratio "$ours_s" "$zip_s")"
