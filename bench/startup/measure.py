"""Times start-up of the shell and of a bare web-view program side by side.

Both load the same fixture page. Repetitions alternate between the two, each
with a fresh data home; the medians and their ratios are printed:
  first window   exec -> first window mapped
  ready          exec -> the page is up: for the shell, "main" mapped (it is
                 revealed when the first load finishes); for the bare
                 program, its load-finished mark
  peak RSS       VmHWM of the UI process a moment after it is ready
Meant to be started by the measure script beside it, which provides the
namespaces, the display and the builds.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixture"))
import certificates  # noqa: E402
import server as fixture_server  # noqa: E402

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SETTLE = 1.0  # seconds after ready before the peak RSS is read
TIMEOUT = 60.0


class MapWatch:
    """The map_watch helper's lines, collected on a thread."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("map_watch did not start")
        self.lock = threading.Lock()
        self.maps = []  # (ns, window, width, height)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "mapped":
                width, height = parts[3].split("x")
                with self.lock:
                    self.maps.append((int(parts[1]), parts[2], int(width), int(height)))

    def maps_since(self, ns):
        with self.lock:
            return [m for m in self.maps if m[0] >= ns]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def wait_for(predicate, what, process):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with {process.returncode} "
                               f"before {what}")
        time.sleep(0.002)
    raise RuntimeError(f"timed out waiting for {what} ({process.args[0]})")


def run_once(kind, path, url, watch, workdir):
    home = tempfile.mkdtemp(dir=workdir)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    args = [path, url] if kind == "bare" else [path]
    out = open(os.path.join(home, "stdout"), "w+")
    err = open(os.path.join(home, "stderr"), "w+")
    start = time.monotonic_ns()
    process = subprocess.Popen(args, stdout=out, stderr=err, env=env,
                               start_new_session=True)
    try:
        first = wait_for(lambda: watch.maps_since(start), "a window to be mapped", process)[0][0]
        if kind == "bare":
            def finished():
                out.seek(0)
                marks = [line.split() for line in out.read().splitlines()]
                return next((int(m[1]) for m in marks if m[:1] == ["load-finished"]), None)
            ready = wait_for(finished, "the load to finish", process)
        else:
            ready = wait_for(lambda: [m for m in watch.maps_since(start)
                                      if (m[2], m[3]) != (420, 420)], '"main" mapped', process)[0][0]
        time.sleep(SETTLE)
        rss = peak_rss_kib(process.pid)
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        out.close()
        err.seek(0)
        if process.returncode not in (0, -signal.SIGKILL):
            sys.stderr.write(err.read())
        err.close()
    return {"first window": (first - start) / 1e6, "ready": (ready - start) / 1e6,
            "peak RSS": rss / 1024}


def trust_test_ca(workdir):
    chain = certificates.make_chain(os.path.join(workdir, "certs"), fixture_server.HOST)
    bundle = os.path.join(workdir, "bundle.crt")
    with open(bundle, "wb") as out:
        for part in (SYSTEM_BUNDLE, chain.ca_cert):
            with open(part, "rb") as source:
                out.write(source.read() + b"\n")
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)
    return chain


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    if os.environ.get("PELLUX_E2E_ISOLATED") != "1":
        sys.exit("measure.py: start it through bench/startup/measure")

    workdir = tempfile.mkdtemp(prefix="pellux-startup-")
    try:
        chain = trust_test_ca(workdir)
        fixture = fixture_server.Fixture(chain).start()
        watch = MapWatch(args.watch)
        results = {"shell": [], "bare": []}
        programs = {"shell": args.shell, "bare": args.bare}
        for repetition in range(args.repetitions):
            order = ("shell", "bare") if repetition % 2 == 0 else ("bare", "shell")
            for kind in order:
                results[kind].append(run_once(kind, programs[kind], fixture.url, watch, workdir))
                time.sleep(0.3)
        watch.stop()
        fixture.stop()
        report(results)
    finally:
        subprocess.run(["umount", SYSTEM_BUNDLE], check=False)
        shutil.rmtree(workdir, ignore_errors=True)


def report(results):
    count = len(results["shell"])
    print(f"start-up, medians of {count} alternating runs each (target: shell/bare <= 1.10)")
    print(f"{'':16}{'bare':>12}{'shell':>12}{'shell/bare':>12}")
    for metric, unit in (("first window", "ms"), ("ready", "ms"), ("peak RSS", "MiB")):
        bare = statistics.median(r[metric] for r in results["bare"])
        shell = statistics.median(r[metric] for r in results["shell"])
        print(f"{metric + ' (' + unit + ')':16}{bare:12.1f}{shell:12.1f}{shell / bare:12.2f}")


if __name__ == "__main__":
    main()
