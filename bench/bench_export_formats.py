#!/usr/bin/env python3
"""Export growth benchmark: `larkbox export` with Markdown and HTML against
ENEX alone, over generated accounts of growing size, measured side by side
in one run.

For each size the two exports run in turn, a fresh export folder each time,
and each run's time and peak resident memory (getrusage of the child) are
taken. Printed per size: the median and range of each, and the ratio of the
three-format export to ENEX alone, run by run. The Markdown and HTML work
per note should not depend on how many notes came before it, so the ratio
should be the same at every size; a per-note cost that grows with the
account shows as a ratio that grows with the size. Memory should stay near
the ENEX run's plus what the index data of the HTML export needs.

The accounts come from the local stand-in service (--generate-notes),
synced once into a database that later runs reuse (--databases DIR keeps
them; a 100,000-note sync takes minutes).

Usage (from a Release build):
  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
  ninja -C build-rel larkbox larkbox-fake-service
  python3 bench/bench_export_formats.py --build-dir build-rel --sizes 10000,100000 --databases /tmp/larkbox-bench
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from stand_in import StandIn, find_programs, run_measured

MB = 1024 * 1024


def database_for(args, size):
    """The synced database of a generated account of `size` notes, made once."""
    name = f"export-{size}-seed{args.seed}-res{args.resource_percent}.db"
    database = os.path.join(args.databases, name)
    if os.path.exists(database):
        return database
    print(f"syncing {size} generated notes into {database} (once) ...")
    sys.stdout.flush()
    partial = database + ".partial"
    for leftover in (partial, partial + "-journal"):
        if os.path.exists(leftover):
            os.remove(leftover)
    service = StandIn(args.fake_service, args.databases,
                      ["--generate-notes", str(size), "--seed", str(args.seed),
                       "--resource-percent", str(args.resource_percent)])
    try:
        subprocess.run([args.larkbox, "-q", "init-db", "-d", partial, "--token", service.token],
                       env=service.env(), check=True, stdout=subprocess.DEVNULL)
        subprocess.run([args.larkbox, "-q", "sync", "-d", partial], env=service.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        service.stop()
    os.replace(partial, database)
    if os.path.exists(partial + ".lock"):
        os.remove(partial + ".lock")
    return database


def export_once(args, database, workdir, formats):
    """One export into a new folder; returns (seconds, peak resident bytes)."""
    target = os.path.join(workdir, "notes")
    argv = [args.larkbox, "-q", "export", "-d", database, target] + formats
    seconds, rss, _ = run_measured(argv, os.environ, os.path.join(workdir, "export.log"))
    for folder in (target, target + "_md", target + "_html"):
        shutil.rmtree(folder, ignore_errors=True)
    os.sync()  # the next run does not pay for this one's writeback
    return seconds, rss


def spread(values, unit="", scale=1.0):
    values = [v / scale for v in values]
    return (f"median {statistics.median(values):.2f}{unit} "
            f"(range {min(values):.2f}-{max(values):.2f}{unit})")


def load_text():
    one, five, _ = os.getloadavg()
    return f"load average {one:.1f} (5 min {five:.1f}) on {os.cpu_count()} cores"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-rel")
    parser.add_argument("--sizes", default="10000,100000", help="note counts, comma-separated")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--resource-percent", type=int, default=1,
                        help="share of notes with attachments; a small share keeps the disk out of the figures")
    parser.add_argument("--databases", help="folder that keeps the synced databases for later runs")
    parser.add_argument("--larkbox", dest="larkbox_override", help="another larkbox binary to export with")
    args = parser.parse_args()
    find_programs(args)
    if args.larkbox_override:
        args.larkbox = args.larkbox_override
    sizes = [int(size) for size in args.sizes.split(",")]

    keep = args.databases is not None
    if keep:
        os.makedirs(args.databases, exist_ok=True)
    else:
        args.databases = tempfile.mkdtemp(prefix="larkbox-bench-db-")
    print(f"{args.larkbox}: generated accounts, seed {args.seed}, {args.resource_percent} % of notes with "
          f"attachments, {args.runs} runs of each export per size; {load_text()}")
    ratios = {}
    try:
        for size in sizes:
            database = database_for(args, size)
            enex, every = [], []
            with tempfile.TemporaryDirectory(prefix="larkbox-bench-export-", dir=args.databases) as workdir:
                for _ in range(args.runs):
                    enex.append(export_once(args, database, workdir, []))
                    every.append(export_once(args, database, workdir, ["--export-md", "--export-html"]))
            run_ratios = [e[0] / n[0] for n, e in zip(enex, every)]
            ratios[size] = statistics.median(run_ratios)
            print(f"== {size} notes ({load_text()})")
            print(f"ENEX:                  {spread([s for s, _ in enex], ' s')}, "
                  f"peak {spread([m for _, m in enex], ' MB', MB)}")
            print(f"ENEX + Markdown + HTML: {spread([s for s, _ in every], ' s')}, "
                  f"peak {spread([m for _, m in every], ' MB', MB)}")
            print(f"ratio ENEX + Markdown + HTML / ENEX: {spread(run_ratios)}; "
                  f"peak memory ratio {spread([e[1] / n[1] for n, e in zip(enex, every)])}")
            sys.stdout.flush()
    finally:
        if not keep:
            shutil.rmtree(args.databases, ignore_errors=True)
    if len(sizes) > 1:
        first, last = sizes[0], sizes[-1]
        print(f"growth of the ratio from {first} to {last} notes: {ratios[last] / ratios[first]:.2f} "
              f"(1.00: the Markdown and HTML cost per note does not grow with the account)")


if __name__ == "__main__":
    main()
