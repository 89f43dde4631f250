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

running() { pgrep -x "$1" >/dev/null && echo yes || echo no; }
fb_login() {
  [ -n "$fb_password" ] || { echo "no password given"; return; }
  if fbsvcmgr "localhost/$system_fb_port:service_mgr" user SYSDBA password "$fb_password" \
    info_server_version >/dev/null 2>&1; then
    echo "login ok"
  else
    echo "login refused"
  fi
}
state() {
  echo "firebird: $(running firebird), mariadbd: $(running mariadbd), SYSDBA: $(fb_login)"
}

before=$(state)
echo "before: $before"
[ "$(running firebird)" = yes ] || echo "note: no system Firebird server runs; only its absence is checked"
bash scripts/test.sh
tests_status=$?
after=$(state)
echo "after:  $after"
if [ "$before" != "$after" ]; then
  echo "system_servers_check: the machine's servers changed" >&2
  exit 1
fi
exit $tests_status
