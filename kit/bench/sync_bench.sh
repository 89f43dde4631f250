#!/usr/bin/env bash
# Three full synchronisation passes, as an update runs them on a database
# (read both schemas, compare, write the script, run it on the target), of a
# generated master and target pair, against one "isql -x" of the master.
# Prints the wall time and peak memory of each pass and of isql, and the
# ratio of the three passes to isql. The first pass's own script also runs
# through "isql -i" on a copy of the target as it was (isql commits each DDL
# statement under the script's AUTODDL, as the kit commits each statement;
# it knows no RECONNECT, so those lines go): the floor no client can go
# under, printed against the first pass, with how many of the first pass's
# RECONNECTs attached again (the others committed, the server's one metadata
# cache serving every attachment).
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

# Runs a command with its output going to the file given first; prints
# "seconds peak-KiB".
measured() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
out = open(sys.argv[1], "wb")
start = time.monotonic()
code = subprocess.call(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT)
wall = time.monotonic() - start
if code != 0:
    sys.exit(f"{sys.argv[2]} failed with {code}")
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
read -r isql isqlKiB < <(measured /dev/null isql-fb -x -user SYSDBA "$work/master.fdb")
read -r again _ < <(measured /dev/null isql-fb -x -user SYSDBA "$work/master.fdb")
isql=$(echo "$isql $again" | awk '{print ($2 < $1) ? $2 : $1}')
# The first pass's script, run by isql on a copy of the target as it is now.
cp "$work/target.fdb" "$work/floor.fdb"
"$dbsync" diff -u SYSDBA --allow-data-loss "$work/master.fdb" "$work/target.fdb" |
  sed -e 's/\r$//' -e '/^RECONNECT;$/d' \
    -e "s|^CONNECT '$work/target.fdb'|CONNECT '$work/floor.fdb'|" >"$work/first.sql"
grep -q "^CONNECT '$work/floor.fdb'" "$work/first.sql" || {
  echo "the first pass's script connects elsewhere" >&2
  exit 1
}
read -r floor floorKiB < <(measured /dev/null isql-fb -q -user SYSDBA -i "$work/first.sql")

total=0
printf "%-12s %10s %10s\n" "run" "wall [s]" "peak [MiB]"
for pass in 1 2 3; do
  # dbsync apply exits 1 when a statement failed: the benchmark stops there. The
  # generated target's extra rows go on purpose.
  read -r wall kib < <(measured "$work/pass$pass.log" "$dbsync" apply -u SYSDBA \
    --allow-data-loss "$work/master.fdb" "$work/target.fdb")
  [ "$pass" = 1 ] && first=$wall && firstKiB=$kib
  printf "%-12s %10.3f %10.1f\n" "pass $pass" "$wall" "$(echo "$kib" | awk '{print $1 / 1024}')"
  total=$(echo "$total $wall" | awk '{print $1 + $2}')
done
printf "%-12s %10.3f %10.1f\n" "isql -x" "$isql" "$(echo "$isqlKiB" | awk '{print $1 / 1024}')"
printf "%-12s %10.3f %10.1f\n" "isql -i" "$floor" "$(echo "$floorKiB" | awk '{print $1 / 1024}')"
printf "first pass: %.3f s = %.2f x isql -i of its script; peak memory %.2f x isql -x\n" \
  "$first" "$(echo "$first $floor" | awk '{print $1 / $2}')" \
  "$(echo "$firstKiB $isqlKiB" | awk '{print $1 / $2}')"
reconnects=$(grep -c '^ReConnect\.\.\.$' "$work/pass1.log" || true)
committed=$(grep -c '^One metadata cache for all attachments' "$work/pass1.log" || true)
printf "first pass: %s RECONNECT, %s of them attached again, %s committed\n" \
  "$reconnects" "$((reconnects - committed))" "$committed"
# What a fourth comparison would still run: its lines without comments, the
# header's settings and blank lines.
left=$("$dbsync" diff -u SYSDBA --allow-data-loss "$work/master.fdb" "$work/target.fdb" |
  perl -0777 -pe 's{/\*.*?\*/}{}gs' | grep -cvE '^(SET |CONNECT |COMMIT|\s*$)' || true)
printf "three passes: %.3f s = %.2f x isql -x (statements left after them: %s)\n" \
  "$total" "$(echo "$total $isql" | awk '{print $1 / $2}')" "$left"
