#!/usr/bin/env bash
# Shows that the test command leaves the machine's own servers alone: run it on
# a machine whose Firebird server is running with a SYSDBA password you chose,
#
#   VELK_SYSTEM_FB_PASSWORD=... bash tests/system_servers_check.sh
#
# It notes which system servers run and whether the password logs in, runs the
# whole test command, and checks afterwards that the same servers still run
# and the same password still logs in. Exit status 0 when nothing changed.
set -uo pipefail
cd "$(dirname "$0")/.."

system_fb_port=${VELK_SYSTEM_FB_PORT:-3050}
fb_password=${VELK_SYSTEM_FB_PASSWORD:-}

system_mariadb_socket=${VELK_SYSTEM_MARIADB_SOCKET:-/run/mysqld/mysqld.sock}

# Only the system servers' own port and socket count: the test run's private
# servers carry the same program names.
fb_state() {
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$system_fb_port") 2>/dev/null; then
    echo "not running"
  elif [ -z "$fb_password" ]; then
    echo "running (no password given to check)"
  elif fbsvcmgr "localhost/$system_fb_port:service_mgr" user SYSDBA password "$fb_password" \
    info_server_version >/dev/null 2>&1; then
    echo "running, the password logs in"
  else
    echo "running, the password is refused"
  fi
}
mariadb_state() {
  if [ -S "$system_mariadb_socket" ] &&
    mariadb-admin --no-defaults --socket="$system_mariadb_socket" ping >/dev/null 2>&1; then
    echo "running"
  else
    echo "not running"
  fi
}
state() { echo "Firebird: $(fb_state); MariaDB: $(mariadb_state)"; }

before=$(state)
echo "before: $before"
bash scripts/test.sh
tests_status=$?
after=$(state)
echo "after:  $after"
if [ "$before" != "$after" ]; then
  echo "system_servers_check: the machine's servers changed" >&2
  exit 1
fi
exit $tests_status
