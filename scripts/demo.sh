#!/usr/bin/env bash
# The main job: installs what is missing, builds larkbox and shows what it does.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${LARKBOX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target larkbox

larkbox="$build_dir/src/cli/larkbox"
"$larkbox" --version
"$larkbox" --help
