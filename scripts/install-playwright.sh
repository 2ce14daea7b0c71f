#!/usr/bin/env bash
# Installs playwright-core (the browser driver only; the browser is Debian's
# /usr/bin/chromium) into the given folder for the page tests.
# Idempotent: does nothing when the pinned version is already there.
# Usage: scripts/install-playwright.sh DIR
set -euo pipefail
dir=${1:?usage: install-playwright.sh DIR}
version=1.66.0
installed="$dir/node_modules/playwright-core/package.json"
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
  exit 0
fi
mkdir -p "$dir"
if ! npm install --prefix "$dir" --no-audit --no-fund --no-save --silent "playwright-core@$version"; then
  echo "install-playwright: npm could not install playwright-core@$version into $dir" >&2
  echo "install-playwright: the page tests need it; check the network or npm's registry setting" >&2
  exit 1
fi
