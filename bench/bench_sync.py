#!/usr/bin/env python3
"""Sync benchmark: `larkbox sync` of a generated account against the local
stand-in service, measured beside `xz -6 -T2` compressing the same note bytes
in the same run.

Prints the sync wall time, the xz time and their ratio, and the peak resident
memory of larkbox beside its budget (download cache + 4 x the largest note +
64 MB). A second run puts a round trip of --latency-ms on every request and
compares the sync with the larger of the compression floor and
notes x one round trip / workers.

Usage (from a Release build):
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
  ninja -C build-release larkbox larkbox-fake-service
  python3 bench/bench_sync.py --build-dir build-release
"""

import argparse
import lzma
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from stand_in import StandIn, find_programs, run_measured

MB = 1024 * 1024


def run_sync(larkbox, database, env, workers, cache_mb):
    """Runs one sync; returns (seconds, peak resident bytes, CPU seconds of larkbox)."""
    return run_measured([larkbox, "-q", "sync", "-d", database, "--max-download-workers", str(workers),
                         "--download-cache-memory-limit", str(cache_mb)], env, database + ".log")


def dictionary_for(size):
    """The dictionary larkbox gives a note of `size` bytes: the smallest power
    of two holding it, at least 64 KiB, at most preset 6's 8 MiB."""
    dictionary = 64 * 1024
    while dictionary < size and dictionary < 8 * MB:
        dictionary *= 2
    return dictionary


def compress_as_larkbox(raw):
    """Compresses one note's bytes as larkbox stores them; returns the size."""
    filters = [{"id": lzma.FILTER_LZMA2, "preset": 6, "dict_size": dictionary_for(len(raw))}]
    return len(lzma.compress(raw, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, filters=filters))


def compression_floor(database):
    """CPU seconds of compressing each stored note's bytes on its own, as
    larkbox does, with nothing else: the part of a sync no code of ours can
    make cheaper while blobs stay LZMA2 at preset 6."""
    started = time.process_time()
    with sqlite3.connect(database) as db:
        for (blob,) in db.execute("SELECT raw_note FROM notes WHERE raw_note IS NOT NULL"):
            compress_as_larkbox(lzma.decompress(blob))
    decode = time.process_time() - started
    # The decompression above is not part of the floor: time it alone and take it off.
    started = time.process_time()
    with sqlite3.connect(database) as db:
        for (blob,) in db.execute("SELECT raw_note FROM notes WHERE raw_note IS NOT NULL"):
            lzma.decompress(blob)
    return decode - (time.process_time() - started)


def parallel_compression_floor(database):
    """Wall seconds of compressing each stored note's bytes on its own, as
    larkbox does, on as many threads as this process has processors. Two
    encoders side by side run slower than one alone on a machine whose
    processors share caches, so this, not the CPU floor halved, is the
    least wall time a sync that compresses every note can take here."""
    with sqlite3.connect(database) as db:
        notes = [lzma.decompress(blob) for (blob,) in
                 db.execute("SELECT raw_note FROM notes WHERE raw_note IS NOT NULL")]

    started = time.monotonic()
    # liblzma lets go of Python's lock while it works, so threads do run side by side.
    with ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        list(pool.map(compress_as_larkbox, notes))
    return time.monotonic() - started


def note_bytes(database, out_path):
    """Writes every stored note's uncompressed blob bytes to one file."""
    largest = total = count = 0
    with sqlite3.connect(database) as db, open(out_path, "wb") as out:
        for (blob,) in db.execute("SELECT raw_note FROM notes WHERE raw_note IS NOT NULL"):
            raw = lzma.decompress(blob)
            out.write(raw)
            largest, total, count = max(largest, len(raw)), total + len(raw), count + 1
    return count, total, largest


def time_xz(path):
    """Returns (seconds, CPU seconds) of xz -6 -T2 over the file."""
    started = time.monotonic()
    process = subprocess.Popen(["xz", "-6", "-T2", "-c", path], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("xz failed")
    return time.monotonic() - started, usage.ru_utime + usage.ru_stime


def measure(args, workdir, latency_ms):
    service = StandIn(args.fake_service, workdir,
                      ["--generate-notes", str(args.notes), "--seed", str(args.seed),
                       "--resource-percent", str(args.resource_percent), "--latency-ms", str(latency_ms)])
    try:
        database = os.path.join(workdir, f"latency-{latency_ms}.db")
        subprocess.run([args.larkbox, "-q", "init-db", "-d", database, "--token", service.token],
                       env=service.env(), check=True, stdout=subprocess.DEVNULL)
        sync_s, peak_rss, sync_cpu = run_sync(args.larkbox, database, service.env(), args.workers, args.cache_mb)
        downloads = service.get_note_calls()
    finally:
        service.stop()
    count, total, largest = note_bytes(database, os.path.join(workdir, "notes.bin"))
    xz_s, xz_cpu = time_xz(os.path.join(workdir, "notes.bin"))
    floor_cpu = compression_floor(database) if args.floor and not latency_ms else None
    floor_wall = parallel_compression_floor(database) if args.floor and not latency_ms else None
    return {"floor_cpu": floor_cpu, "floor_wall": floor_wall, "sync_s": sync_s, "xz_s": xz_s, "sync_cpu": sync_cpu, "xz_cpu": xz_cpu, "rss": peak_rss, "notes": count, "bytes": total,
            "largest": largest, "downloads": downloads}


def report(title, m, args, latency_ms):
    budget = args.cache_mb * MB + 4 * m["largest"] + 64 * MB
    print(f"== {title}")
    print(f"notes: {m['notes']} ({m['bytes'] / MB:.0f} MB of note bytes, largest {m['largest'] / MB:.1f} MB), "
          f"{m['downloads']} getNote calls, {args.workers} workers")
    print(f"sync: {m['sync_s']:.1f} s   xz -6 -T2 on the same bytes: {m['xz_s']:.1f} s   "
          f"ratio sync/xz: {m['sync_s'] / m['xz_s']:.2f} (goal <= 0.60)")
    # The CPU ratio is what the work costs, whatever the cores did meanwhile;
    # the sync's CPU over its wall time says how well it kept both busy.
    print(f"CPU: sync {m['sync_cpu']:.1f} s ({m['sync_cpu'] / m['sync_s']:.2f} cores busy), "
          f"xz {m['xz_cpu']:.1f} s ({m['xz_cpu'] / m['xz_s']:.2f} cores busy), "
          f"ratio sync/xz: {m['sync_cpu'] / m['xz_cpu']:.2f}")
    if m["floor_cpu"] is not None:
        print(f"floor: compressing each note alone at preset 6, its dictionary sized as larkbox does: "
              f"{m['floor_cpu']:.1f} s CPU, ratio floor/xz: {m['floor_cpu'] / m['xz_cpu']:.2f}")
        print(f"floor: the same, one note per processor at a time: {m['floor_wall']:.1f} s wall, "
              f"ratio floor/xz: {m['floor_wall'] / m['xz_s']:.2f}, sync/floor: {m['sync_s'] / m['floor_wall']:.2f}")
    if latency_ms:
        network_s = m["notes"] * latency_ms / 1000 / args.workers
        floor = max(m["xz_s"], network_s)
        print(f"round trip {latency_ms} ms: notes x round trip / workers = {network_s:.1f} s, "
              f"floor {floor:.1f} s, ratio sync/floor: {m['sync_s'] / floor:.2f} (goal <= 1.3)")
    print(f"peak resident memory of larkbox: {m['rss'] / MB:.0f} MB, budget "
          f"{args.cache_mb} MB + 4 x {m['largest'] / MB:.1f} MB + 64 MB = {budget / MB:.0f} MB "
          f"({'within' if m['rss'] <= budget else 'OVER'})")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-release")
    parser.add_argument("--notes", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--resource-percent", type=int, default=20, help="share of notes with attachments")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--cache-mb", type=int, default=256)
    parser.add_argument("--floor", action="store_true",
                        help="also time the notes' own compression alone: the floor of the CPU ratio; "
                             "and on every processor at once: the floor of the wall ratio")
    parser.add_argument("--latency-ms", type=int, default=50, help="round trip of the second run (0: skip it)")
    args = parser.parse_args()
    find_programs(args)

    with tempfile.TemporaryDirectory(prefix="larkbox-bench-") as workdir:
        report("loopback", measure(args, workdir, 0), args, 0)
        if args.latency_ms:
            report(f"--latency-ms {args.latency_ms}", measure(args, workdir, args.latency_ms), args, args.latency_ms)


if __name__ == "__main__":
    main()
