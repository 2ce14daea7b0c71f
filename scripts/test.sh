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
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT
ctest --test-dir "$build_dir" --output-on-failure -j2 | tee "$summary_dir/main.txt"

# "N passed, N failed" over every CTest run, printed last.
print_summary() {
  cat "$summary_dir"/*.txt | sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' |
    awk '{failed += $1; total += $2} END {printf "tests: %d passed, %d failed\n", total - failed, failed}'
}

if [ "${LARKBOX_QUICK:-0}" = 1 ]; then print_summary; exit 0; fi

# The unit tests that exercise our own parsing and memory handling, sanitized.
asan_dir=${LARKBOX_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKBOX_WERROR=ON -DLARKBOX_SANITIZE=ON
cmake --build "$asan_dir" --target test_common test_storage test_service test_cli test_export
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan_dir" --output-on-failure -j2 -E NOT_BUILT | tee "$summary_dir/sanitized.txt"

bash scripts/fuzz.sh
print_summary
