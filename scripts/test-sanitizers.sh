#!/usr/bin/env bash
# Runs the whole test suite built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer into ./build-sanitize (or VELK_BUILD_DIR). Any finding fails the
# test that caused it. Arguments go to ctest (e.g. -L backup). Not part of every CI run: on two
# cores the build and the run take far longer than the normal suite.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELK_BUILD_DIR=${VELK_BUILD_DIR:-build-sanitize}
export VELK_CMAKE_ARGS="${VELK_CMAKE_ARGS:-} -DVELK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
supp="$PWD/tests/support/lsan.supp"
# The Firebird client and engine keep start-up allocations for the life of the process; only
# those are suppressed. Firebird installs its own signal handlers, so ASan must not take them.
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allow_user_segv_handler=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
start=$(date +%s)
status=0
bash scripts/test.sh "$@" || status=$?
echo "test-sanitizers: finished in $(( $(date +%s) - start )) s with status $status"
exit $status
