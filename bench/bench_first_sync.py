#!/usr/bin/env python3
"""First-sync write benchmark: `larkbox sync` of a generated account into a
new database, measuring what it writes to disk beside what it keeps.

Prints the bytes larkbox wrote (the kernel's write_bytes of the process),
those bytes per note, the database's size, and their ratio: a run that
commits each note alone rewrites the journal and the pages it shares with
its neighbours once per note, so the ratio grows with the note count; one
that commits in groups writes about the database once. Also prints the CPU
the stand-in service spent serving the sync beside larkbox's, so that a
stand-in that does not keep up shows here rather than in larkbox's figures.

With --compare-with OTHER_LARKBOX the same account is synced by that binary
too, in the same run, and each figure is printed as the ratio of the two.

Usage (from a Release build):
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
  ninja -C build-release larkbox larkbox-fake-service
  python3 bench/bench_first_sync.py --build-dir build-release --notes 10000 --resource-percent 5
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from stand_in import StandIn, find_programs

MB = 1024 * 1024


def process_cpu_seconds(pid):
    """User plus system CPU seconds of a running process, from /proc."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_written(argv, env, log_path):
    """Runs a command to its end; returns (seconds, CPU seconds, bytes written).
    The bytes are read from /proc while the ended process is still unreaped."""
    with open(log_path, "w") as log:
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdout=log, stderr=log)
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        elapsed = time.monotonic() - started
        with open(f"/proc/{process.pid}/io") as io:
            counters = dict(line.split(": ") for line in io.read().splitlines())
        _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv[:3])} failed; see {log_path}")
    written = int(counters["write_bytes"]) - int(counters["cancelled_write_bytes"])
    return elapsed, usage.ru_utime + usage.ru_stime, written


def database_bytes(database):
    return sum(os.path.getsize(database + suffix) for suffix in ("", "-wal", "-journal")
               if os.path.exists(database + suffix))


def measure(args, workdir, larkbox, name):
    service = StandIn(args.fake_service, workdir,
                      ["--generate-notes", str(args.notes), "--seed", str(args.seed),
                       "--resource-percent", str(args.resource_percent)])
    try:
        database = os.path.join(workdir, name + ".db")
        subprocess.run([larkbox, "-q", "init-db", "-d", database, "--token", service.token],
                       env=service.env(), check=True, stdout=subprocess.DEVNULL)
        service_cpu = process_cpu_seconds(service.process.pid)
        seconds, cpu, written = run_written(
            [larkbox, "-q", "sync", "-d", database, "--max-download-workers", str(args.workers)],
            service.env(), database + ".log")
        service_cpu = process_cpu_seconds(service.process.pid) - service_cpu
    finally:
        service.stop()
    size = database_bytes(database)
    if args.keep_database:
        os.replace(database, args.keep_database)
    else:
        os.remove(database)
    return {"seconds": seconds, "cpu": cpu, "written": written, "size": size, "service_cpu": service_cpu}


def report(title, m, notes):
    print(f"== {title}")
    print(f"sync: {m['seconds']:.1f} s, CPU {m['cpu']:.1f} s; stand-in CPU {m['service_cpu']:.1f} s "
          f"(ratio stand-in/larkbox CPU: {m['service_cpu'] / m['cpu']:.3f})")
    print(f"written: {m['written'] / MB:.0f} MB, {m['written'] / notes / 1024:.1f} KB per note; "
          f"database {m['size'] / MB:.0f} MB, {m['size'] / notes / 1024:.1f} KB per note; "
          f"ratio written/database: {m['written'] / m['size']:.2f}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-release")
    parser.add_argument("--notes", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--resource-percent", type=int, default=35, help="share of notes with attachments")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--fake-service", dest="fake_service_override",
                        help="another larkbox-fake-service binary to serve the account")
    parser.add_argument("--keep-database", help="where to keep the synced database (of the last sync)")
    parser.add_argument("--compare-with", help="another larkbox binary (an older build) to sync the same account")
    args = parser.parse_args()
    find_programs(args)
    if args.fake_service_override:
        args.fake_service = args.fake_service_override

    print(f"{args.notes} generated notes, seed {args.seed}, {args.resource_percent} % with attachments, "
          f"{args.workers} workers")
    with tempfile.TemporaryDirectory(prefix="larkbox-bench-") as workdir:
        this = measure(args, workdir, args.larkbox, "this")
        report(args.larkbox, this, args.notes)
        if args.compare_with:
            other = measure(args, workdir, args.compare_with, "other")
            report(args.compare_with, other, args.notes)
            print(f"ratio this/other: written {this['written'] / other['written']:.3f}, "
                  f"written per database byte {this['written'] / this['size'] / (other['written'] / other['size']):.3f}, "
                  f"sync time {this['seconds'] / other['seconds']:.2f}, CPU {this['cpu'] / other['cpu']:.2f}, "
                  f"stand-in CPU {this['service_cpu'] / other['service_cpu']:.2f}")


if __name__ == "__main__":
    main()
