#!/usr/bin/env bash
# The main job: installs what is missing, builds larkbox, starts the local
# stand-in for the note service and runs larkbox against it: create a backup
# database bound to the account, test the connection, list the database.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${LARKBOX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build_dir" --target larkbox larkbox-fake-service

larkbox="$PWD/$build_dir/src/cli/larkbox"
fake="$PWD/$build_dir/tools/fake-service/larkbox-fake-service"
work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/ready"
"$fake" --workdir "$work/service" --generate-notes 20 >"$work/ready" 2>"$work/service.log" &
service_pid=$!
read -r ready <"$work/ready"
url=$(sed -n 's/.* url=\([^ ]*\).*/\1/p' <<<"$ready")
export LARKBOX_SERVICE_HOST=${url#https://}
export LARKBOX_API_HOST=$LARKBOX_SERVICE_HOST
export LARKBOX_CA_BUNDLE=$(sed -n 's/.* ca_file=\([^ ]*\).*/\1/p' <<<"$ready")
token=$(sed -n 's/.* token=\([^ ]*\).*/\1/p' <<<"$ready")
echo "== stand-in service at $url"

# Shows each command as typed, with the token masked.
run() { local shown="$*"; echo; echo "\$ larkbox ${shown//$token/<token>}"; "$larkbox" "$@"; }
cd "$work"
run --version
run init-db --token "$token"
run -v manage ping
run manage list --all
echo
echo "Demo finished: the backup database was created and bound to the account."
