#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted as .clang-format says (the CI guard);
# `cmake --build build --target format` formats them all.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "check-format: every C++ source is formatted"
