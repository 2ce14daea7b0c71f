#!/usr/bin/env bash
# Builds the concurrent parts (download pool and memory budget, scheduler,
# the export's decoding and file-writing workers and the index step's page
# readers, the search index's rebuild workers,
# the desktop's output capture, task runner and log pump, the OAuth callback
# server) and their tests with ThreadSanitizer in their own build folder, and
# runs those tests. The first race reported fails the run.
# Usage: scripts/tsan.sh
#   (LARKBOX_TSAN_BUILD_DIR; LARKBOX_BUILD_DIR: the main build whose larkbox
#    and larkbox-fake-service the tests start, by default build, or
#    build-asan, the one scripts/test.sh makes, when there is no build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${LARKBOX_TSAN_BUILD_DIR:-build-tsan}
main_build=${LARKBOX_BUILD_DIR:-}
if [ -z "$main_build" ]; then
  main_build=build
  if [ ! -f build/build.ninja ] && [ -f build-asan/build.ninja ]; then main_build=build-asan; fi
fi

# The stand-in service and larkbox itself (which sets up the download tests'
# databases) are separate processes and not under test here: the main
# build's serve.
if [ ! -f "$main_build/build.ninja" ]; then
  echo "tsan: configure the main build in $main_build first (see README) or set LARKBOX_BUILD_DIR." >&2
  exit 1
fi
ninja -C "$main_build" larkbox larkbox-fake-service

# Line tables only (-g1): enough for the race reports, and the optimised
# build compiles in about two thirds of the time it takes with full -g.
cmake -S tsan -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DLARKBOX_FAKE_SERVICE_BINARY="$(realpath "$main_build/tools/fake-service/larkbox-fake-service")" \
  -DLARKBOX_PROGRAM_BINARY="$(realpath "$main_build/src/cli/larkbox")" >/dev/null
ninja -C "$build_dir" -j"$(nproc)" tsan_sync tsan_schedule tsan_export tsan_search tsan_service tsan_desktop

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tsan/suppressions.txt"
"$build_dir/tsan_sync" --gtest_filter='MemoryBudget.*:NoteDownload.*'
"$build_dir/tsan_schedule"
"$build_dir/tsan_export"
"$build_dir/tsan_search" --gtest_filter='IndexedDatabase.*'
"$build_dir/tsan_service" --gtest_filter='OAuthCallbackServer.*'
"$build_dir/tsan_desktop" --gtest_filter='OutputCaptureTest.*:TaskRunnerTest.*:LogPumpTest.*'
echo "tsan: no data races reported"
