#!/usr/bin/env bash
# Starts or stops the private servers the tests talk to on loopback: a
# Firebird 3 server (for host:path connections and its services) and a MariaDB
# server (the vendor database). Each run gets its own folders, free ports and
# generated passwords under VELK_SERVICES_STATE; the machine's own servers, their
# folders and their passwords are never touched. FTP and SMTP servers are started
# by the tests themselves.
#
#   VELK_SERVICES_STATE=/tmp/x bash scripts/services.sh start   # writes /tmp/x/env
#   VELK_SERVICES_STATE=/tmp/x bash scripts/services.sh stop    # stops them, removes /tmp/x
#
# The env file exports, for the tests:
#   VELK_TEST_FB_HOST (e.g. localhost/40123), VELK_TEST_FB_USER, VELK_TEST_FB_PASSWORD,
#   FIREBIRD_LOCK (shared by the server and the embedded engine of the tests, so
#   both see each other's attachments as on a real machine),
#   VELK_TEST_MARIADB_HOST, VELK_TEST_MARIADB_PORT, VELK_TEST_MARIADB_SOCKET,
#   VELK_TEST_MARIADB_USER, VELK_TEST_MARIADB_PASSWORD,
#   VELK_TEST_MARIADB_PORT2 (the same server on a second port, as a vendor's "3307"),
#   VELK_TEST_MARIADB_CA (the certificate of the server's TLS, made for this run).
set -euo pipefail

state=${VELK_SERVICES_STATE:?set VELK_SERVICES_STATE to a private folder}
fb_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fb_lib" ] || fb_lib=$(dirname "$(dirname "$(readlink -f "$(command -v isql-fb)")")")/lib/x86_64-linux-gnu/firebird/3.0
fb_server=/usr/sbin/firebird

log() { echo "services: $*" >&2; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs a command as the given system user when we are root and it exists (the
# servers then meet the same file permissions as on a real machine), else as us.
# exec: the process keeps the pid that the caller recorded.
as_user() {
  local user=$1
  shift
  if [ "$(id -u)" -eq 0 ] && id "$user" >/dev/null 2>&1; then
    exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
  else
    exec "$@"
  fi
}

give_to() {
  # Links to the packaged files stay as they are (and so do their targets).
  if [ "$(id -u)" -eq 0 ] && id "$1" >/dev/null 2>&1; then
    find "$2" ! -type l -exec chown "$1:$1" {} +
  fi
}

wait_port() {
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start_firebird() {
  [ -x "$fb_server" ] || { log "Firebird server not installed ($fb_server)"; return 1; }
  local root=$state/firebird port password
  port=$(free_port)
  password=$(openssl rand -hex 16)
  mkdir -p "$root" "$state/fblock"
  chmod 1777 "$state/fblock"
  for item in plugins intl firebird.msg UDF; do
    [ -e "$fb_lib/$item" ] && ln -sfn "$fb_lib/$item" "$root/$item"
  done
  cp /etc/firebird/3.0/plugins.conf /etc/firebird/3.0/fbintl.conf "$root/" 2>/dev/null || true
  cat >"$root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
ServerMode = Super
EOF
  printf 'security.db = %s/security3.fdb\n{\n  RemoteAccess = false\n}\n' "$root" >"$root/databases.conf"
  # A security database of our own, made from the server's own script.
  {
    echo "create database '$root/security3.fdb';"
    cat /usr/share/firebird/3.0/security.sql
    echo "create user SYSDBA password '$password';"
    echo "commit;"
  } | FIREBIRD=$root FIREBIRD_LOCK=$state/fblock isql-fb -q -user SYSDBA >"$state/firebird-init.log" 2>&1
  [ -f "$root/security3.fdb" ] || { log "could not create the security database"; cat "$state/firebird-init.log" >&2; return 1; }
  give_to firebird "$root"
  (cd / && as_user firebird env FIREBIRD="$root" FIREBIRD_LOCK="$state/fblock" FIREBIRD_TMP="$state/fblock" \
    "$fb_server" >"$state/firebird.log" 2>&1 &
    echo $! >"$state/firebird.pid")
  wait_port "$port" || { log "Firebird server did not start"; cat "$state/firebird.log" >&2; return 1; }
  {
    echo "export VELK_TEST_FB_HOST=localhost/$port"
    echo "export VELK_TEST_FB_USER=SYSDBA"
    echo "export VELK_TEST_FB_PASSWORD=$password"
    echo "export FIREBIRD_LOCK=$state/fblock"
  } >>"$state/env"
}

start_mariadb() {
  command -v mariadbd >/dev/null || { log "MariaDB server not installed"; return 1; }
  local dir=$state/mariadb port port2 password
  port=$(free_port)
  port2=$(free_port)
  password=$(openssl rand -hex 16)
  mkdir -p "$dir/data"
  # TLS as a vendor's server offers it; the tests trust this certificate alone.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$dir/server-key.pem" -out "$dir/server-cert.pem" >/dev/null 2>&1 \
    || { log "openssl could not make the MariaDB certificate"; return 1; }
  give_to mysql "$dir"
  (as_user mysql mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
    --skip-test-db >"$state/mariadb-init.log" 2>&1) || { log "mariadb-install-db failed"; cat "$state/mariadb-init.log" >&2; return 1; }
  (cd / && as_user mysql mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --port="$port" --extra-port="$port2" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --ssl-cert="$dir/server-cert.pem" --ssl-key="$dir/server-key.pem" \
    --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=8M >/dev/null 2>&1 &
    echo $! >"$state/mariadb.pid")
  wait_port "$port" && wait_port "$port2" || { log "MariaDB did not start"; cat "$dir/error.log" >&2; return 1; }
  # mariadb-install-db made root for localhost and 127.0.0.1 without a password.
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot \
    -e "ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
        ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$password';
        DELETE FROM mysql.global_priv WHERE User = '' OR Host NOT IN ('localhost', '127.0.0.1');
        FLUSH PRIVILEGES;"
  {
    echo "export VELK_TEST_MARIADB_HOST=127.0.0.1"
    echo "export VELK_TEST_MARIADB_PORT=$port"
    echo "export VELK_TEST_MARIADB_SOCKET=$dir/mysqld.sock"
    echo "export VELK_TEST_MARIADB_USER=root"
    echo "export VELK_TEST_MARIADB_PASSWORD=$password"
    echo "export VELK_TEST_MARIADB_PORT2=$port2"
    echo "export VELK_TEST_MARIADB_CA=$dir/server-cert.pem"
  } >>"$state/env"
}

stop_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

case "${1:-}" in
  start)
    mkdir -p "$state"
    chmod 711 "$state"
    : >"$state/env"
    chmod 600 "$state/env"
    start_firebird
    start_mariadb
    ;;
  stop)
    stop_pid_file "$state/mariadb.pid"
    stop_pid_file "$state/firebird.pid"
    case "$state" in /tmp/velk-services.*) rm -rf "$state" ;; esac
    ;;
  *)
    echo "usage: VELK_SERVICES_STATE=DIR $0 start|stop" >&2
    exit 2
    ;;
esac
