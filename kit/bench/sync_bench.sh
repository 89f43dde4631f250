#!/usr/bin/env bash
# Three full synchronisation passes, as an update runs them on a database
# (read both schemas, compare, write the script, run it on the target), of a
# generated master and target pair, against one "isql -x" of the master.
# Prints the wall time and peak memory of each pass and of isql, and the
# ratio of the three passes to isql.
#
# usage: kit/bench/sync_bench.sh BUILD_DIR [tables]   (default: 2000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dbsync=$(cd "$1" && pwd)/bin/dbsync
tables=${2:-2000}
work=$(mktemp -d /tmp/velk-syncbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

create() { # file script
  printf "create database '%s' user 'SYSDBA' default character set UTF8;\n" "$1" >"$work/c.sql"
  isql-fb -q -b -user SYSDBA -i "$work/c.sql"
  gfix -write async -user SYSDBA "$1"
  isql-fb -q -b -user SYSDBA -i "$2" "$1"
}

# Runs a command with its output thrown away; prints "seconds peak-KiB".
measured() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
if code != 0:
    sys.exit(f"{sys.argv[1]} failed with {code}")
print(f"{wall:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}

echo "building a pair of $tables tables..." >&2
python3 "$here/gen_schema.py" "$tables" >"$work/master.sql"
python3 "$here/gen_schema.py" "$tables" --target >"$work/target.sql"
create "$work/master.fdb" "$work/master.sql"
create "$work/target.fdb" "$work/target.sql"

# The engine and the files in the page cache for both tools alike.
isql-fb -x -user SYSDBA "$work/master.fdb" >/dev/null

# isql's time varies from run to run: the better of two.
read -r isql isqlKiB < <(measured isql-fb -x -user SYSDBA "$work/master.fdb")
read -r again _ < <(measured isql-fb -x -user SYSDBA "$work/master.fdb")
isql=$(echo "$isql $again" | awk '{print ($2 < $1) ? $2 : $1}')
total=0
printf "%-12s %10s %10s\n" "run" "wall [s]" "peak [MiB]"
for pass in 1 2 3; do
  # dbsync apply exits 1 when a statement failed: the benchmark stops there. The
  # generated target's extra rows go on purpose.
  read -r wall kib < <(measured "$dbsync" apply -u SYSDBA --allow-data-loss "$work/master.fdb" \
    "$work/target.fdb")
  printf "%-12s %10.3f %10.1f\n" "pass $pass" "$wall" "$(echo "$kib" | awk '{print $1 / 1024}')"
  total=$(echo "$total $wall" | awk '{print $1 + $2}')
done
printf "%-12s %10.3f %10.1f\n" "isql -x" "$isql" "$(echo "$isqlKiB" | awk '{print $1 / 1024}')"
# What a fourth comparison would still run: its lines without comments, the
# header's settings and blank lines.
left=$("$dbsync" diff -u SYSDBA --allow-data-loss "$work/master.fdb" "$work/target.fdb" |
  perl -0777 -pe 's{/\*.*?\*/}{}gs' | grep -cvE '^(SET |CONNECT |COMMIT|\s*$)' || true)
printf "three passes: %.3f s = %.2f x isql -x (statements left after them: %s)\n" \
  "$total" "$(echo "$total $isql" | awk '{print $1 / $2}')" "$left"
