#!/usr/bin/env bash
# Installs what building needs (scripts/install-deps.sh), then configures and
# builds the optimised programs (the ones the packages ship and the demo runs)
# in their own folder, away from the test builds.
# Usage: scripts/release-build.sh [TARGET...]   (all shipped targets when none;
#        LARKBOX_RELEASE_BUILD_DIR sets the folder, default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build_dir=${LARKBOX_RELEASE_BUILD_DIR:-build-release}
# /usr is the package's prefix; the programs look for the shipped CA list
# there, so the build must know it.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARKBOX_WERROR=ON \
  -DLARKBOX_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
if [ $# -eq 0 ]; then
  cmake --build "$build_dir"
else
  cmake --build "$build_dir" --target "$@"
fi
