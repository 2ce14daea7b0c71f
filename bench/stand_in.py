"""What the Python benchmarks share: the local stand-in service for one
measurement, and running a command while taking its time and peak memory."""

import json
import os
import ssl
import subprocess
import time
import urllib.request


class StandIn:
    """larkbox-fake-service started with `service_args` (a generated account
    or an account fixture)."""

    def __init__(self, binary, workdir, service_args):
        self.log = open(os.path.join(workdir, "service.log"), "a")
        self.process = subprocess.Popen([binary, "--workdir", os.path.join(workdir, "service")] + service_args,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready = self.process.stdout.readline().split()
        if not ready or ready[0] != "READY":
            raise SystemExit("the stand-in service did not start; see " + self.log.name)
        fields = dict(item.split("=", 1) for item in ready[1:])
        self.url, self.ca_file, self.token = fields["url"], fields["ca_file"], fields["token"]

    def env(self):
        host = self.url[len("https://"):]
        return dict(os.environ, LARKBOX_SERVICE_HOST=host, LARKBOX_API_HOST=host, LARKBOX_CA_BUNDLE=self.ca_file)

    def get_note_calls(self):
        context = ssl.create_default_context(cafile=self.ca_file)
        with urllib.request.urlopen(self.url + "/_fake/requests", context=context, timeout=60) as answer:
            return sum(r["thrift_method"] == "getNote" for r in json.load(answer))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()


def find_programs(args):
    """Sets args.larkbox and args.fake_service from args.build_dir; stops when either is not built."""
    args.larkbox = os.path.join(args.build_dir, "src/cli/larkbox")
    args.fake_service = os.path.join(args.build_dir, "tools/fake-service/larkbox-fake-service")
    for binary in (args.larkbox, args.fake_service):
        if not os.access(binary, os.X_OK):
            raise SystemExit(f"{binary} is missing: build larkbox and larkbox-fake-service in {args.build_dir}")


def run_measured(argv, env, log_path):
    """Runs a command to its end; returns (seconds, peak resident bytes, CPU seconds)."""
    with open(log_path, "w") as log:
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdout=log, stderr=log)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv[:3])} failed; see {log_path}")
    return elapsed, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime
