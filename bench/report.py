#!/usr/bin/python3
"""Turns the figures bench/measure.py wrote into the Markdown report: the table of the goals
first, then the trees, one table of commands per tree, the window's list and the
micro-benchmarks.

Usage: report.py RAW.json > results.md

Every goal is written once, in GOALS below; a goal whose figures are missing says why.
"""

import json
import sys
from dataclasses import dataclass

CONDITIONS = ["warm", "two cores", "cold", "slow"]
MIB = 1024 * 1024


@dataclass(frozen=True)
class Ratio:
    """A goal on the ratio of two medians measured on the same tree: MEASURED's over AGAINST's,
    each a (condition, tool, pattern), on SHAPES (by default the trees of the search goals)."""
    text: str
    measured: tuple
    against: tuple
    limit: float
    shapes: tuple = ()
    strict: bool = False  # the ratio must stay below the limit, not reach it

    def rows(self, raw):
        for shape in self.shapes or search_shapes(raw):
            mine, theirs = find(raw, shape, *self.measured), find(raw, shape, *self.against)
            missing = why_missing(raw, mine, self.measured) or why_missing(raw, theirs,
                                                                          self.against)
            limit = f"{'<' if self.strict else '≤'} {self.limit:.2f} ×"
            if missing:
                yield self.text, shape, missing, limit, "not measured"
                continue
            ratio = mine["median"] / theirs["median"]
            yield (self.text, shape,
                   f"{mine['median']:.3f} s / {theirs['median']:.3f} s = {ratio:.2f} ×", limit,
                   verdict(ratio, self.limit, self.strict))


@dataclass(frozen=True)
class Memory:
    """The peak resident memory of (condition, tool, pattern) on SHAPE against
    FACTOR × the bytes of the paths found + EXTRA_MIB."""
    text: str
    measured: tuple
    shape: str
    factor: float
    extra_mib: int

    def rows(self, raw):
        mine = find(raw, self.shape, *self.measured)
        tree = raw["trees"].get(self.shape, {})
        missing = why_missing(raw, mine, self.measured)
        if not missing and "rss_kib" not in mine:
            missing = "no peak memory"
        if not missing and "found_bytes" not in tree:
            missing = "the bytes of the paths are unknown"
        if missing:
            yield self.text, self.shape, missing, "", "not measured"
            return
        limit = self.factor * tree["found_bytes"] + self.extra_mib * MIB
        peak = mine["rss_kib"] * 1024
        yield (self.text, self.shape,
               f"{peak / MIB:.0f} MiB for {tree['found_bytes'] / MIB:.0f} MiB of paths",
               f"≤ {self.factor} × paths + {self.extra_mib} MiB = {limit / MIB:.0f} MiB",
               verdict(peak, limit))


@dataclass(frozen=True)
class ListFill:
    """A goal of the window's list: VALUE ≤ LIMIT, each computed from its figures."""
    text: str
    value: object  # figures -> the value measured
    limit: object  # figures -> its limit
    unit: str  # "s" or "MiB"

    def rows(self, raw):
        fill = raw.get("listfill")
        if not fill:
            yield self.text, "tree-1m", "not run (no window built)", "", "not measured"
            return
        figures = fill["figures"]
        if fill["status"] != 0 or "median_s" not in figures:
            yield self.text, fill["shape"], f"failed: {fill['stderr']}", "", "not measured"
            return
        value, limit = self.value(figures), self.limit(figures)
        scale = MIB if self.unit == "MiB" else 1
        yield (self.text, fill["shape"], f"{value / scale:.3f} {self.unit}",
               f"≤ {limit / scale:.3f} {self.unit}", verdict(value, limit))


# The made trees and /usr, whose goals differ.
MADE = ("tree-1m", "onesub-1m", "skew-1m", "upper-1m")
USR = ("usr",)

GOALS = [
    Ratio("`rummage -r '*'` ≤ 0.80 × bfs 4.1.4, warm, all cores", ("warm", "rummage", "*"),
          ("warm", "bfs", "*"), 0.80, MADE),
    Ratio("`rummage -r '*'` ≤ 0.90 × bfs 4.1.4, warm, all cores", ("warm", "rummage", "*"),
          ("warm", "bfs", "*"), 0.90, USR),
    Ratio("`rummage -r '*'` ≤ 0.90 × bfs 4.1.4, cold (indicative)", ("cold", "rummage", "*"),
          ("cold", "bfs", "*"), 0.90, ("tree-1m",)),
    Ratio("`rummage -r '*.txt'` ≤ 0.50 × bfs 4.1.4 `-iname '*.txt'`",
          ("warm", "rummage", "*.txt"), ("warm", "bfs", "*.txt"), 0.50),
    Ratio("`rummage -r -s '*'` ≤ 1.20 × bfs 4.1.4 (unsorted)", ("warm", "rummage -s", "*"),
          ("warm", "bfs", "*"), 1.20, MADE),
    Ratio("`rummage -r -s '*'` ≤ 1.50 × bfs 4.1.4 (unsorted)", ("warm", "rummage -s", "*"),
          ("warm", "bfs", "*"), 1.50, USR),
    Ratio("two cores: `rummage -r '*'` ≤ 0.90 × bfs 4.1.4 on the same two",
          ("two cores", "rummage", "*"), ("two cores", "bfs", "*"), 0.90, MADE),
    Ratio("two cores: `rummage -r '*'` ≤ 1.00 × bfs 4.1.4 on the same two (0.90 the aim)",
          ("two cores", "rummage", "*"), ("two cores", "bfs", "*"), 1.00, USR),
    Ratio("`rummage -j 1 -r '*'` ≤ 1.02 × the same at the baseline",
          ("warm", "rummage -j 1", "*"), ("warm", "rummage-before -j 1", "*"), 1.02),
    Ratio("slow file system: `rummage -r '*'` ahead of bfs 4.1.4", ("slow", "rummage", "*"),
          ("slow", "bfs", "*"), 1.0, ("slow",), True),
    Ratio("slow file system: `rummage -r '*'` ahead of fd", ("slow", "rummage", "*"),
          ("slow", "fd", "*"), 1.0, ("slow",), True),
    Memory("peak memory of `rummage -r '*'`", ("warm", "rummage", "*"), "tree-1m", 1.3, 48),
    Memory("peak memory of `rummage -r -s '*'`", ("warm", "rummage -s", "*"), "tree-1m", 1.3, 48),
    Ratio("`rummage -r '*'` no slower than the baseline (5 % for noise)",
          ("warm", "rummage", "*"), ("warm", "rummage-before", "*"), 1.05,
          ("flat-1m", "chain-20k")),
    ListFill("window: list filled and painted after `Execute` returns",
             lambda figures: figures["median_s"], lambda figures: 0.25, "s"),
    ListFill("window: memory of the filled list ≤ its paths + 48 bytes a line",
             lambda figures: max(figures["list_bytes"], figures["heap_growth_bytes"]),
             lambda figures: figures["path_bytes"] + 48 * figures["lines"], "MiB"),
]


def search_shapes(raw):
    """The trees of the search goals: as measure.py lists them, or for figures written before
    it did, the trees it ran on two cores (it does that on those alone)."""
    return raw.get("search_shapes") or list(dict.fromkeys(
        r["shape"] for r in raw["results"] if r["condition"] == "two cores"))


def find(raw, shape, condition, tool, pattern):
    for record in raw["results"]:
        if (record["shape"], record["condition"], record["tool"], record["pattern"]) == \
                (shape, condition, tool, pattern):
            return record
    return None


def why_missing(raw, record, key):
    """Why the median of RECORD (measured for KEY) is missing, or "" when it is there."""
    if record is None:
        tool = key[1]
        if tool == "bfs" and raw.get("bfs_note"):
            return raw["bfs_note"]
        if tool == "rummage-before":
            return "no build before read-ahead to compare with (this build is it)"
        if tool == "rummage -j 1" and not raw.get("threads_option"):
            return "this build has no -j"
        return "not run"
    return "" if "median" in record else record["status"]


def verdict(value, limit, strict=False):
    if value < limit or (value == limit and not strict):
        return "yes"
    return f"**NO** (+{(value / limit - 1) * 100:.0f} %)"


def count(number):
    return f"{number:,}" if isinstance(number, int) else "–"


def expected_count(raw, shape, pattern):
    """The number of files a command with PATTERN must find on SHAPE, or None."""
    tree = raw["trees"].get(shape, {})
    if pattern == "*":
        return tree.get("found_files", tree.get("files"))
    if "txt" in tree:
        return tree["txt"]
    reference = find(raw, shape, "warm", "find", pattern)
    return reference.get("found") if reference else None


def header(raw):
    m = raw["machine"]
    before = raw.get("baseline_commit") or "none (this build is the walk before read-ahead)"
    load = "/".join(f"{x:.1f}" for x in raw["load_before"])
    load_after = "/".join(f"{x:.1f}" for x in raw.get("load_after", raw["load_before"]))
    runs = raw["runs"]
    yield f"Measured {raw['date']}, commit {raw['commit']}; the walk before read-ahead: {before}."
    yield ""
    yield (f"Machine: {m['cores']} cores ({m['usable_cores']} usable), {m['cpu']}, "
           f"{m['memory_gib']} GiB memory, Linux {m['kernel']}, trees on {m['filesystem']} "
           f"({m['directory']}). Load average (1/5/15 min) {load} before, {load_after} after. "
           f"Medians of {runs['warm']} runs warm, {runs['cold']} cold, {runs['slow']} on the slow "
           "file system.")
    if not raw.get("threads_option"):
        yield ""
        yield "This build has no `-j`: every search runs on one thread."


def goals_table(raw):
    yield "| goal | tree | measured | limit | met |"
    yield "|---|---|---|---|---|"
    for goal in GOALS:
        for cells in goal.rows(raw):
            yield "| " + " | ".join(cells) + " |"


def trees_table(raw):
    yield "| tree | what | files | directories | depth | MiB of paths |"
    yield "|---|---|---|---|---|---|"
    for name, tree in raw["trees"].items():
        files = count(tree.get("found_files"))
        if "txt" in tree:
            files += f" ({count(tree['txt'])} `*.txt`)"
        mib = f"{tree['found_bytes'] / MIB:.0f}" if "found_bytes" in tree else "–"
        yield (f"| {name} | {tree['what']} | {files} | {count(tree.get('found_directories'))} | "
               f"{count(tree.get('depth'))} | {mib} |")


def shape_table(raw, shape):
    yield "| runs | command | median s (fastest–slowest) | × bfs 4.1.4 | × floor | CPU s |" \
          " files found | max RSS MiB | others' cores |"
    yield "|---|---|---|---|---|---|---|---|---|"
    records = [r for r in raw["results"] if r["shape"] == shape]
    records.sort(key=lambda r: CONDITIONS.index(r["condition"]))
    for record in records:
        condition, pattern = record["condition"], record["pattern"]
        bfs = find(raw, shape, condition, "bfs", pattern)
        floor = find(raw, shape, condition, "floor", "*") or find(raw, shape, "warm", "floor", "*")
        median = "–"
        if "median" in record:
            median = f"{record['median']:.3f} ({record['min']:.3f}–{record['max']:.3f})"
        found = count(record.get("found"))
        expected = expected_count(raw, shape, pattern)
        if isinstance(record.get("found"), int) and expected is not None and \
                record["found"] != expected:
            found = f"**{found} of {count(expected)}**"
        rss = f"{record['rss_kib'] / 1024:.0f}" if record.get("rss_kib") else "–"
        cpu = f"{record['user'] + record['system']:.2f}" if "user" in record else "–"
        busy = "–"
        if "others_cores" in record:
            busy = f"{record['busy_cores']:.1f}, {record['others_cores']:.1f}"
        label = f"`{record['label']}`"
        if record["status"] != "ok":
            label += f" ({record['status']})"
        yield (f"| {condition} | {label} | {median} | {ratio(record, bfs)} | "
               f"{ratio(record, floor)} | {cpu} | {found} | {rss} | {busy} |")


def ratio(record, reference):
    if reference and "median" in record and "median" in reference:
        return f"{record['median'] / reference['median']:.2f}"
    return "–"


def listfill_lines(raw):
    fill = raw.get("listfill")
    if not fill:
        return
    f = fill["figures"]
    yield ""
    yield f"### The window's list after a search of {fill['shape']} (offscreen)"
    yield ""
    if fill["status"] != 0 or "median_s" not in f:
        yield f"- failed: {fill['stderr']}"
        return
    yield f"- {f['lines']:,.0f} lines, {f['path_bytes'] / MIB:.0f} MiB of paths"
    yield (f"- filled and painted after `Execute` returned: median {f['median_s']:.3f} s of "
           f"{f['runs']:.0f} runs ({f['fastest_s']:.3f} to {f['slowest_s']:.3f})")
    yield (f"- memory of the filled list: {f['list_bytes'] / MIB:.1f} MiB held by its lines, "
           f"heap grown by {f['heap_growth_bytes'] / MIB:.1f} MiB")
    yield f"- paint events of the list in the last run: {f['paints']:.0f}"


def micro_lines(raw):
    if not raw.get("micro"):
        return
    yield ""
    yield "### Micro-benchmarks (Google Benchmark; time per name, per call or per fill of the list)"
    yield ""
    yield "| benchmark | time | per path | heap / bytes of paths |"
    yield "|---|---|---|---|"
    for m in raw["micro"]:
        if "real_time" not in m:
            yield f"| {m['name']} | {m['error']} | | |"
            continue
        name = m["name"] + (f" ({m['error']})" if m.get("error") else "")
        per_path = f"{m['per_path'] * 1e9:.1f} ns" if m.get("per_path") else ""
        heap = f"{m['heap_per_byte']:.2f}" if m.get("heap_per_byte") else ""
        yield f"| {name} | {m['real_time']:.4g} {m['time_unit']} | {per_path} | {heap} |"


def report(raw):
    yield from header(raw)
    yield ""
    yield "### Goals"
    yield ""
    yield from goals_table(raw)
    yield ""
    yield "### Trees"
    yield ""
    yield from trees_table(raw)
    shapes = list(dict.fromkeys(record["shape"] for record in raw["results"]))
    for shape in shapes:
        yield ""
        yield f"### {shape}: {raw['trees'].get(shape, {}).get('what', '')}"
        yield ""
        yield from shape_table(raw, shape)
    messages = [f"- {r['shape']}, {r['condition']}, `{r['label']}`: {r['stderr_lines']} lines, "
                f"the first: {r['stderr_first']}" for r in raw["results"] if "stderr_lines" in r]
    notes = [f"- {note}" for note in raw.get("notes", [])]
    if messages or notes:
        yield ""
        yield "### Notes and messages on standard error"
        yield ""
        yield from notes + messages
    yield from listfill_lines(raw)
    yield from micro_lines(raw)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py RAW.json")
    with open(sys.argv[1], encoding="utf-8") as source:
        raw = json.load(source)
    for line in report(raw):
        print(line)


if __name__ == "__main__":
    main()
