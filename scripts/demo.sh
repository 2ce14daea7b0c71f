#!/usr/bin/env bash
# The main job, end to end: installs what is missing, builds an optimised
# larkbox, starts the local stand-in for the note service with a generated
# account (a few hundred notes, some with attachments, tasks and reminders), creates a backup
# database bound to the account, syncs it, searches it, changes a note and adds
# one on the stand-in, syncs again (only the change is fetched), finds the
# change and exports the backup.
# Usage: scripts/demo.sh   (LARKBOX_DEMO_NOTES sets the number of notes,
#        LARKBOX_RELEASE_BUILD_DIR the build folder, default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."

# The optimised build, the one to back up a real account with afterwards; it
# installs what building needs first (not the tests' browsers and toolchains).
build_dir=${LARKBOX_RELEASE_BUILD_DIR:-build-release}
LARKBOX_RELEASE_BUILD_DIR=$build_dir bash scripts/release-build.sh larkbox larkbox-fake-service

build_dir=$(cd "$build_dir" && pwd)
larkbox="$build_dir/src/cli/larkbox"
fake="$build_dir/tools/fake-service/larkbox-fake-service"
# The backup outlives the demo, so that it can be looked at afterwards.
demo_dir="$build_dir/demo"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/ready"
"$fake" --workdir "$work/service" --generate-notes "${LARKBOX_DEMO_NOTES:-300}" --seed 1 --resource-percent 20 \
  --dump-account "$work/account.json" >"$work/ready" 2>"$work/service.log" &
service_pid=$!
read -r ready <"$work/ready"
url=$(sed -n 's/.* url=\([^ ]*\).*/\1/p' <<<"$ready")
export LARKBOX_SERVICE_HOST=${url#https://}
export LARKBOX_API_HOST=$LARKBOX_SERVICE_HOST
export LARKBOX_CA_BUNDLE=$(sed -n 's/.* ca_file=\([^ ]*\).*/\1/p' <<<"$ready")
token=$(sed -n 's/.* token=\([^ ]*\).*/\1/p' <<<"$ready")
echo "== stand-in service at $url"

# The stand-in's control calls (see tools/fake-service/README.md).
control() {
  python3 - "$url" "$LARKBOX_CA_BUNDLE" "$@" <<'PY'
import json, ssl, sys, urllib.request
url, ca, method, path = sys.argv[1:5]
body = sys.argv[5].encode() if len(sys.argv) > 5 else None
request = urllib.request.Request(url + path, data=body, method=method)
with urllib.request.urlopen(request, context=ssl.create_default_context(cafile=ca), timeout=30) as answer:
    print(answer.read().decode())
PY
}
count_downloads() {
  control GET /_fake/requests | python3 -c 'import json, sys; print(sum(r["thrift_method"] == "getNote" for r in json.load(sys.stdin)))'
}

# Shows each command as typed, with the token masked.
run() { local shown="$*"; echo; echo "\$ larkbox ${shown//$token/<token>}"; "$larkbox" "$@"; }
cd "$demo_dir"
run --version
run init-db --token "$token"
run sync --include-tasks
echo "== the stand-in served $(count_downloads) note downloads"

# Words to look for, taken from the generated account: an attachment's file
# name, a word of the first note's text, a tag.
account_word() {
  python3 - "$work/account.json" "$1" <<'PY'
import json, re, sys
account, kind = json.load(open(sys.argv[1])), sys.argv[2]
notes = [n for n in account["notes"] if n.get("active", True)]
if kind == "file":
    print(next(r["filename"] for n in notes for r in n["resources"]))
elif kind == "text":
    print(max(re.findall(r"[a-z]{4,}", re.sub("<[^>]*>", " ", notes[0]["content"])), key=len))
else:
    print(account["tags"][0]["name"])
PY
}
run search "$(account_word text)" --limit 3
run search "$(account_word file)" --limit 3
run search "$(account_word tag)" --limit 3

first_note=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["notes"][0]["guid"])' "$work/account.json")
echo
echo "== on the stand-in: one note renamed, one note added"
control POST /_fake/edit "[{\"action\": \"change\", \"kind\": \"note\", \"guid\": \"$first_note\",
  \"set\": {\"title\": \"Renamed on another device\"}}, {\"action\": \"add\", \"kind\": \"note\", \"count\": 1, \"seed\": 42}]" \
  >/dev/null
control DELETE /_fake/requests >/dev/null
run sync --include-tasks
echo "== the second sync fetched $(count_downloads) notes: only the changed ones"
run search '"renamed on another device"'

export_dir="$demo_dir/export"
run export "$export_dir" --export-md --export-html --separate-attachments
run manage list
echo
echo "Demo finished: the database is $demo_dir/larkbox.db; the ENEX files are in $export_dir, Markdown in ${export_dir}_md, HTML in ${export_dir}_html (open index.html there)."
