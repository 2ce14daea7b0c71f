#!/usr/bin/env bash
# Builds the concurrent parts (download pool and memory budget, scheduler,
# the desktop's output capture, task runner and log pump, the OAuth callback
# server) and their tests with ThreadSanitizer in their own build folder, and
# runs those tests. The first race reported fails the run.
# Usage: scripts/tsan.sh
#   (LARKBOX_TSAN_BUILD_DIR; LARKBOX_FAKE_SERVICE_BINARY, else the main
#    build's, built in LARKBOX_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${LARKBOX_TSAN_BUILD_DIR:-build-tsan}
main_build=${LARKBOX_BUILD_DIR:-build}

# The stand-in service is a separate process and not under test here: the
# main build's binary serves.
fake_service=${LARKBOX_FAKE_SERVICE_BINARY:-}
if [ -z "$fake_service" ]; then
  if [ ! -f "$main_build/build.ninja" ]; then
    echo "tsan: configure the main build in $main_build first (see README), or set LARKBOX_FAKE_SERVICE_BINARY." >&2
    exit 1
  fi
  ninja -C "$main_build" larkbox-fake-service
  fake_service="$PWD/$main_build/tools/fake-service/larkbox-fake-service"
fi

cmake -S tsan -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLARKBOX_FAKE_SERVICE_BINARY="$(realpath "$fake_service")" >/dev/null
ninja -C "$build_dir" -j2 tsan_sync tsan_service tsan_desktop

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tsan/suppressions.txt"
"$build_dir/tsan_sync" --gtest_filter='MemoryBudget.*:NoteDownload.*:SchedulerManagerTest.*'
"$build_dir/tsan_service" --gtest_filter='OAuthCallbackServer.*'
"$build_dir/tsan_desktop" --gtest_filter='OutputCaptureTest.*:TaskRunnerTest.*:LogPumpTest.*'
echo "tsan: no data races reported"
