#!/usr/bin/python3
"""Measures the search and its peers on the benchmark trees and writes the raw figures as JSON.

bench/run.sh builds the programs and calls this script, then bench/report.py, which turns the
figures into the tables. Nothing here judges a figure: the goals live in the report.

Each command is run once on its own (its output counted, its peak resident memory measured by
/usr/bin/time), then timed by hyperfine (no shell, output to /dev/null, after one warm-up run
unless the cache is dropped before every run), once the machine is quiet enough: other work on
it slows every figure, so the busy cores seen just before are kept with the figures. The
commands of a block are timed in rounds, each once a round, so that a drift of the machine's
speed meanwhile reaches all of them alike. The
figures are written after every block, so that a run cut short keeps what it measured.
"""

import argparse
import csv
import datetime
import io
import json
import os
import platform
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The five trees of the search goals: every goal of a walk is measured on each of them.
SEARCH_SHAPES = ["tree-1m", "onesub-1m", "skew-1m", "upper-1m", "usr"]

# The trees made on disk: name -> (arguments of rummage_maketree, what it is). "onesub" is made
# one level down, below a directory that holds nothing else.
MADE_TREES = {
    "tree-1m": (["tree", "1000000"], "the standard tree of a million files"),
    "onesub-1m": (["tree", "1000000"],
                  "the same million files below the start's one subdirectory"),
    "skew-1m": (["skew", "1000000"],
                "ten standard trees side by side; the one the walk enters first holds 90 % of "
                "the files"),
    "upper-1m": (["--upper", "50", "tree", "1000000"],
                 "the standard tree of a million files, half the letters of its names upper case"),
    "flat-1m": (["flat", "1000000"], "one directory holding a million files"),
    "chain-20k": (["chain", "20000"],
                  "20,000 directories nested in one another, one file in each"),
    "tree-100k": (["tree", "100000"], "the standard tree of 100,000 files"),
}
ONESUB_NAME = "all"


def log(text):
    print(text, file=sys.stderr, flush=True)


class Tools:
    """The programs measured, and how each is shown in the tables."""

    def __init__(self, args):
        self.rummage = args.rummage
        self.baseline = args.baseline or None
        self.bfs = args.bfs or None
        self.floor = args.floor
        self.threads_option = b"--threads" in subprocess.run(
            [self.rummage, "--help"], capture_output=True, check=False).stdout
        self.names = {self.rummage: "rummage", self.floor: "floor"}
        if self.baseline:
            self.names[self.baseline] = "rummage-before"
        if self.bfs:
            self.names[self.bfs] = "bfs"

    def label(self, argv, tree):
        """The command line as the tables show it: programs by name, the tree as DIR."""
        return shlex.join(self.names.get(arg, "DIR" if arg == tree else arg) for arg in argv)

    def commands(self, tree, kinds):
        """(tool, pattern, argv) of the commands of KINDS on TREE that can be run here."""
        rummage_all = [self.rummage, "-r", "*", tree]
        found = {
            "floor": [("floor", "*", [self.floor, tree])],
            "rummage": [("rummage", "*", rummage_all)],
            "rummage-txt": [("rummage", "*.txt", [self.rummage, "-r", "*.txt", tree])],
            "rummage-sorted": [("rummage -s", "*", [self.rummage, "-r", "-s", "*", tree])],
            "rummage-j1": ([("rummage -j 1", "*", [self.rummage, "-j", "1", "-r", "*", tree])]
                           if self.threads_option else []),
            "before": ([("rummage-before", "*", [self.baseline, "-r", "*", tree])]
                       if self.baseline else []),
            "before-j1": ([("rummage-before -j 1", "*", [self.baseline, "-j", "1", "-r", "*", tree])]
                          if self.baseline and self.threads_option else []),
            "bfs": [("bfs", "*", bfs_argv(self.bfs, tree, None))] if self.bfs else [],
            "bfs-txt": [("bfs", "*.txt", bfs_argv(self.bfs, tree, "*.txt"))] if self.bfs else [],
            "find": [("find", "*", bfs_argv("find", tree, None))],
            "find-txt": [("find", "*.txt", bfs_argv("find", tree, "*.txt"))],
            "fd": [("fd", "*", fd_argv(tree, None))],
            "fd-txt": [("fd", "*.txt", fd_argv(tree, "*.txt"))],
        }
        return [command for kind in kinds for command in found[kind]]


def bfs_argv(program, tree, pattern):
    """bfs or find doing the search's job: every non-directory, hidden directories not entered."""
    name_test = ["-iname", pattern] if pattern else []
    return [program, tree, "-type", "d", "-name", ".*", "-prune", "-o", "!", "-type", "d",
            *name_test, "-print"]


def fd_argv(tree, pattern):
    """fd doing the search's job: -u enters every directory, the exclusion leaves out hidden
    ones (a trailing "/" excludes only directories); the types are every non-directory."""
    match = ["-i", "-g", pattern] if pattern else [""]
    return ["fdfind", "-u", "-E", ".*/", "-t", "f", "-t", "l", "-t", "s", "-t", "p", *match,
            tree]


class Bench:
    """Runs the commands and keeps their figures."""

    def __init__(self, args):
        self.args = args
        self.tools = Tools(args)
        self.work = tempfile.mkdtemp(prefix="rummage-measure-")
        self.raw = {
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "commit": args.commit,
            "baseline_commit": args.baseline_commit,
            "bfs_note": args.bfs_note,
            "threads_option": self.tools.threads_option,
            "search_shapes": SEARCH_SHAPES,
            "machine": machine(args.dir),
            "runs": {"warm": args.runs, "cold": args.cold_runs, "slow": args.slow_runs},
            "slow_delay_us": args.slow_delay_us,
            "slow_threads": args.slow_threads,
            "load_before": os.getloadavg(),
            "trees": {},
            "results": [],
            "notes": [],
            "micro": [],
            "listfill": None,
        }

    def save(self):
        self.raw["load_after"] = os.getloadavg()
        with open(self.args.out + ".part", "w", encoding="utf-8") as out:
            json.dump(self.raw, out, indent=1)
        os.replace(self.args.out + ".part", self.args.out)

    def note(self, text):
        log("note: " + text)
        self.raw["notes"].append(text)

    # --- the trees

    def tree_path(self, name):
        if name in self.raw["trees"]:
            return self.raw["trees"][name]["path"]
        if name == "usr":
            return "/usr"
        return os.path.join(self.args.dir, name)

    def make_tree(self, name):
        """Makes tree NAME unless a finished one is there; returns its summary."""
        top = os.path.join(self.args.dir, name)
        made = top + ".made"
        if not (os.path.isfile(made) and os.path.isdir(top)):
            log(f"making {top}, once")
            shutil.rmtree(top, ignore_errors=True)
            target = top
            if name == "onesub-1m":
                os.makedirs(top)
                target = os.path.join(top, ONESUB_NAME)
            line = subprocess.run([self.args.maketree, *MADE_TREES[name][0], target],
                                  check=True, capture_output=True, text=True).stdout
            with open(made, "w", encoding="utf-8") as out:
                out.write(line)
        with open(made, encoding="utf-8") as summary:
            fields = summary.read().split()
        info = {key: int(value) for key, value in zip(fields[::2], fields[1::2])}
        if name == "onesub-1m":
            info["directories"] += 1
            info["depth"] += 1
        info["what"] = MADE_TREES[name][1]
        return info

    def describe_tree(self, name, info):
        """Adds what the floor finds on tree NAME (files, directories, bytes of the paths)."""
        path = self.tree_path(name)
        rc, summary, _, _ = run_once([self.tools.floor, "-c", path], self.args.timeout, True)
        if rc == 0:
            fields = summary.split()
            info.update({"found_" + key: int(value)
                         for key, value in zip(fields[::2], fields[1::2])})
        info["path"] = path
        self.raw["trees"][name] = info

    # --- measuring

    def probe(self, shape, condition, tool, pattern, argv):
        """Runs ARGV once on its own: its record, with the files found and the peak memory, or
        None when it could not be run."""
        tree = self.tree_path(shape)
        record = {"shape": shape, "condition": condition, "tool": tool, "pattern": pattern,
                  "label": self.tools.label(argv, tree), "argv": argv, "status": "ok"}
        self.raw["results"].append(record)
        log(f"  {shape} {condition}: {record['label']}")
        is_floor = argv[0] == self.tools.floor
        try:
            rc, out, rss, errors = run_once(argv, self.args.timeout, is_floor)
        except OSError as error:
            record["status"] = f"cannot run: {error}"
            return None
        if rc is None:
            record["status"] = f"timed out after {self.args.timeout} s"
            return None
        if rc != 0:
            record["status"] = f"exit status {rc}"
        if is_floor:
            fields = out.split()
            record["found"] = int(fields[1]) if len(fields) > 1 else 0
        else:
            record["found"] = out
        record["rss_kib"] = rss
        if errors:
            lines = errors.splitlines()
            record["stderr_lines"] = len(lines)
            record["stderr_first"] = lines[0][:160]
        return record

    def time_rounds(self, records, runs, warmup, prepare):
        """Times the commands of RECORDS in rounds, each command once a round, so that the
        machine's drift (a shared host's neighbours come and go within minutes) reaches every
        command of a block alike and their ratios keep to the same moments. A run during which
        other work kept more than --quiet-cores busy is made again (up to --attempts times in
        all), the quietest kept."""
        kept = {id(record): [] for record in records}
        for round_ in range(runs):
            # Each round starts one command further on, so that no command always follows the
            # same one: a run right after another leaves the machine as that one left it (after
            # the one-threaded floor, the next many-threaded run was slower by half, whichever).
            start = round_ % len(records) if records else 0
            for record in records[start:] + records[:start]:
                if record.get("status", "ok").startswith(("hyperfine failed", "timed out")):
                    continue
                best = None
                for attempt in range(1, self.args.attempts + 1):
                    quiet_before = wait_for_quiet(self.args.quiet_cores, self.args.quiet_wait)
                    # A warm-up run before each timed one: right after another program, the
                    # first run of a command meets the memory that one left (on the benchmarks'
                    # machine, the first touches of freshly freed pages cost ten times as much).
                    timed = self.time_command(record["argv"], 1, warmup, prepare)
                    if isinstance(timed, str):
                        record["status"] = timed
                        break
                    timed.update(busy_cores=quiet_before, attempts=attempt)
                    if best is None or timed["others_cores"] < best["others_cores"]:
                        best = timed
                    if best["others_cores"] <= self.args.quiet_cores:
                        break
                    log(f"    {timed['others_cores']} cores busy with other work meanwhile: again")
                if best is not None:
                    kept[id(record)].append(best)
        for record in records:
            figures = kept[id(record)]
            if not figures:
                continue
            times = sorted(figure["times"][0] for figure in figures)
            mean = sum(times) / len(times)
            record.update(
                median=statistics.median(times), mean=mean,
                stddev=statistics.stdev(times) if len(times) > 1 else 0.0, min=times[0],
                max=times[-1], times=[figure["times"][0] for figure in figures],
                user=sum(figure["user"] for figure in figures) / len(figures),
                system=sum(figure["system"] for figure in figures) / len(figures),
                others_cores=max(figure["others_cores"] for figure in figures),
                busy_cores=max(figure["busy_cores"] for figure in figures),
                attempts=max(figure["attempts"] for figure in figures))

    def time_command(self, argv, runs, warmup, prepare):
        """Times ARGV with hyperfine: its figures, with the cores busy with other work
        meanwhile, or why it could not be timed."""
        export = os.path.join(self.work, "times.json")
        command = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs",
                   str(runs), "-i", "--export-json", export]
        if prepare:
            command += ["--prepare", prepare]
        before = cpu_times()
        done = subprocess.run([*command, "--", shlex.join(argv)], capture_output=True, text=True,
                              check=False)
        after = cpu_times()
        if done.returncode != 0:
            return "hyperfine failed: " + (done.stderr.strip().splitlines() or [""])[0]
        with open(export, encoding="utf-8") as times:
            result = json.load(times)["results"][0]
        figures = {key: result[key] for key in ("times", "user", "system")}
        # The machine's busy time less the command's own, over the wall time.
        own = (result["user"] + result["system"]) * (runs + warmup)
        busy = (after[0] - before[0]) - (after[1] - before[1])
        figures["others_cores"] = round(max(0.0, busy - own) / max(after[2] - before[2], 1e-9), 1)
        return figures

    def measure_all(self, shape, condition, kinds, runs, prefix=(), warmup=1, prepare=None):
        records = []
        for tool, pattern, argv in self.tools.commands(self.tree_path(shape), kinds):
            record = self.probe(shape, condition, tool, pattern, [*prefix, *argv])
            if record is not None:
                records.append(record)
        self.time_rounds(records, runs, warmup, prepare)
        self.save()

    def search_shapes(self, shapes):
        runs = self.args.runs
        every = ["floor", "rummage", "rummage-txt", "rummage-sorted", "rummage-j1", "before",
                 "before-j1", "bfs", "bfs-txt", "find", "find-txt", "fd", "fd-txt"]
        for shape in shapes:
            log(f"{shape}")
            self.measure_all(shape, "warm", every, runs)
            self.measure_all(shape, "two cores", ["rummage", "rummage-sorted", "bfs"], runs,
                             prefix=("taskset", "-c", "0,1"))

    def cold(self, shape):
        drop = "/proc/sys/vm/drop_caches"
        if os.geteuid() != 0 or not os.access(drop, os.W_OK):
            self.note(f"cold runs skipped: {drop} is writable only by root")
            return
        log(f"{shape}, cold")
        self.measure_all(shape, "cold", ["floor", "rummage", "before", "bfs", "fd"],
                         self.args.cold_runs, warmup=0,
                         prepare=f"sh -c 'sync; echo 3 > {drop}'")

    def slow(self, source):
        """The walk on the slow file system, mounted over SOURCE for the time it takes."""
        if not self.args.slowfs:
            self.note("slow file system skipped: rummage_slowfs was not built (libfuse3-dev)")
            return
        mount = os.path.join(self.args.dir, "slow-mnt")
        os.makedirs(mount, exist_ok=True)
        unmount(mount)
        daemon = subprocess.Popen(
            [self.args.slowfs, "--delay-us", str(self.args.slow_delay_us),
             self.tree_path(source), mount, "-f", "-o",
             f"max_threads={self.args.slow_threads},max_idle_threads={self.args.slow_threads}"],
            stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 10
            while not os.path.ismount(mount) and daemon.poll() is None and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            if not os.path.ismount(mount):
                self.note("slow file system skipped: it could not be mounted: " +
                          (daemon.stderr.read() if daemon.poll() is not None else "timed out"))
                return
            log("the slow file system")
            self.raw["trees"]["slow"] = dict(self.raw["trees"].get(source, {}),
                                             what=f"{source} through the slow file system",
                                             path=mount)
            self.measure_all("slow", "slow", ["floor", "rummage", "rummage-j1", "before", "bfs",
                                              "fd"], self.args.slow_runs)
        finally:
            unmount(mount)
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()

    def listfill(self, shape):
        if not self.args.listfill:
            return
        log("the window's list")
        done = subprocess.run([self.args.listfill, self.tree_path(shape), str(self.args.runs)],
                              capture_output=True, text=True, timeout=self.args.timeout * 4,
                              check=False)
        figures = dict(line.split(None, 1) for line in done.stdout.splitlines() if " " in line)
        self.raw["listfill"] = {"shape": shape, "status": done.returncode,
                                "figures": {key: float(value) for key, value in figures.items()},
                                "stderr": done.stderr.strip()[-300:]}
        self.save()

    def micro(self):
        if not self.args.microbench:
            return
        log("micro-benchmarks")
        names = subprocess.run([self.args.microbench, "--benchmark_list_tests"],
                               capture_output=True, text=True, check=True).stdout.split()
        for name in names:
            log(f"  {name}")
            try:
                done = subprocess.run(
                    [self.args.microbench, f"--benchmark_filter=^{name}$",
                     "--benchmark_min_time=0.2", "--benchmark_format=csv"],
                    capture_output=True, text=True, timeout=self.args.timeout, check=False)
            except subprocess.TimeoutExpired:
                self.raw["micro"].append({"name": name, "error": "timed out"})
                continue
            rows = list(csv.DictReader(io.StringIO(done.stdout)))
            if done.returncode != 0 or not rows:
                self.raw["micro"].append({"name": name, "error": f"exit status {done.returncode}"})
                continue
            for row in rows:
                self.raw["micro"].append({
                    "name": row["name"], "real_time": float(row["real_time"]),
                    "time_unit": row["time_unit"],
                    "per_path": float(row["per_path"]) if row.get("per_path") else None,
                    "heap_per_byte": (float(row["heap_per_byte"]) if row.get("heap_per_byte")
                                      else None),
                    "error": row.get("error_message") if row.get("error_occurred") == "true"
                    else None})
        self.save()

    def run(self):
        wanted = set(self.args.only.split(",")) if self.args.only else None

        def chosen(name):
            return wanted is None or name in wanted

        for name in MADE_TREES:
            needed = {"tree-100k": chosen("slow"), "tree-1m": chosen("tree-1m") or
                      chosen("cold") or chosen("listfill")}.get(name, chosen(name))
            if needed:
                self.describe_tree(name, self.make_tree(name))
        if chosen("usr"):
            self.describe_tree("usr", {"what": "the system's /usr"})
        self.save()
        self.search_shapes([shape for shape in SEARCH_SHAPES if chosen(shape)])
        if chosen("cold"):
            self.cold("tree-1m")
        for shape in ("flat-1m", "chain-20k"):
            if chosen(shape):
                log(shape)
                self.measure_all(shape, "warm", ["floor", "rummage", "rummage-j1", "before",
                                                 "bfs"], self.args.runs)
        if chosen("slow"):
            self.slow("tree-100k")
        if chosen("listfill"):
            self.listfill("tree-1m")
        if chosen("micro"):
            self.micro()
        self.save()
        shutil.rmtree(self.work, ignore_errors=True)


def run_once(argv, timeout, keep_output):
    """Runs ARGV once: (exit status or None on time-out, its output if KEEP_OUTPUT else the
    number of its lines, its peak resident memory in KiB, its standard error).

    The peak memory comes from /usr/bin/time: a process started from this one would inherit
    the interpreter's own peak, which the kernel carries across exec."""
    with tempfile.NamedTemporaryFile() as peak, tempfile.TemporaryFile() as errors:
        command = ["/usr/bin/time", "-f", "%M", "-o", peak.name, *argv]
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors,
                              start_new_session=True) as child:
            timer = threading.Timer(timeout, os.killpg, (child.pid, signal.SIGKILL))
            timer.start()
            chunks, lines = [], 0
            while chunk := child.stdout.read(1 << 20):
                if keep_output:
                    chunks.append(chunk)
                lines += chunk.count(b"\n")
            status = child.wait()
            timed_out = not timer.is_alive()
            timer.cancel()
        errors.seek(0)
        error_text = errors.read().decode(errors="replace")
        figures = [line for line in peak.read().decode().split() if line.isdigit()]
    if timed_out:
        return None, None, None, error_text
    output = b"".join(chunks).decode(errors="replace") if keep_output else lines
    return status, output, int(figures[-1]) if figures else None, error_text


def cpu_times():
    """(the seconds all cores have spent so far, of them idle or waiting for the disk, now on a
    monotonic clock)."""
    with open("/proc/stat", encoding="utf-8") as stat:
        fields = [int(x) for x in stat.readline().split()[1:8]]
    tick = os.sysconf("SC_CLK_TCK")
    return sum(fields) / tick, (fields[3] + fields[4]) / tick, time.monotonic()


def busy_cores(interval):
    """How many cores' worth of time the whole machine spent busy (not idle, not waiting for the
    disk) over the next INTERVAL seconds."""
    total, idle, start = cpu_times()
    time.sleep(interval)
    total2, idle2, end = cpu_times()
    return ((total2 - total) - (idle2 - idle)) / (end - start)


def wait_for_quiet(cores, patience):
    """Waits until at most CORES cores are busy with other work, or PATIENCE seconds have
    passed; returns the busy cores last seen."""
    deadline = time.monotonic() + patience
    while True:
        busy = busy_cores(0.5)
        if busy <= cores or time.monotonic() >= deadline:
            return round(busy, 1)
        time.sleep(1)


def unmount(mount):
    if os.path.ismount(mount):
        tool = ["umount", mount] if os.geteuid() == 0 else ["fusermount3", "-u", mount]
        subprocess.run(tool, check=False)


def machine(directory):
    model = ""
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo", encoding="utf-8") as meminfo:
        memory_kib = int(meminfo.readline().split()[1])
    filesystem = subprocess.run(["df", "--output=fstype", directory], capture_output=True,
                                text=True, check=False).stdout.split()[-1:]
    return {"cores": os.cpu_count(), "usable_cores": len(os.sched_getaffinity(0)), "cpu": model,
            "memory_gib": round(memory_kib / 1048576), "kernel": platform.release(),
            "filesystem": filesystem[0] if filesystem else "?", "directory": directory}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="where the trees are made and kept")
    parser.add_argument("--out", required=True, help="the JSON file of the figures")
    parser.add_argument("--rummage", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--maketree", required=True)
    parser.add_argument("--baseline", default="", help="rummage as it was before read-ahead")
    parser.add_argument("--baseline-commit", default="")
    parser.add_argument("--bfs", default="", help="bfs 4.1.4, or empty")
    parser.add_argument("--bfs-note", default="", help="why bfs is missing")
    parser.add_argument("--slowfs", default="")
    parser.add_argument("--microbench", default="")
    parser.add_argument("--listfill", default="")
    parser.add_argument("--commit", default="")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--slow-runs", type=int, default=3)
    parser.add_argument("--slow-delay-us", type=int, default=500)
    parser.add_argument("--slow-threads", type=int, default=32)
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--quiet-cores", type=float, default=3,
                        help="busy cores of other work below which a command is timed")
    parser.add_argument("--quiet-wait", type=int, default=60,
                        help="seconds to wait for that before timing it anyway")
    parser.add_argument("--attempts", type=int, default=3,
                        help="times a command is timed at most while other work disturbs it")
    parser.add_argument("--only", default="",
                        help="comma-separated blocks: " + ", ".join(
                            SEARCH_SHAPES + ["cold", "flat-1m", "chain-20k", "slow", "listfill",
                                             "micro"]))
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    Bench(args).run()


if __name__ == "__main__":
    main()
