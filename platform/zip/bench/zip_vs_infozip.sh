#!/usr/bin/env bash
# Compresses the same Firebird backup file (about 500 MB unless SIZE_MB says
# otherwise, or the file SOURCE names) with our archiver, zip -9 and pigz -9 -K
# in one run and prints the time and size ratios. Our archiver runs as a backup
# does (checking its blocks and reading the archive back) and once more without
# those checks, to show what they cost.
# usage: [SIZE_MB=500] [SOURCE=file] [ROUNDS=3] [THREADS=n] \
#        platform/zip/bench/zip_vs_infozip.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
size_mb=${SIZE_MB:-500}
bench="$build/bin/velk_zip_bench"
[ -x "$bench" ] || cmake --build "$build" --target velk_zip_bench
for tool in zip pigz; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${SOURCE:-}" ]; then
  source_file=$SOURCE
else
  SIZE_MB=$size_mb bash platform/zip/bench/make_backup_file.sh "$work/bench.fdb"
  gbak -b -user SYSDBA "$work/bench.fdb" "$work/bench.gbk"
  rm -f "$work/bench.fdb"
  source_file=$work/bench.gbk
fi
src_size=$(stat -c %s "$source_file")
threads=()
[ -n "${THREADS:-}" ] && threads=(--threads "$THREADS")

# The machine may be shared: the tools take turns in every round and the best
# time of each counts; the load before and after tells how busy it was.
rounds=${ROUNDS:-3}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
timed() { # prints the seconds the command took
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ours_t="" bare_t="" zip_t="" pigz_t="" gap=0
for _ in $(seq 1 "$rounds"); do
  rm -f "$work"/*.zip
  read -r t ours_s g < <("$bench" "${threads[@]}" "$source_file" "$work/ours.zip")
  ours_t=$(min "$t" "$ours_t")
  gap=$(awk -v a="$g" -v b="$gap" 'BEGIN { print (a > b) ? a : b }')
  rm -f "$work/ours.zip"
  read -r t _ < <("$bench" "${threads[@]}" --unchecked "$source_file" "$work/ours.zip")
  bare_t=$(min "$t" "$bare_t")
  zip_t=$(min "$(timed zip -q -9 "$work/infozip.zip" "$source_file")" "$zip_t")
  pigz_t=$(min "$(timed sh -c 'pigz -9 -K -c "$1" >"$2"' sh "$source_file" "$work/pigz.zip")" "$pigz_t")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
zip_s=$(stat -c %s "$work/infozip.zip")
pigz_s=$(stat -c %s "$work/pigz.zip")
unzip -tq "$work/ours.zip" >/dev/null || { echo "unzip -t failed on our archive" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf 'source        %d bytes, %d cores, %d rounds\n' "$src_size" "$(nproc)" "$rounds"
printf 'load average  %s before, %s after\n' "$load_before" "$load_after"
printf 'ours          %6.2f s  %d bytes (checks included; without them %.2f s)\n' \
  "$ours_t" "$ours_s" "$bare_t"
printf 'caller        never waited longer than %.0f ms for a progress call\n' "$gap"
printf 'zip -9        %6.2f s  %d bytes\n' "$zip_t" "$zip_s"
printf 'pigz -9 -K    %6.2f s  %d bytes\n' "$pigz_t" "$pigz_s"
printf 'time ratio    %s (ours / zip -9), %s (ours / pigz -9 -K)\n' \
  "$(ratio "$ours_t" "$zip_t")" "$(ratio "$ours_t" "$pigz_t")"
printf 'size ratio    %s (ours / zip -9), %s (ours / pigz -9 -K)\n' \
  "$(ratio "$ours_s" "$zip_s")" "$(ratio "$ours_s" "$pigz_s")"
printf 'checks cost   %s of our time\n' "$(ratio "$(awk -v a="$ours_t" -v b="$bare_t" 'BEGIN { print a - b }')" "$ours_t")"
