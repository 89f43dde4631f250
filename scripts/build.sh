#!/usr/bin/env bash
# Configures (once) and builds the project incrementally into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELK_BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELK_CMAKE_ARGS:-}
fi
cmake --build "$build_dir" --parallel "${VELK_JOBS:-2}" "$@"
