#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test; then the unit tests again under the address and undefined-
# behaviour sanitizers, and a bounded fuzz run of the blob decoders.
# Usage: scripts/test.sh   (LARKBOX_QUICK=1 skips the sanitizer and fuzz passes)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${LARKBOX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKBOX_WERROR=ON
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j2

if [ "${LARKBOX_QUICK:-0}" = 1 ]; then exit 0; fi

# The unit tests that exercise our own parsing and memory handling, sanitized.
asan_dir=${LARKBOX_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKBOX_WERROR=ON -DLARKBOX_SANITIZE=ON
cmake --build "$asan_dir" --target test_common test_storage test_service test_cli
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan_dir" --output-on-failure -j2 -E NOT_BUILT

bash scripts/fuzz.sh
