#!/usr/bin/env bash
# Installs the Debian packages that building and running Larkbox need (the
# demo, the release build and its packages); with --tests also those of the
# tests, sanitizer and fuzz builds and browser checks.
# Idempotent: refreshes the package lists at most once, installs only what is missing.
# Usage: scripts/install-deps.sh [--tests]   (as root, or through sudo)
set -euo pipefail

build=(
  build-essential g++ cmake ninja-build pkg-config
  thrift-compiler libthrift-dev libboost-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlite3-dev liblzma-dev
  nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev libcpp-httplib-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev media-types
  # The desktop program keeps the user's consumer key in the system's secret
  # store through it (optional: without it, in an owner-only file).
  libsecret-1-dev
  # The build runs Python; the demo talks to its stand-in with it; cpack
  # reads the programs' libraries with file.
  python3 file
)
tests=(
  git sqlite3 libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  tmux xvfb zsh man-db groff-base
  webkit2gtk-driver chromium nodejs
  cmark-gfm python3-yaml
)

case "${1:-}" in
  "") packages=("${build[@]}") ;;
  --tests)
    packages=("${build[@]}" "${tests[@]}")
    # Debian's nodejs comes without npm; builds of nodejs that carry their own
    # npm conflict with Debian's package, so ask for it only when it is missing.
    if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
    ;;
  *)
    echo "usage: scripts/install-deps.sh [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}; run scripts/install-deps.sh $* as root to install them." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
