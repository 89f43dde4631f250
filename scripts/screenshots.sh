#!/usr/bin/env bash
# Takes the README's pictures of the main window, the options page, the update page and
# the alert pop-up under a virtual X server (Xvfb): builds the two small picture tools and
# lets them draw into assets/screenshots/ at the ordinary size and into
# assets/screenshots/2x/ on a screen of twice the density (QT_SCALE_FACTOR=2). Needs the
# packages xvfb and xauth.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELK_BUILD_DIR:-build}
command -v xvfb-run >/dev/null || { echo "screenshots: install xvfb (apt-get install xvfb xauth)" >&2; exit 1; }
bash scripts/build.sh --target velk_screenshots velk_update_screenshots
for scale in 1 2; do
  out=assets/screenshots
  [ "$scale" = 1 ] || out=assets/screenshots/${scale}x
  mkdir -p "$out"
  for tool in velk_screenshots velk_update_screenshots; do
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 2560x1600x24" "$build_dir/bin/$tool" "$out"
  done
done
