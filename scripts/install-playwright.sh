#!/usr/bin/env bash
# Installs playwright-core (the browser driver only; the browser is Debian's
# /usr/bin/chromium) from the npm registry into DIR/node_modules, for the
# tests that open pages in Chromium. The one place its version is pinned: the
# newest release that runs on Debian 12's Node.js 18.
# Never fails the build: without npm or its registry it leaves DIR/unavailable
# with the reason, and those tests report themselves skipped with it.
# Idempotent: does nothing when the pinned version is already there.
# Usage: scripts/install-playwright.sh DIR
set -euo pipefail
dir=${1:?usage: install-playwright.sh DIR}
version=1.61.1
installed="$dir/node_modules/playwright-core/package.json"
mkdir -p "$dir"
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
  rm -f "$dir/unavailable"
  exit 0
fi
rm -rf "$dir/node_modules/playwright-core"
retry="run bash $(cd "$(dirname "$0")" && pwd)/install-playwright.sh $(realpath "$dir")"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed (scripts/install-deps.sh --tests installs it; then $retry)" >"$dir/unavailable"
elif ! npm install --prefix "$dir" --no-audit --no-fund --no-save --silent "playwright-core@$version"; then
  echo "npm could not install playwright-core@$version from the npm registry ($retry once it is reachable)" >"$dir/unavailable"
else
  rm -f "$dir/unavailable"
  exit 0
fi
echo "install-playwright: $(cat "$dir/unavailable"). The tests in Chromium will be skipped; the build goes on." >&2
