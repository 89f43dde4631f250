#!/usr/bin/env bash
# Configures (once) and builds the project incrementally into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELK_BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELK_CMAKE_ARGS:-}
elif [ -n "${VELK_CMAKE_ARGS:-}" ]; then
  # Options given to a folder configured before (CI's -Werror) still take effect.
  cmake -S . -B "$build_dir" ${VELK_CMAKE_ARGS}
fi
cmake --build "$build_dir" --parallel "${VELK_JOBS:-2}" "$@"
