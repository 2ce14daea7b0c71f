#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent: refreshes the package lists at most once, installs only what is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  thrift-compiler libthrift-dev libboost-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlite3-dev sqlite3 liblzma-dev
  nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  clang-14 libclang-rt-14-dev
  python3 tmux xvfb
  file zsh man-db groff-base
  media-types webkit2gtk-driver chromium nodejs
  cmark-gfm python3-yaml
)
# Debian's nodejs comes without npm; builds of nodejs that carry their own
# npm conflict with Debian's package, so ask for it only when it is missing.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The desktop page tests drive Chromium through playwright-core from npm.
install_page_test_modules() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/desktop/page"
  if [ ! -d "$dir/node_modules/playwright-core" ]; then
    echo "install-deps: installing the page tests' npm modules"
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error ||
      echo "install-deps: could not install playwright-core; the page tests will be skipped"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  install_page_test_modules
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_page_test_modules
