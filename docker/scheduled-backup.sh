#!/bin/sh
# The container's job: create the backup database on the first start (from
# the token in LARKBOX_TOKEN), then sync and export it every
# LARKBOX_INTERVAL seconds. With arguments, runs larkbox with them once
# instead (for example: docker run ... larkbox manage list -d /data/larkbox.db).
set -eu

db=${LARKBOX_DATABASE:-/data/larkbox.db}
export_dir=${LARKBOX_EXPORT_DIR:-/export/enex}
interval=${LARKBOX_INTERVAL:-21600}

if [ $# -gt 0 ]; then
  exec "$@"
fi

if [ ! -e "$db" ]; then
  if [ -z "${LARKBOX_TOKEN:-}" ]; then
    echo "scheduled-backup: $db does not exist and LARKBOX_TOKEN is empty: pass a token with -e LARKBOX_TOKEN=... for the first start, or mount a volume that holds the database." >&2
    exit 1
  fi
  larkbox init-db -d "$db" --backend "${LARKBOX_BACKEND:-evernote}"
fi

while :; do
  # A failed run (network, rate limit) is reported and tried again at the
  # next interval; what the sync stored stays.
  # shellcheck disable=SC2086 # the extra options are meant to be split into words
  if larkbox sync -d "$db" ${LARKBOX_SYNC_OPTIONS:-} &&
    larkbox export -d "$db" --overwrite --only-modified ${LARKBOX_EXPORT_OPTIONS:-} "$export_dir"; then
    echo "scheduled-backup: sync and export done; next run in ${interval}s"
  else
    echo "scheduled-backup: the run failed (see above); next try in ${interval}s" >&2
  fi
  sleep "$interval"
done
