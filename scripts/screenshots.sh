#!/usr/bin/env bash
# Takes the README's pictures of the main window, the options page, the update page and
# the alert pop-up under a virtual X server (Xvfb): builds the two small picture tools and
# lets them draw into assets/screenshots/. Needs the packages xvfb and xauth.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELK_BUILD_DIR:-build}
command -v xvfb-run >/dev/null || { echo "screenshots: install xvfb (apt-get install xvfb xauth)" >&2; exit 1; }
bash scripts/build.sh --target velk_screenshots velk_update_screenshots
mkdir -p assets/screenshots
xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/bin/velk_screenshots" assets/screenshots
xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/bin/velk_update_screenshots" assets/screenshots
