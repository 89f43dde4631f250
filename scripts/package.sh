#!/usr/bin/env bash
# Builds the Debian package into build/ (velkora_<version>_amd64.deb) with CPack and checks it
# with lintian, which must report no errors. Run as root on a fresh machine to install the
# tools first (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELK_BUILD_DIR:-build}
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
# Only what the package holds (the four programs, their pages and the changelog), not the tests.
bash scripts/build.sh --target Velk VelkGuardian dbsync vlusign velk_man_pages velk_changelog
rm -f "$build_dir"/velkora_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(ls "$build_dir"/velkora_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends Suggests
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error "$deb"
echo "package: lintian reports no errors"
