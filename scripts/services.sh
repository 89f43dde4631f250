#!/usr/bin/env bash
# Starts or stops the servers the tests talk to on loopback: the Firebird
# server (for host:path connections and its services) and MariaDB (the vendor
# message feed). FTP and SMTP servers are started by the tests themselves.
set -uo pipefail
cd "$(dirname "$0")/.."
state=${VELK_SERVICES_STATE:-/tmp/velk-services}
mkdir -p "$state"

fb_password=${VELK_FB_PASSWORD:-masterkey}

start_firebird() {
  if ! command -v fbguard >/dev/null && [ ! -x /usr/sbin/fbguard ]; then
    echo "services: Firebird server not installed" >&2; return 1
  fi
  # The SYSDBA account lives in the server's security database; create or
  # reset it through the embedded engine so the password is known.
  local sec=/var/lib/firebird/3.0/system/security3.fdb
  if [ -f "$sec" ]; then
    printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$fb_password" \
      | isql-fb -q -user SYSDBA "$sec" >/dev/null 2>&1 || true
  fi
  if ! pgrep -x firebird >/dev/null; then
    /etc/init.d/firebird3.0 start >/dev/null 2>&1 || (/usr/sbin/fbguard -daemon -forever >/dev/null 2>&1 &)
  fi
  for _ in $(seq 1 50); do
    (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && return 0
    sleep 0.2
  done
  echo "services: Firebird server did not start" >&2; return 1
}

start_mariadb() {
  if ! pgrep -x mariadbd >/dev/null && ! pgrep -x mysqld >/dev/null; then
    /etc/init.d/mariadb start >/dev/null 2>&1 || true
  fi
  for _ in $(seq 1 50); do
    mariadb -uroot -e 'select 1' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "services: MariaDB did not start" >&2; return 1
}

case "${1:-}" in
  start) start_firebird; start_mariadb ;;
  stop)
    /etc/init.d/mariadb stop >/dev/null 2>&1 || true
    /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
