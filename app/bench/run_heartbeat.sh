#!/usr/bin/env bash
# How long the window stands still during a backup run: the whole program runs one database
# task (database backup by the engine in its process, ZIP at level 9) and the longest gap
# between two heartbeat ticks (100 ms apart when nothing holds the window up) is printed.
# The goal is below 250 ms. The run's time is compared with gbak -b followed by zip -9 of the
# same database, run by this script.
# usage: [SIZE_MB=500] [DATABASE=file.fdb] app/bench/run_heartbeat.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
size_mb=${SIZE_MB:-500}
cmake --build "$build" --target velk_run_heartbeat_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${DATABASE:-}" ]; then
  database=$DATABASE
else
  # A database with mixed rows whose backup is about SIZE_MB (the recipe of the archive
  # benchmark).
  SIZE_MB=$size_mb bash platform/zip/bench/make_backup_file.sh "$work/bench.fdb"
  database=$work/bench.fdb
fi

timed() { # prints the seconds the command took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
mkdir -p "$work/run"
read -r _ run_ms _ ticks _ _ _ _ gap_ms _ _ archive < <(QT_QPA_PLATFORM=offscreen \
  "$build/bin/velk_run_heartbeat_bench" "$database" "$work/run")
gbak_s=$(timed gbak -b -user SYSDBA "$database" "$work/ref.gbk")
zip_s=$(timed zip -q -9 "$work/ref.zip" "$work/ref.gbk")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

printf 'database      %d bytes, backup %d bytes, %d cores\n' "$(stat -c %s "$database")" \
  "$(stat -c %s "$work/ref.gbk")" "$(nproc)"
printf 'load average  %s before, %s after\n' "$load_before" "$load_after"
printf 'run           %.1f s, %s heartbeat ticks, archive %s\n' \
  "$(awk -v a="$run_ms" 'BEGIN { print a / 1000 }')" "$ticks" "$archive"
printf 'gbak + zip -9 %.1f s + %.1f s\n' "$gbak_s" "$zip_s"
printf 'longest heartbeat gap during the run: %d ms (goal below 250 ms)\n' "$gap_ms"
printf 'time ratio    %.3f (run / gbak -b + zip -9)\n' \
  "$(awk -v r="$run_ms" -v g="$gbak_s" -v z="$zip_s" 'BEGIN { print r / 1000 / (g + z) }')"
