#!/usr/bin/env bash
# Builds the SQL parser fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#
#   bash scripts/fuzz-parser.sh [seconds]     (default 600)
#
# The seeds are tests/fuzz/corpus; what the fuzzer learns stays in
# build-fuzz/fuzz-corpus, and an input that crashes, hangs or trips a
# sanitizer is written to build-fuzz/fuzz-artifacts/ (the run then fails).
# Replay one with: build-fuzz/bin/velk_parser_fuzz FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=${VELK_FUZZ_BUILD_DIR:-build-fuzz}
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DVELK_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
fi
cmake --build "$build_dir" --target velk_parser_fuzz --parallel "${VELK_JOBS:-2}"
mkdir -p "$build_dir/fuzz-corpus" "$build_dir/fuzz-artifacts"
# One process: the machine is shared. Each input has 10 s and 2 GB at most,
# so a hang or a runaway allocation is a finding too.
exec "$build_dir/bin/velk_parser_fuzz" "$build_dir/fuzz-corpus" tests/fuzz/corpus \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=100000 \
  -artifact_prefix="$build_dir/fuzz-artifacts/" -print_final_stats=1
