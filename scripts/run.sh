#!/usr/bin/env bash
# Installs what is missing, builds and starts Velk from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
# An unattended server has no display: run on Qt's offscreen platform there.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
exec "${VELK_BUILD_DIR:-build}/bin/Velk"
