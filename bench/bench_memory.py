#!/usr/bin/env python3
"""Memory benchmark: the peak resident memory of `larkbox export` over large
notes, against its bound of 64 MB + 3 x the largest note; with --sync also
that of `larkbox sync` with 4 workers and a 1 MB download cache over notes of
12 MB, against the cache + 4 x the largest note + 64 MB; with --oversize also
that of a sync of 250 MB notes with 2 workers and a 64 MB cache, where only
one note larger than the cache may be in memory at a time.

The notes come from the local stand-in service (an account fixture of
random-byte attachments, which xz cannot shrink), synced into a database that
the export then reads. A note's size is its decoded blob.

Usage (from a Release build):
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
  ninja -C build-release larkbox larkbox-fake-service
  python3 bench/bench_memory.py --build-dir build-release [--sync] [--oversize | --oversize-only]
"""

import argparse
import ctypes
import ctypes.util
import json
import lzma
import os
import sqlite3
import subprocess
import sys
import tempfile

from stand_in import StandIn, find_programs, run_measured

MB = 1024 * 1024


def account(notes, note_bytes):
    """One notebook of `notes` notes, each with one attachment of `note_bytes`."""
    return {
        "user": {"id": 31, "username": "bench-user", "name": "Bench User", "shard": "s1"},
        "notebooks": [{"guid": "nb-big", "name": "Big", "usn": 1, "default": True}],
        "tags": [],
        "notes": [{
            "guid": f"note-{i:04d}", "title": f"Scan {i}", "notebookGuid": "nb-big", "usn": 2 + i,
            "created": 1600000000000 + i, "updated": 1600000000000 + i,
            "content": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>scan</div></en-note>",
            "resources": [{"guid": f"res-{i:04d}", "mime": "image/jpeg", "filename": f"scan-{i}.jpg",
                           "body_size": note_bytes, "body_seed": 1000 + i, "body_kind": "random"}],
        } for i in range(notes)],
        "expunged": {}, "linked_notebooks": [], "passwords": [],
    }


def peak_rss(argv, env, log_path):
    """Runs a command to its end; returns the peak resident bytes of the process."""
    return run_measured(argv, env, log_path)[1]


def largest_note(database):
    with sqlite3.connect(database) as db:
        return max(len(lzma.decompress(blob)) for (blob,) in
                   db.execute("SELECT raw_note FROM notes WHERE raw_note IS NOT NULL"))


def synced_database(args, workdir, name, notes, note_mb, workers, cache_mb):
    """Syncs a fresh account of large notes; returns (database, peak resident bytes of the sync)."""
    account_file = os.path.join(workdir, name + ".json")
    with open(account_file, "w") as out:
        json.dump(account(notes, int(note_mb * MB)), out)
    service = StandIn(args.fake_service, workdir, ["--account", account_file])
    try:
        database = os.path.join(workdir, name + ".db")
        subprocess.run([args.larkbox, "-q", "init-db", "-d", database, "--token", service.token],
                       env=service.env(), check=True, stdout=subprocess.DEVNULL)
        rss = peak_rss([args.larkbox, "-q", "sync", "-d", database, "--max-download-workers", str(workers),
                        "--download-cache-memory-limit", str(cache_mb)], service.env(), database + ".sync.log")
    finally:
        service.stop()
    return database, rss


def report(title, rss, bound_text, bound):
    print(f"{title}: peak resident memory {rss / MB:.0f} MB, bound {bound_text} = {bound / MB:.0f} MB "
          f"({'within' if rss <= bound else 'OVER'})")
    sys.stdout.flush()


def measure_export(args, workdir):
    database, _ = synced_database(args, workdir, "export", args.export_notes, args.export_note_mb, 4, 256)
    largest = largest_note(database)
    bound = 64 * MB + 3 * largest
    text = f"64 MB + 3 x {largest / MB:.1f} MB"
    for label, extra in (("export (ENEX)", []), ("export (ENEX + Markdown + HTML)", ["--export-md", "--export-html"])):
        out = os.path.join(workdir, "out-" + str(len(extra)))
        rss = peak_rss([args.larkbox, "-q", "export", out, "-d", database] + extra, os.environ,
                       out + ".log")
        report(f"{label}, {args.export_notes} notes of {args.export_note_mb} MiB in one notebook", rss, text, bound)


def preset_6_encoder_memory():
    """liblzma's own figure for one encoder at preset 6 with its full 8 MiB dictionary."""
    liblzma = ctypes.CDLL(ctypes.util.find_library("lzma"))
    liblzma.lzma_easy_encoder_memusage.restype = ctypes.c_uint64
    liblzma.lzma_easy_encoder_memusage.argtypes = [ctypes.c_uint32]
    return liblzma.lzma_easy_encoder_memusage(6)


def measure_sync(args, workdir):
    workers, cache_mb = 4, 1
    database, rss = synced_database(args, workdir, "sync", args.sync_notes, args.sync_note_mb, workers, cache_mb)
    largest = largest_note(database)
    bound = cache_mb * MB + 4 * largest + 64 * MB
    title = f"sync, {workers} workers, {cache_mb} MB cache, {args.sync_notes} notes of {args.sync_note_mb} MiB"
    report(title, rss, f"{cache_mb} MB + 4 x {largest / MB:.1f} MB + 64 MB", bound)
    # A note of 4 MiB or more is compressed with the preset's whole dictionary,
    # and that encoder alone takes more than the bound leaves beside the notes;
    # the download budget lets one such encoder run at a time.
    encoder = preset_6_encoder_memory()
    report(title + ", with one preset-6 encoder", rss, f"the bound + {encoder / MB:.0f} MB", bound + encoder)


def measure_oversize(args, workdir):
    """Notes larger than the whole download budget, one per worker at once: only one may be in memory."""
    workers, cache_mb = 2, 64
    peaks = []
    for run in range(args.runs):
        database, rss = synced_database(args, workdir, f"oversize-{run}", args.oversize_notes, args.oversize_note_mb,
                                        workers, cache_mb)
        peaks.append(rss)
        os.remove(database)
    peaks.sort()
    note = int(args.oversize_note_mb * MB)
    encoder = preset_6_encoder_memory()
    # The reply and the note parsed from it exist together for a moment, as
    # do the note and its compressed blob while it is encoded.
    bound = 2 * note + encoder + 64 * MB
    title = (f"sync, {workers} workers, {cache_mb} MB cache, {args.oversize_notes} notes of "
             f"{args.oversize_note_mb:.0f} MiB each, median of {len(peaks)} runs "
             f"(range {peaks[0] / MB:.0f}-{peaks[-1] / MB:.0f} MB)")
    report(title, peaks[len(peaks) // 2], f"2 x {note / MB:.0f} MB + one encoder of {encoder / MB:.0f} MB + 64 MB",
           bound)
    print(f"  ratio peak / goal of 700 MB: {peaks[len(peaks) // 2] / (700 * MB):.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-release")
    parser.add_argument("--export-notes", type=int, default=10)
    parser.add_argument("--export-note-mb", type=float, default=8)
    parser.add_argument("--sync", action="store_true", help="also measure the sync")
    parser.add_argument("--sync-notes", type=int, default=12)
    parser.add_argument("--sync-note-mb", type=float, default=12)
    parser.add_argument("--oversize", action="store_true",
                        help="also measure a sync of notes larger than the download budget")
    parser.add_argument("--oversize-notes", type=int, default=2)
    parser.add_argument("--oversize-note-mb", type=float, default=250)
    parser.add_argument("--oversize-only", action="store_true", help="measure only the oversize sync")
    parser.add_argument("--runs", type=int, default=3, help="runs of the oversize sync (median and range)")
    args = parser.parse_args()
    find_programs(args)

    with tempfile.TemporaryDirectory(prefix="larkbox-bench-memory-") as workdir:
        if not args.oversize_only:
            measure_export(args, workdir)
        if args.sync:
            measure_sync(args, workdir)
        if args.oversize or args.oversize_only:
            measure_oversize(args, workdir)


if __name__ == "__main__":
    main()
