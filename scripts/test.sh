#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test against
# private Firebird and MariaDB servers started for this run only (own folders,
# free ports, generated passwords) and stopped again afterwards. The machine's
# own servers are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh

VELK_SERVICES_STATE=$(mktemp -d /tmp/velk-services.XXXXXX)
export VELK_SERVICES_STATE
trap 'bash scripts/services.sh stop' EXIT
bash scripts/services.sh start
# shellcheck source=/dev/null
source "$VELK_SERVICES_STATE/env"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VELK_BUILD_DIR:-build}" --output-on-failure --timeout 600 -j2 "$@"
