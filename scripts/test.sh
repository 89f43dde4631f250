#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with the
# servers they need started on loopback (and stopped again afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
started=0
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/services.sh start && started=1
fi
trap '[ $started = 1 ] && bash scripts/services.sh stop' EXIT
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VELK_BUILD_DIR:-build}" --output-on-failure --timeout 600 -j2 "$@"
