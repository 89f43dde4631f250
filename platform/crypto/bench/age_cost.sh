#!/usr/bin/env bash
# What encrypting the archive for its owner costs a backup run: a Firebird backup file of
# about 300 MB (or the file SOURCE names) is archived as a run does, then encrypted as the
# export does. Prints the run's time without and with the encryption, our encryption against
# the age tool on the same archive, and the peak memory of the encryption on the archive and
# on the whole backup file (flat: it streams in 64 KiB chunks).
# usage: [SIZE_MB=300] [SOURCE=file] [ROUNDS=3] platform/crypto/bench/age_cost.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
for target in velk_age_bench velk_zip_bench; do
  [ -x "$build/bin/$target" ] || cmake --build "$build" --target "$target"
done
command -v age >/dev/null || { echo "age is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed() { # prints the seconds the command took
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

gbak_t=0
if [ -n "${SOURCE:-}" ]; then
  source_file=$SOURCE
else
  SIZE_MB=${SIZE_MB:-300} bash platform/zip/bench/make_backup_file.sh "$work/bench.fdb"
  gbak_t=$(timed gbak -b -user SYSDBA "$work/bench.fdb" "$work/bench.gbk")
  rm -f "$work/bench.fdb"
  source_file=$work/bench.gbk
fi
age-keygen -o "$work/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$work/key.txt")

rounds=${ROUNDS:-3}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
zip_t="" ours_t="" age_t="" mem_zip=0
for _ in $(seq 1 "$rounds"); do
  rm -f "$work"/*.zip "$work"/*.age
  read -r t _ < <("$build/bin/velk_zip_bench" "$source_file" "$work/run.zip")
  zip_t=$(min "$t" "$zip_t")
  read -r t mem_zip < <("$build/bin/velk_age_bench" "$work/run.zip" "$work/run.zip.age" "$recipient")
  ours_t=$(min "$t" "$ours_t")
  age_t=$(min "$(timed age -r "$recipient" -o "$work/tool.age" "$work/run.zip")" "$age_t")
done
age -d -i "$work/key.txt" "$work/run.zip.age" | cmp -s - "$work/run.zip" ||
  { echo "age does not give back the archive" >&2; exit 1; }
rm -f "$work/run.zip.age" "$work/tool.age"
read -r whole_t mem_whole < <("$build/bin/velk_age_bench" "$source_file" "$work/whole.age" "$recipient")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
run_t=$(awk -v a="$gbak_t" -v b="$zip_t" 'BEGIN { print a + b }')
with_t=$(awk -v a="$run_t" -v b="$ours_t" 'BEGIN { print a + b }')
printf 'source        %d bytes (archive %d bytes), %d cores, %d rounds\n' \
  "$(stat -c %s "$source_file")" "$(stat -c %s "$work/run.zip")" "$(nproc)" "$rounds"
printf 'load average  %s before, %s after\n' "$load_before" "$load_after"
printf 'backup run    %6.2f s (gbak -b %.2f s + archive %.2f s)\n' "$run_t" "$gbak_t" "$zip_t"
printf 'encryption    %6.2f s of the archive; age -r %.2f s\n' "$ours_t" "$age_t"
printf 'run ratio     %s (with encryption / without; the goal is at most 1.100)\n' \
  "$(ratio "$with_t" "$run_t")"
printf 'vs age        %s (ours / age -r on the same archive)\n' "$(ratio "$ours_t" "$age_t")"
printf 'peak memory   %d KiB encrypting the archive, %d KiB encrypting the whole %d-byte backup file (%.2f s)\n' \
  "$mem_zip" "$mem_whole" "$(stat -c %s "$source_file")" "$whole_t"
