#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once in a
# normal optimised build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, where set, say how many build jobs and
# tests run at once; otherwise one per core.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$ORV_ROOT"
orv_install_dependencies
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

echo "== Release build and tests"
orv_build build RelWithDebInfo -DORV_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
orv_build build-asan Debug -DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF -DORV_WERROR=ON
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
