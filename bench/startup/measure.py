"""Times start-up of the shell against a bare web-view program, pair by pair.

Both load the same fixture page, one without any sub-resource, and both keep
their 1280x840 window hidden until that load has finished. Runs come in
pairs, one shell run and one bare run back to back in alternating order,
each with a fresh data home, so that a change in the machine's load falls on
both halves of a pair. Per pair, shell/bare ratios are taken; the report
gives the medians of the bare and shell figures and the median of the
per-pair ratios:
  first window  exec -> the first window of the program mapped (X map event)
  reveal        exec -> the 1280x840 window mapped (X map event): for the
                shell "main", revealed when its first load finishes; for the
                bare program its only window, shown when its load finishes
  PSS           proportional set size of the program's whole process tree
                (UI, web and network processes), SETTLE seconds after reveal
  USS           the tree's private pages alone at that moment: unlike PSS it
                does not move with what other programs on the machine map
  CPU           user + system time of the whole tree up to that moment,
                reaped children included
  UI peak RSS   VmHWM of the UI process at that moment
The machine's load average is printed before and after, since other work on
the machine slows both programs but not always equally.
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
REVEALED_SIZE = (1280, 840)
SETTLE = 1.5  # seconds after reveal before memory and CPU are read
TIMEOUT = 60.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
METRICS = (("first window", "ms"), ("reveal", "ms"), ("PSS", "MiB"), ("USS", "MiB"), ("CPU", "s"),
           ("UI peak RSS", "MiB"))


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

    def maps_since(self, ns, size=None):
        with self.lock:
            return [m for m in self.maps if m[0] >= ns and (size is None or (m[2], m[3]) == size)]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def parent_pids():
    """pid -> parent pid of every process there is."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        parents[int(entry)] = int(fields[1])
    return parents


def process_tree(root):
    """The root and all its descendants (the engine's sandbox keeps them as
    descendants even when it gives them sessions of their own)."""
    children = {}
    for pid, parent in parent_pids().items():
        children.setdefault(parent, []).append(pid)
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    """PSS, and the private pages alone (USS): PSS also shares out the
    library pages that other programs on the machine map."""
    pss = private = 0
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
            elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
    return pss, private


def cpu_seconds(pid):
    """Own time and that of reaped children: utime, stime, cutime, cstime."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return sum(int(f) for f in fields[11:15]) / CLOCK_TICKS


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def command_name(pid):
    with open(f"/proc/{pid}/comm") as comm:
        return comm.read().strip()


def tree_usage(root):
    """Summed PSS, USS and CPU of the tree, and per process (name, PSS, CPU)."""
    pss, uss, cpu, tree, parts = 0, 0, 0.0, process_tree(root), []
    for pid in tree:
        try:
            name, (own_pss, own_uss), seconds = command_name(pid), memory_kib(pid), cpu_seconds(pid)
        except (OSError, ValueError):
            continue  # a helper that ended meanwhile: its time is in its parent's cutime
        parts.append((name, own_pss, seconds))
        pss += own_pss
        uss += own_uss
        cpu += seconds
    return pss, uss, cpu, tree, parts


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


def run_once(kind, path, url, watch, workdir, by_process=False):
    home = tempfile.mkdtemp(dir=workdir)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    args = [path, url] if kind == "bare" else [path]
    out = open(os.path.join(home, "stdout"), "w+")
    err = open(os.path.join(home, "stderr"), "w+")
    start = time.monotonic_ns()
    process = subprocess.Popen(args, stdout=out, stderr=err, env=env,
                               start_new_session=True)
    tree = [process.pid]
    try:
        first = wait_for(lambda: watch.maps_since(start), "a window to be mapped", process)[0][0]
        reveal = wait_for(lambda: watch.maps_since(start, REVEALED_SIZE),
                          "the 1280x840 window to be mapped", process)[0][0]
        time.sleep(SETTLE)
        rss = peak_rss_kib(process.pid)
        pss, uss, cpu, tree, parts = tree_usage(process.pid)
        if by_process:
            print(f"  {kind}: " + ", ".join(f"{name} {kib / 1024:.0f} MiB {seconds:.2f} s"
                                            for name, kib, seconds in parts if kib or seconds))
    finally:
        for pid in reversed(tree):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        process.wait()
        out.close()
        err.seek(0)
        if process.returncode not in (0, -signal.SIGKILL):
            sys.stderr.write(err.read())
        err.close()
    return {"first window": (first - start) / 1e6, "reveal": (reveal - start) / 1e6,
            "PSS": pss / 1024, "USS": uss / 1024, "CPU": cpu, "UI peak RSS": rss / 1024}


def trust_test_ca(workdir):
    chain = certificates.make_chain(os.path.join(workdir, "certs"), fixture_server.HOST)
    bundle = os.path.join(workdir, "bundle.crt")
    with open(bundle, "wb") as out:
        for part in (SYSTEM_BUNDLE, chain.ca_cert):
            with open(part, "rb") as source:
                out.write(source.read() + b"\n")
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)
    return chain


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--by-process", action="store_true",
                        help="also print each run's processes with their PSS and CPU")
    args = parser.parse_args()
    if os.environ.get("PELLUX_E2E_ISOLATED") != "1":
        sys.exit("measure.py: start it through bench/startup/measure")
    if args.pairs < 1:
        sys.exit("measure.py: --pairs must be at least 1")

    workdir = tempfile.mkdtemp(prefix="pellux-startup-")
    try:
        chain = trust_test_ca(workdir)
        fixture = fixture_server.Fixture(chain, {"plain": True}).start()
        watch = MapWatch(args.watch)
        programs = {"shell": args.shell, "bare": args.bare}
        pairs = []
        print(f"load average before: {load_average()}", flush=True)
        for index in range(args.pairs):
            order = ("shell", "bare") if index % 2 == 0 else ("bare", "shell")
            pair = {}
            for kind in order:
                pair[kind] = run_once(kind, programs[kind], fixture.url, watch, workdir,
                                      args.by_process)
                time.sleep(0.3)
            pairs.append(pair)
            print(f"pair {index + 1}: reveal {pair['bare']['reveal']:.0f} / "
                  f"{pair['shell']['reveal']:.0f} ms, load {load_average()}", flush=True)
        print(f"load average after: {load_average()}")
        watch.stop()
        fixture.stop()
        report(pairs)
    finally:
        subprocess.run(["umount", SYSTEM_BUNDLE], check=False)
        shutil.rmtree(workdir, ignore_errors=True)


def report(pairs):
    print(f"\nstart-up, {len(pairs)} alternating pairs: medians, and the median of the "
          "per-pair ratios (goals: reveal <= 1.10, PSS <= 1.20, CPU <= 1.40)")
    print(f"| figure | bare | shell | shell/bare | per-pair range |")
    print(f"|---|---|---|---|---|")
    for metric, unit in METRICS:
        bare = statistics.median(p["bare"][metric] for p in pairs)
        shell = statistics.median(p["shell"][metric] for p in pairs)
        ratios = [p["shell"][metric] / p["bare"][metric] for p in pairs]
        print(f"| {metric} ({unit}) | {bare:.2f} | {shell:.2f} | {statistics.median(ratios):.3f} "
              f"| {min(ratios):.2f}-{max(ratios):.2f} |")


if __name__ == "__main__":
    main()
