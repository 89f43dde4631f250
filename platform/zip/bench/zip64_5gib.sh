#!/usr/bin/env bash
# Archives past 4 GiB (too slow for every test run): a sparse 5 GiB database
# backup (the entry's sizes need ZIP64) and 4.5 GiB that do not compress under
# a stored extension (the archive itself passes 4 GiB). Each archive must pass
# unzip -t and read back whole through libzip. Needs about 15 GB of free disk.
# usage: platform/zip/bench/zip64_5gib.sh [build-dir] [work-folder]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
bench="$build/bin/velk_zip_bench"
[ -x "$bench" ] || cmake --build "$build" --target velk_zip_bench
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/zip64.XXXXXX")
trap 'rm -rf "$work"' EXIT

truncate -s 5G "$work/sparse.gbk"
# A few real bytes inside, so the CRC and the block joins see more than zeros.
printf 'Клиент 1;' | dd of="$work/sparse.gbk" bs=1 seek=4294967290 conv=notrunc status=none
head -c 4608M /dev/zero | openssl enc -aes-128-ctr -pass pass:zip64 -nosalt -pbkdf2 \
  >"$work/noise.gz" 2>/dev/null

for source in sparse.gbk noise.gz; do
  read -r seconds size _ check < <("$bench" --read-back "$work/$source" "$work/$source.zip")
  unzip -tqq "$work/$source.zip" >/dev/null || { echo "unzip -t failed on $source.zip" >&2; exit 1; }
  printf '%-11s %d bytes -> %d bytes in %.1f s, read back whole in %.1f s, unzip -t ok\n' \
    "$source" "$(stat -c %s "$work/$source")" "$size" "$seconds" "$check"
  rm -f "$work/$source.zip"
done
