#!/usr/bin/env python3
"""The benchmark's report: the raw figures of one bench/run become the Markdown
tables and an SVG chart of the speeds.

    bench/report.py FIGURES [--markdown FILE] [--svg FILE]

FIGURES is the folder bench/run leaves beside its tables (for instance
bench/out/latest.figures), so a report can be made again from the same
measurements:

    results        one line per timed run: file tool phase wall-seconds
                   peak-RSS-KiB user-seconds system-seconds
    sizes          file tool compressed-bytes; "skip SIZE" for a scaling size
                   left out for want of memory
    trees          name files bytes, for the trees of the many-files tables
                   (many, tiny) and the files of the pipe table (pipe:FILE,
                   one file each); absent in older figures
    corpus_sizes   file original-bytes, in the order of the tables
    SOURCES        where each corpus file came from, one line each
    meta           name=value lines: measured, cpu, kernel, revision,
                   filesystem, peers, quick, runs, scaling, scale_sizes

The Markdown goes to standard output unless --markdown names a file.
Standard library only.
"""

import argparse
import math
import os
import sys
from dataclasses import dataclass

# ------------------------------------------------------------------ goals
# The goals the project set itself: 1.5 x a published 4-stream Huffman coder
# on the text, headers and library files, multiples of the peers, 1.5 GB/s on
# data that does not compress, 8 MiB and a flat memory curve, twice cat at
# start-up; twice zstd and near cp -r on a tree of small files, a pipe ahead
# of zstd in the same pipe, and memory bounded for 100,000 files. One or two rows of
# the goals table each, in this order.


@dataclass(frozen=True)
class Speed:  # vlumo's MB/s on a file, at least
    file: str
    phase: str  # "enc" or "dec"
    least: int


@dataclass(frozen=True)
class PeerMultiple:  # vlumo's speed over a peer's on a file, at least
    what: str
    file: str
    phase: str
    peer: str
    least: float


@dataclass(frozen=True)
class AsFastAsCat:  # shown, not judged
    file: str


@dataclass(frozen=True)
class PeakRss:  # every vlumo / unvlumo run above, at most
    most_mib: int


@dataclass(frozen=True)
class FlatMemory:  # peak RSS at 4 GiB less at 1 MiB, within
    within_mib: int


@dataclass(frozen=True)
class LinearTime:  # MB/s at 4 GiB over MB/s at 1 GiB, shown, not judged
    pass


@dataclass(frozen=True)
class AllCoresOverCat:  # vlumo at all cores over cat's copy, every file, both ways, at least
    least: float


@dataclass(frozen=True)
class AllCoresAhead:  # vlumo at all cores ahead of these peers (at all cores), every file
    phase: str
    peers: tuple


@dataclass(frozen=True)
class AllCoresMultiple:  # vlumo at all cores over one peer at all cores, every file, at least
    peer: str
    least: float


@dataclass(frozen=True)
class OneThreadAsBefore:  # VLUMO_THREADS=1 against the one-thread figures measured before threads
    file: str
    phase: str
    before: int
    within: float


@dataclass(frozen=True)
class AllCoresPeakRss:  # every run at all cores, at most
    most_mib: int


@dataclass(frozen=True)
class AllCoresFlatMemory:  # peak RSS at all cores, 4 GiB less 1 MiB, within
    within_mib: int


@dataclass(frozen=True)
class StartUp:  # a 1-byte file's wall time over cat's, at most
    phase: str
    most: float


@dataclass(frozen=True)
class ManyFilesMultiple:  # the many-files tree, vlumo's speed over a peer's, both ways, at least
    peer: str
    least: float


@dataclass(frozen=True)
class ManyFilesCpu:  # the many-files tree, vlumo's CPU time (user + system) over a peer's, both ways, at most
    peer: str
    most: float


@dataclass(frozen=True)
class SmallFileWithin:  # one small file, vlumo's wall time over a peer's, in memory, at most
    peer: str
    most: float


@dataclass(frozen=True)
class ManyFilesNearCopy:  # the many-files tree, vlumo's time over cp -r's, both ways, at most
    most: float


@dataclass(frozen=True)
class PipeOverPeer:  # a file from cat through vlumo's pipe over the peer's in the same pipe, each pipe file, at least
    phase: str
    least: float


@dataclass(frozen=True)
class ManyFilesPeakRss:  # the run of the tiny files, both ways, at most
    files: int
    most_mib: int


GOALS = [
    Speed("text.txt", "enc", 909),
    Speed("text.txt", "dec", 977),
    Speed("headers.tar", "enc", 873),
    Speed("headers.tar", "dec", 929),
    Speed("lib.so", "enc", 843),
    Speed("lib.so", "dec", 950),
    PeerMultiple("encode text.txt ≥ 5 × pigz -H", "text.txt", "enc", "pigz", 5),
    PeerMultiple("decode text.txt ≥ 4 × pigz -d", "text.txt", "dec", "pigz", 4),
    PeerMultiple("decode text.txt ≥ 1 × zstd -d", "text.txt", "dec", "zstd", 1),
    Speed("random.bin", "enc", 1500),
    Speed("random.bin", "dec", 1500),
    Speed("pkg.deb", "enc", 1500),
    Speed("pkg.deb", "dec", 1500),
    AsFastAsCat("same.bin"),
    PeakRss(8),
    FlatMemory(1),
    LinearTime(),
    StartUp("enc", 2),
    StartUp("dec", 2),
    # All cores: the work as cheap as copying the file, ahead of the fastest
    # peers, one thread no slower than before the threads came, memory
    # bounded and flat. The one-thread figures before are commit 107b125's;
    # `bench/run --baseline 107b125` measures that commit beside ours, and
    # the rows then compare the two in the same run.
    AllCoresOverCat(0.9),
    AllCoresAhead("enc", ("zstd-mt", "igzip-mt")),
    AllCoresAhead("dec", ("zstd-mt", "igzip-mt", "libdeflate")),
    AllCoresMultiple("pigz-mt", 2),
    OneThreadAsBefore("text.txt", "enc", 949, 0.03),
    OneThreadAsBefore("text.txt", "dec", 1054, 0.03),
    OneThreadAsBefore("headers.tar", "enc", 1062, 0.03),
    OneThreadAsBefore("headers.tar", "dec", 1081, 0.03),
    OneThreadAsBefore("lib.so", "enc", 1061, 0.03),
    OneThreadAsBefore("lib.so", "dec", 1014, 0.03),
    OneThreadAsBefore("pkg.deb", "enc", 1416, 0.03),
    OneThreadAsBefore("pkg.deb", "dec", 1850, 0.03),
    OneThreadAsBefore("random.bin", "enc", 1376, 0.03),
    OneThreadAsBefore("random.bin", "dec", 1853, 0.03),
    AllCoresPeakRss(64),
    AllCoresFlatMemory(2),
    # In scripts and pipelines: a tree of small files in one process each
    # way, well ahead of the fastest peer and near the cost of copying it;
    # from a pipe, encoding at least as fast as zstd's fastest level on all
    # cores and decoding half again as fast as zstd's, in the same pipe;
    # memory bounded by the work in flight, never by the number of files
    # (measured by full runs only). A tree of small files costs no more CPU
    # than the peer's, on a disk as in memory, and stays well ahead of it on
    # two CPUs too; one small file costs no more than gzip's run.
    ManyFilesMultiple("zstd", 2),
    ManyFilesCpu("zstd", 1.5),
    SmallFileWithin("gzip", 1.0),
    ManyFilesNearCopy(1.5),
    PipeOverPeer("enc", 1),
    PipeOverPeer("dec", 1.5),
    ManyFilesPeakRss(100000, 64),
]

# The tools in the order of the tables' columns, with their column names.
TOOLS = [
    ("vlumo", "vlumo / unvlumo"),
    ("pigz", "pigz -H -p 1"),
    ("zstd", "zstd -1 -T1"),
    ("gzip", "gzip -1"),
]
# The same on all cores: vlumo at the CPUs' count of threads, the peers at
# theirs (libdeflate-gzip has no threads; it is here as the fastest deflate).
TOOLS_MT = [
    ("vlumo-mt", "vlumo / unvlumo"),
    ("pigz-mt", "pigz -H -p all / -d"),
    ("zstd-mt", "zstd -1 -T0 / -d"),
    ("igzip-mt", "igzip -0 -T all / -d"),
    ("libdeflate", "libdeflate-gzip -1 / -d"),
]
NAME = dict(TOOLS + TOOLS_MT)
# The many-files tools, each with all the tree's files as arguments, and the
# floor, a copy of the tree; encode / decode.
MANY_TOOLS = [
    ("vlumo", "`vlumo *` / `unvlumo *.vlz`"),
    ("zstd", "`zstd -1 -q *` / `zstd -d -q *.zst`"),
    ("pigz", "`pigz -k *` / `pigz -dk *.gz`"),
    ("gzip", "`gzip -1 -k *` / `gzip -dk *.gz`"),
]
MANY_SHORT = {"zstd": "zstd -1 -q", "pigz": "pigz -k", "gzip": "gzip -1 -k", "cp": "cp -r"}
# The many-files tree where it is written: in memory and on a disk, on all
# the CPUs and on two; each key's label, from the run's meta.
MANY_PLACES = ["many", "many-disk", "many-2cpus", "many-disk-2cpus"]


def place_label(fig, key):
    """Where the runs of `key` were made, in a few words."""
    disk = fig.meta.get("disk", "")
    where = ("disk (%s)" % disk.split(",")[0]) if "disk" in key else "RAM (%s)" % fig.meta.get("filesystem_type",
                                                                                          "tmpfs")
    cpus = ("2 CPUs (%s)" % fig.meta.get("two_cpus", "?")) if key.endswith("2cpus") else "%s CPUs" % fig.meta.get(
        "cpus", "all")
    return "%s, %s" % (where, cpus)

MANY_SHORT_DEC = {"zstd": "zstd -d -q", "pigz": "pigz -dk", "gzip": "gzip -dk"}
# The pipe table: these corpus files from cat through a pipe into vlumo and
# back, against zstd (-1 -T0 / -d) in the same pipe, under "pipe:FILE" in the
# figures.
PIPE_FILES = ("text.txt", "headers.tar")
PHASE_WORD = {"enc": "encode", "dec": "decode"}
MIB = 1048576
GIB = 1073741824

# ------------------------------------------------------------------ figures


class Figures:
    """The measurements of one run, and the figures derived from them."""

    def __init__(self, folder):
        self.meta = {}
        with open(os.path.join(folder, "meta"), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if "=" in line:
                    name, value = line.split("=", 1)
                    self.meta[name] = value
        with open(os.path.join(folder, "SOURCES"), encoding="utf-8") as f:
            self.sources = [line.rstrip("\n") for line in f if line.strip()]

        self.size = {}  # file -> original bytes
        self.files = []  # the measured corpus files, in order
        for fields in _lines(folder, "corpus_sizes"):
            self.size[fields[0]] = float(fields[1])
            self.files.append(fields[0])

        self.packed = {}  # (file, tool) -> compressed bytes
        self.skipped = set()  # scaling sizes left out
        for fields in _lines(folder, "sizes"):
            if fields[0] == "skip":
                self.skipped.add(int(fields[1]))
            else:
                self.packed[fields[0], fields[1]] = float(fields[2])

        self.wall = {}  # (file, tool, phase) -> [seconds], in run order
        self.user = {}
        self.system = {}
        self.rss = {}  # (file, tool, phase) -> highest KiB
        for fields in _lines(folder, "results"):
            key = (fields[0], fields[1], fields[2])
            self.wall.setdefault(key, []).append(float(fields[3]))
            self.user.setdefault(key, []).append(float(fields[5]))
            self.system.setdefault(key, []).append(float(fields[6]))
            self.rss[key] = max(self.rss.get(key, float(fields[4])), float(fields[4]))

        self.trees = {}  # name -> (files, bytes)
        if os.path.exists(os.path.join(folder, "trees")):
            for fields in _lines(folder, "trees"):
                self.trees[fields[0]] = (int(fields[1]), float(fields[2]))

        self.quick = self.meta.get("quick") == "1"
        self.runs = int(self.meta.get("runs", "0"))
        self.scaling = self.meta.get("scaling") == "1"
        self.scale_sizes = [int(s) for s in self.meta.get("scale_sizes", "").split()]

    def median(self, key, table=None):
        """The median wall time (or of `table`), -1 when never measured."""
        values = sorted((table if table is not None else self.wall).get(key, []))
        n = len(values)
        if n == 0:
            return -1
        return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2

    def cpu(self, key):
        """The median CPU time (user + system) of the runs, -1 when never
        measured."""
        values = sorted(u + s for u, s in zip(self.user.get(key, []), self.system.get(key, [])))
        n = len(values)
        if n == 0:
            return -1
        return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2

    def rate(self, file, tool, phase):
        """MB/s of the original size at the median time, -1 when unmeasured."""
        m = self.median((file, tool, phase))
        return self.bytes(file) / 1e6 / m if m > 0 else -1

    def bytes(self, file):
        """The original bytes of a corpus file or a tree, 0 when unknown."""
        return self.trees[file][1] if file in self.trees else self.size.get(file, 0)

    def files_rate(self, tree, tool, phase):
        """Files per second through a tree at the median time, -1 when
        unmeasured."""
        m = self.median((tree, tool, phase))
        return self.trees[tree][0] / m if m > 0 and tree in self.trees else -1

    def spread(self, file, tool, phase):
        """The median rate with the slowest and fastest run, so that a near
        miss can be told from noise."""
        times = self.wall.get((file, tool, phase), [])
        if len(times) < 2:
            return fmt(self.rate(file, tool, phase))
        size = self.bytes(file) / 1e6
        return "%s (%s–%s)" % (fmt(self.rate(file, tool, phase)), fmt(size / max(times)), fmt(size / min(times)))

    def peak(self, file, tool, phase):
        """Highest peak RSS in KiB; 0 when never measured."""
        return self.rss.get((file, tool, phase), 0)

    def scaling_rows(self):
        """(size, label, figures key or None when skipped) per scaling size."""
        rows = []
        for s in self.scale_sizes:
            label = ("%g GiB" % (s / GIB)) if s >= GIB else ("%g MiB" % (s / MIB))
            rows.append((s, label, None if s in self.skipped else "scale%d" % s))
        return rows


def _lines(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return [line.split() for line in f if line.strip()]


def fmt(x):
    return "–" if x < 0 else ("%.0f" % x if x >= 100 else "%.1f" % x)


def ratio(a, b):
    return "–" if a < 0 or b <= 0 else "%.2f" % (a / b)


def mib(kib):
    return "–" if kib < 0 else "%.2f" % (kib / 1024)


def seconds(x):
    return "–" if x < 0 else "%.3f" % x


def verdict(ok):
    return "yes" if ok else "**no**"


# ------------------------------------------------------------------ tables


def speed_tables(w, fig, tools, speed_heading, ratio_heading):
    """The speed of every tool on every file, then ours (the first of
    `tools`) over each of the others and over cat."""
    ours, peers = tools[0][0], tools[1:]
    w(speed_heading + "\n\n")
    w("| file | MB |" + "".join(" %s |" % name for _, name in tools) + " cat > new file |\n")
    w("|---|--:|" + "--:|" * len(tools) + "--:|\n")
    for f in fig.files:
        w("| %s | %.1f |" % (f, fig.size[f] / 1e6))
        for tool, _ in tools:
            w(" %s / %s |" % (fmt(fig.rate(f, tool, "enc")), fmt(fig.rate(f, tool, "dec"))))
        w(" %s |\n" % fmt(fig.rate(f, "cat", "copy")))

    w("\n" + ratio_heading + "\n\n")
    w("| file |" + "".join(" ÷ %s |" % name for _, name in peers) + " ÷ cat |\n")
    w("|---|" + "--:|" * len(peers) + "--:|\n")
    for f in fig.files:
        e, d = fig.rate(f, ours, "enc"), fig.rate(f, ours, "dec")
        w("| %s |" % f)
        for tool, _ in peers:
            w(" %s / %s |" % (ratio(e, fig.rate(f, tool, "enc")), ratio(d, fig.rate(f, tool, "dec"))))
        c = fig.rate(f, "cat", "copy")
        w(" %s / %s |\n" % (ratio(e, c), ratio(d, c)))


def many_tables(w, fig):
    """The trees of many files: each tool's speed in files/s and MB/s, its
    peak RSS and compressed size, then vlumo's speed over each."""
    for tree, runs_word in (("many", "median of %d runs" % fig.runs), ("tiny", "one run")):
        if tree not in fig.trees or fig.median((tree, "cp", "copy")) < 0:
            continue
        files, size = fig.trees[tree]
        tools = [(t, n) for t, n in MANY_TOOLS if fig.median((tree, t, "enc")) > 0]
        w("\n### %s files of %.1f MB in all (%s; one process per command, all the files as arguments, "
          "in a fresh copy of the tree; every file checked with diff -r; encode / decode)\n\n" % (
              "{:,}".format(files), size / 1e6, runs_word))
        if tree == "many":
            w("In %s.\n\n" % place_label(fig, tree))
        w("| command | files/s | MB/s | CPU s (user + system) | peak RSS MiB | compressed bytes |\n")
        w("|---|--:|--:|--:|--:|--:|\n")
        for tool, name in tools:
            packed = fig.packed.get((tree, tool), 0)
            w("| %s | %s / %s | %s / %s | %s / %s | %s / %s | %.0f (%.1f%%) |\n" % (
                name, fmt(fig.files_rate(tree, tool, "enc")), fmt(fig.files_rate(tree, tool, "dec")),
                fmt(fig.rate(tree, tool, "enc")), fmt(fig.rate(tree, tool, "dec")), seconds(fig.cpu((tree, tool, "enc"))),
                seconds(fig.cpu((tree, tool, "dec"))), mib(fig.peak(tree, tool, "enc")),
                mib(fig.peak(tree, tool, "dec")), packed, 100 * packed / size if size else 0))
        w("| `cp -r` of the tree (the floor) | %s | %s | %s | %s | – |\n" % (
            fmt(fig.files_rate(tree, "cp", "copy")), fmt(fig.rate(tree, "cp", "copy")),
            seconds(fig.cpu((tree, "cp", "copy"))), mib(fig.peak(tree, "cp", "copy"))))

        peers = [t for t, _ in tools if t != "vlumo"] + ["cp"]
        w("\nvlumo / unvlumo against each (speed ratio; encode / decode):\n\n")
        w("|" + "".join(" ÷ %s |" % MANY_SHORT[p] for p in peers) + "\n")
        w("|" + "--:|" * len(peers) + "\n")
        e, d = fig.rate(tree, "vlumo", "enc"), fig.rate(tree, "vlumo", "dec")
        w("|" + "".join(" %s / %s |" % (ratio(e, fig.rate(tree, p, "copy" if p == "cp" else "enc")),
                                         ratio(d, fig.rate(tree, p, "copy" if p == "cp" else "dec"))) for p in peers)
          + "\n")


def places_table(w, fig):
    """The many-files tree in memory and on a disk, on all the CPUs and on
    two: vlumo against zstd -1 -q in each, wall and CPU time."""
    keys = [k for k in MANY_PLACES if fig.median((k, "vlumo", "enc")) > 0 and fig.median((k, "zstd", "enc")) > 0]
    if len(keys) < 2 or "many" not in fig.trees:
        return
    files, size = fig.trees["many"]
    w("\n### The same %s files where they are written: in RAM and on a disk, on all CPUs and on two "
      "(median of %d runs each, interleaved; encode / decode)\n\n" % ("{:,}".format(files), fig.runs))
    if fig.meta.get("disk"):
        w("The disk: %s. Before each timed run the file system is synced, untimed.\n\n" % fig.meta["disk"])
    w("| where | vlumo s | zstd -1 -q / -d -q s | ÷ zstd (speed) | vlumo CPU s | zstd CPU s | CPU ÷ zstd |\n")
    w("|---|--:|--:|--:|--:|--:|--:|\n")
    for k in keys:
        t = {(tool, ph): fig.median((k, tool, ph)) for tool in ("vlumo", "zstd") for ph in ("enc", "dec")}
        c = {(tool, ph): fig.cpu((k, tool, ph)) for tool in ("vlumo", "zstd") for ph in ("enc", "dec")}
        w("| %s | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s |\n" % (
            place_label(fig, k), seconds(t["vlumo", "enc"]), seconds(t["vlumo", "dec"]), seconds(t["zstd", "enc"]),
            seconds(t["zstd", "dec"]), ratio(t["zstd", "enc"], t["vlumo", "enc"]),
            ratio(t["zstd", "dec"], t["vlumo", "dec"]), seconds(c["vlumo", "enc"]), seconds(c["vlumo", "dec"]),
            seconds(c["zstd", "enc"]), seconds(c["zstd", "dec"]), ratio(c["vlumo", "enc"], c["zstd", "enc"]),
            ratio(c["vlumo", "dec"], c["zstd", "dec"])))


def small_file_table(w, fig):
    """One small file, a process each: vlumo against gzip -1 -k."""
    keys = [k for k in ("small", "small-disk") if fig.median((k, "vlumo", "enc")) > 0]
    if not keys:
        return
    size = fig.trees.get("small", (1, 0))[1]
    w("\n### One small file (%s bytes of text; a process per run, median of %d runs)\n\n" % (
        "{:,}".format(int(size)), len(fig.wall.get((keys[0], "vlumo", "enc"), []))))
    w("| where | `vlumo f` ms | `gzip -1 -k f` ms | ÷ gzip (time) | vlumo CPU ms | gzip CPU ms | "
      "container / .gz bytes |\n")
    w("|---|--:|--:|--:|--:|--:|--:|\n")
    for k in keys:
        v, g = fig.median((k, "vlumo", "enc")), fig.median((k, "gzip", "enc"))
        w("| %s | %.3f | %.3f | %s | %.3f | %.3f | %.0f / %.0f |\n" % (
            "disk (%s)" % fig.meta.get("disk", "?").split(",")[0] if k == "small-disk" else "RAM (%s)" %
            fig.meta.get("filesystem_type", "tmpfs"), v * 1000, g * 1000, ratio(v, g), fig.cpu((k, "vlumo", "enc")) * 1000,
            fig.cpu((k, "gzip", "enc")) * 1000, fig.packed.get((k, "vlumo"), 0), fig.packed.get((k, "gzip"), 0)))
    if "small-disk" in keys:
        w("\nOn the disk vlumo makes the container and its directory durable before it ends (two syncs); gzip "
          "syncs nothing.\n")


def two_cpus_table(w, fig):
    """One large file on two CPUs: vlumo against zstd -1 -T0 / zstd -d."""
    f = "text.txt"
    if fig.median((f, "vlumo-2cpus", "enc")) < 0:
        return
    w("\n### Two CPUs (taskset -c %s): %s, %.1f MB (median of %d runs; encode / decode)\n\n" % (
        fig.meta.get("two_cpus", "?"), f, fig.size.get(f, 0) / 1e6, fig.runs))
    w("| command | MB/s | CPU s (user + system) | peak RSS MiB |\n")
    w("|---|--:|--:|--:|\n")
    for tool, name in (("vlumo-2cpus", "vlumo / unvlumo (two threads)"), ("zstd-2cpus", "zstd -1 -T0 / zstd -d")):
        w("| %s | %s / %s | %s / %s | %s / %s |\n" % (
            name, fmt(fig.rate(f, tool, "enc")), fmt(fig.rate(f, tool, "dec")), seconds(fig.cpu((f, tool, "enc"))),
            seconds(fig.cpu((f, tool, "dec"))), mib(fig.peak(f, tool, "enc")), mib(fig.peak(f, tool, "dec"))))
    w("| cat > new file | %s | %s | %s |\n" % (fmt(fig.rate(f, "cat-2cpus", "copy")),
                                               seconds(fig.cpu((f, "cat-2cpus", "copy"))),
                                               mib(fig.peak(f, "cat-2cpus", "copy"))))
    w("\nvlumo / unvlumo ÷ zstd -1 -T0 / zstd -d: %s / %s × the speed.\n" % (
        ratio(fig.rate(f, "vlumo-2cpus", "enc"), fig.rate(f, "zstd-2cpus", "enc")),
        ratio(fig.rate(f, "vlumo-2cpus", "dec"), fig.rate(f, "zstd-2cpus", "dec"))))


def pipe_tables(w, fig):
    """Each pipe file from cat into vlumo and back, against zstd in the same
    pipe."""
    files = [f for f in PIPE_FILES if fig.median(("pipe:" + f, "vlumo", "enc")) >= 0]
    if not files:
        return
    w("\n### Pipes: from cat into each program and back (median of %d runs; every restored file compared with "
      "the original; encode / decode)\n\n" % fig.runs)
    w("`cat F \\| vlumo -c > x.vlz` / `cat x.vlz \\| unvlumo -c > /dev/null` against `cat F \\| zstd -1 -T0 -c > "
      "x.zst` / `cat x.zst \\| zstd -d -c > /dev/null`: the same pipe from the same cat.\n\n")
    w("| file | MB | vlumo / unvlumo MB/s | zstd -1 -T0 / zstd -d MB/s | ÷ zstd (encode / decode) "
      "| peak RSS MiB (vlumo / unvlumo) | compressed bytes (vlumo / zstd) |\n")
    w("|---|--:|--:|--:|--:|--:|--:|\n")
    for f in files:
        key = "pipe:" + f
        e, d = fig.rate(key, "vlumo", "enc"), fig.rate(key, "vlumo", "dec")
        pe, pd = fig.rate(key, "zstd", "enc"), fig.rate(key, "zstd", "dec")
        w("| %s | %.1f | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s |\n" % (
            f, fig.bytes(key) / 1e6, fmt(e), fmt(d), fmt(pe), fmt(pd), ratio(e, pe), ratio(d, pd),
            mib(fig.peak(key, "vlumo", "enc")), mib(fig.peak(key, "vlumo", "dec")),
            "%.0f" % fig.packed.get((key, "vlumo"), 0), "%.0f" % fig.packed.get((key, "zstd"), 0)))


def markdown(fig):
    out = []
    w = out.append
    m = fig.meta
    w("Measured %s on %s, Linux %s; %s.\n" % (m.get("measured", "?"), m.get("cpu", "?"), m.get("kernel", "?"),
                                              m.get("revision", "?")))
    w("Files in %s (%s, RAM) unless a table says otherwise; every round trip checked with cmp. The first tables "
      "have one thread per tool (vlumo with VLUMO_THREADS=1), the all-cores tables every tool at all the CPUs.\n" % (
          m.get("filesystem", "?"), m.get("filesystem_type", "tmpfs")))
    w("Peers: %s.\n" % m.get("peers", "?"))
    if fig.quick:
        w("**Quick run: a 4 MB corpus and few runs; the figures only show that the benchmark works.**\n")
    w("\nCorpus:\n\n")
    for line in fig.sources:
        w("- %s\n" % line)
    w("\n")

    speed_tables(w, fig, TOOLS, "### Speed (MB/s, 10^6 bytes of the original per second, median of %d runs; "
                 "encode / decode)" % fig.runs, "### vlumo / unvlumo against each peer (speed ratio; encode / decode)")

    w("\n### Compressed size (bytes, and % of the original)\n\n")
    w("| file | original |" + "".join(" %s |" % ("vlumo" if tool == "vlumo" else name) for tool, name in TOOLS) + "\n")
    w("|---|--:|" + "--:|" * len(TOOLS) + "\n")
    for f in fig.files:
        w("| %s | %.0f |" % (f, fig.size[f]))
        for tool, _ in TOOLS:
            packed = fig.packed.get((f, tool), 0)
            w(" %.0f (%.1f%%) |" % (packed, 100 * packed / fig.size[f]))
        w("\n")

    w("\n### Peak RSS (MiB, highest of the runs; encode / decode)\n\n")
    w("| file |" + "".join(" %s |" % name for _, name in TOOLS) + " cat |\n")
    w("|---|" + "--:|" * len(TOOLS) + "--:|\n")
    ours = 0  # the highest peak RSS of any vlumo / unvlumo run
    for f in fig.files:
        w("| %s |" % f)
        for tool, _ in TOOLS:
            w(" %s / %s |" % (mib(fig.peak(f, tool, "enc")), mib(fig.peak(f, tool, "dec"))))
        w(" %s |\n" % mib(fig.peak(f, "cat", "copy")))
        ours = max(ours, fig.peak(f, "vlumo", "enc"), fig.peak(f, "vlumo", "dec"))

    cpus = m.get("cpus", "?")
    mt_measured = any(fig.rate(f, "vlumo-mt", "enc") > 0 for f in fig.files)
    ours_mt = 0  # the highest peak RSS of any run at all cores
    if mt_measured:
        w("\n")
        speed_tables(w, fig, TOOLS_MT, "### All cores: speed (MB/s, median of %d runs; encode / decode; %s CPUs)" % (
            fig.runs, cpus), "### All cores: vlumo / unvlumo against each peer (speed ratio; encode / decode)")

        w("\n### All cores: compressed size (bytes) and peak RSS (MiB, highest of the runs; encode / decode)\n\n")
        w("| file |" + "".join(" %s |" % name for _, name in TOOLS_MT) + "\n")
        w("|---|" + "--:|" * len(TOOLS_MT) + "\n")
        for f in fig.files:
            w("| %s |" % f)
            for tool, _ in TOOLS_MT:
                w(" %.0f; %s / %s |" % (fig.packed.get((f, tool), 0), mib(fig.peak(f, tool, "enc")),
                                       mib(fig.peak(f, tool, "dec"))))
            w("\n")
            ours_mt = max(ours_mt, fig.peak(f, "vlumo-mt", "enc"), fig.peak(f, "vlumo-mt", "dec"))

    counts = [int(n) for n in m.get("thread_counts", "").split()]
    scaled = [n for n in counts if fig.rate("text.txt", "vlumo-t%d" % n, "enc") > 0]
    if scaled:
        w("\n### Thread scaling on text.txt (VLUMO_THREADS; median of %d runs)\n\n" % fig.runs)
        w("| threads | encode MB/s | ÷ 1 thread | decode MB/s | ÷ 1 thread | peak RSS MiB (enc / dec) "
          "| ÷ cat (enc / dec) |\n")
        w("|--:|--:|--:|--:|--:|--:|--:|\n")
        one_e = fig.rate("text.txt", "vlumo-t%d" % scaled[0], "enc")
        one_d = fig.rate("text.txt", "vlumo-t%d" % scaled[0], "dec")
        c = fig.rate("text.txt", "cat", "copy")
        for n in scaled:
            t = "vlumo-t%d" % n
            e, d = fig.rate("text.txt", t, "enc"), fig.rate("text.txt", t, "dec")
            w("| %d | %s | %s | %s | %s | %s / %s | %s / %s |\n" % (
                n, fmt(e), ratio(e, one_e), fmt(d), ratio(d, one_d), mib(fig.peak("text.txt", t, "enc")),
                mib(fig.peak("text.txt", t, "dec")), ratio(e, c), ratio(d, c)))

    small = big = giga = None  # the scaling runs of 1 MiB, 4 GiB and 1 GiB
    if fig.scaling:
        w("\n### Size scaling of vlumo / unvlumo (the text repeated; median time)\n\n")
        w("| input | encode s | user / system s | MB/s | peak RSS MiB | decode s | user / system s | MB/s "
          "| peak RSS MiB | container bytes | cat > new file MB/s |\n")
        w("|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n")
        for s, label, f in fig.scaling_rows():
            if f is None:
                w("| %s | skipped: not enough free memory ||||||||||\n" % label)
                continue
            fig.size[f] = s
            ke, kd = (f, "vlumo", "enc"), (f, "vlumo", "dec")
            w("| %s | %.3f | %.3f / %.3f | %s | %s | %.3f | %.3f / %.3f | %s | %s | %.0f | %s |\n" % (
                label,
                fig.median(ke), fig.median(ke, fig.user), fig.median(ke, fig.system),
                fmt(fig.rate(f, "vlumo", "enc")), mib(fig.peak(*ke)),
                fig.median(kd), fig.median(kd, fig.user), fig.median(kd, fig.system),
                fmt(fig.rate(f, "vlumo", "dec")), mib(fig.peak(*kd)),
                fig.packed.get((f, "vlumo"), 0), fmt(fig.rate(f, "cat", "copy"))))
            ours = max(ours, fig.peak(*ke), fig.peak(*kd))
            if s <= MIB:
                small = f
            if s >= 4 * GIB:
                big = f
            if GIB <= s < 4 * GIB:
                giga = f

    small_mt = big_mt = None
    if fig.scaling and any(fig.wall.get((f, "vlumo-mt", "enc")) for _, _, f in fig.scaling_rows() if f):
        w("\n### Size scaling at all cores (the same inputs; median time)\n\n")
        w("| input | encode s | MB/s | peak RSS MiB | decode s | MB/s | peak RSS MiB | cat > new file MB/s |\n")
        w("|--:|--:|--:|--:|--:|--:|--:|--:|\n")
        for s_, label, f in fig.scaling_rows():
            if f is None:
                w("| %s | skipped: not enough free memory |||||||\n" % label)
                continue
            ke, kd = (f, "vlumo-mt", "enc"), (f, "vlumo-mt", "dec")
            w("| %s | %.3f | %s | %s | %.3f | %s | %s | %s |\n" % (
                label, fig.median(ke), fmt(fig.rate(f, "vlumo-mt", "enc")), mib(fig.peak(*ke)),
                fig.median(kd), fmt(fig.rate(f, "vlumo-mt", "dec")), mib(fig.peak(*kd)),
                fmt(fig.rate(f, "cat", "copy"))))
            ours_mt = max(ours_mt, fig.peak(*ke), fig.peak(*kd))
            if s_ <= MIB:
                small_mt = f
            if s_ >= 4 * GIB:
                big_mt = f

    c = fig.median(("one", "cat", "run"))
    tt, se, sd = (fig.median(("one", tool, phase)) for tool, phase in (("true", "run"), ("vlumo", "enc"),
                                                                         ("vlumo", "dec")))
    w("\n### Start-up (a 1-byte file, wall time, median of %d runs)\n\n" % len(fig.wall.get(("one", "cat", "run"), [])))
    w("| command | ms | ÷ cat | peak RSS MiB |\n")
    w("|---|--:|--:|--:|\n")
    w("| true (an empty process) | %.3f | %.2f | %s |\n" % (tt * 1000, tt / c, mib(fig.peak("one", "true", "run"))))
    w("| cat < one.txt > new file | %.3f | 1.00 | %s |\n" % (c * 1000, mib(fig.peak("one", "cat", "run"))))
    w("| vlumo one.txt | %.3f | %.2f | %s |\n" % (se * 1000, se / c, mib(fig.peak("one", "vlumo", "enc"))))
    w("| unvlumo one | %.3f | %.2f | %s |\n" % (sd * 1000, sd / c, mib(fig.peak("one", "vlumo", "dec"))))

    many_tables(w, fig)
    places_table(w, fig)
    small_file_table(w, fig)
    two_cpus_table(w, fig)
    pipe_tables(w, fig)

    w("\n### Against the goals\n\n")
    if fig.quick:
        w("(quick corpus: the speed goals are for the full one)\n\n")
    w("| goal | measured (slowest–fastest run) | met |\n")
    w("|---|--:|:-:|\n")
    for goal in GOALS:
        for row in goal_rows(fig, goal, ours, small, big, giga, ours_mt, small_mt, big_mt):
            w(row + "\n")
    return "".join(out)


def goal_rows(fig, goal, ours, small, big, giga, ours_mt=0, small_mt=None, big_mt=None):
    def against(what, a, b, bound, at_most):
        if a < 0 or b <= 0:
            return "| %s | not measured | – |" % what
        q = a / b
        return "| %s | %.2f × | %s |" % (what, q, verdict(q <= bound if at_most else q >= bound))

    if isinstance(goal, Speed):
        what = "%s %s" % (PHASE_WORD[goal.phase], goal.file)
        r = fig.rate(goal.file, "vlumo", goal.phase)
        if r < 0:
            return ["| %s ≥ %d MB/s | not measured | – |" % (what, goal.least)]
        return ["| %s ≥ %d MB/s | %s | %s |" % (what, goal.least, fig.spread(goal.file, "vlumo", goal.phase),
                                               verdict(r >= goal.least))]
    if isinstance(goal, PeerMultiple):
        return [against(goal.what, fig.rate(goal.file, "vlumo", goal.phase), fig.rate(goal.file, goal.peer, goal.phase),
                        goal.least, False)]
    if isinstance(goal, AsFastAsCat):
        c = fig.rate(goal.file, "cat", "copy")
        return ["| %s as fast as writing (cat) | %s / %s × cat | – |" % (
            goal.file, ratio(fig.rate(goal.file, "vlumo", "enc"), c), ratio(fig.rate(goal.file, "vlumo", "dec"), c))]
    if isinstance(goal, PeakRss):
        return ["| peak RSS ≤ %d MiB (every run above) | %s MiB | %s |" % (goal.most_mib, mib(ours),
                                                                          verdict(ours <= goal.most_mib * 1024))]
    def flat(tool, small_key, big_key, within_mib, prefix):
        if not (fig.scaling and small_key and big_key):
            return []
        rows = []
        for phase in ("enc", "dec"):
            grown = fig.peak(big_key, tool, phase) - fig.peak(small_key, tool, phase)
            bound = within_mib * 1024
            rows.append("| %s%s peak RSS, 4 GiB − 1 MiB ≤ %d MiB | %+.2f MiB | %s |" % (
                prefix, PHASE_WORD[phase], within_mib, grown / 1024, verdict(-bound <= grown <= bound)))
        return rows

    if isinstance(goal, FlatMemory):
        return flat("vlumo", small, big, goal.within_mib, "")
    if isinstance(goal, LinearTime):
        if not (fig.scaling and small and big and giga):
            return []
        return ["| %s time linear: MB/s at 4 GiB ÷ at 1 GiB | %s (cat: %s) | – |" % (
            PHASE_WORD[phase], ratio(fig.rate(big, "vlumo", phase), fig.rate(giga, "vlumo", phase)),
            ratio(fig.rate(big, "cat", "copy"), fig.rate(giga, "cat", "copy"))) for phase in ("enc", "dec")]
    if isinstance(goal, AllCoresOverCat):
        rows = []
        for f in fig.files:
            c = fig.rate(f, "cat", "copy")
            e, d = fig.rate(f, "vlumo-mt", "enc"), fig.rate(f, "vlumo-mt", "dec")
            if e < 0 or c <= 0:
                continue
            rows.append("| all cores %s: encode / decode ≥ %g × cat | %s / %s × | %s |" % (
                f, goal.least, ratio(e, c), ratio(d, c), verdict(e >= goal.least * c and d >= goal.least * c)))
        return rows
    if isinstance(goal, AllCoresAhead):
        rows = []
        for f in fig.files:
            ours_rate = fig.rate(f, "vlumo-mt", goal.phase)
            if ours_rate < 0:
                continue
            best = max(((fig.rate(f, p, goal.phase), p) for p in goal.peers), default=(-1, ""))
            if best[0] <= 0:
                continue
            rows.append("| all cores %s %s ahead of %s | %s × %s | %s |" % (
                PHASE_WORD[goal.phase], f, ", ".join(NAME[p] for p in goal.peers), ratio(ours_rate, best[0]),
                NAME[best[1]], verdict(ours_rate > best[0])))
        return rows
    if isinstance(goal, AllCoresMultiple):
        rows = []
        for f in fig.files:
            e, d = fig.rate(f, "vlumo-mt", "enc"), fig.rate(f, "vlumo-mt", "dec")
            pe, pd = fig.rate(f, goal.peer, "enc"), fig.rate(f, goal.peer, "dec")
            if e < 0 or pe <= 0 or pd <= 0:
                continue
            rows.append("| all cores %s ≥ %g × %s | %s / %s × | %s |" % (
                f, goal.least, NAME[goal.peer], ratio(e, pe), ratio(d, pd),
                verdict(e >= goal.least * pe and d >= goal.least * pd)))
        return rows
    if isinstance(goal, OneThreadAsBefore):
        r = fig.rate(goal.file, "vlumo", goal.phase)
        if r < 0:
            return []
        # A baseline run beside ours is the fair yardstick on a shared
        # machine; the figures measured back then are the fallback.
        b = fig.rate(goal.file, "vlumo-before", goal.phase)
        if b > 0:
            return ["| one thread %s %s within %g %% of %s, in this run | %s vs %s (%s ×) | %s |" % (
                PHASE_WORD[goal.phase], goal.file, goal.within * 100, fig.meta.get("baseline") or "the baseline",
                fig.spread(goal.file, "vlumo", goal.phase), fmt(b), ratio(r, b), verdict(r >= (1 - goal.within) * b))]
        return ["| one thread %s %s within %g %% of %d MB/s | %s (%s ×) | %s |" % (
            PHASE_WORD[goal.phase], goal.file, goal.within * 100, goal.before, fig.spread(goal.file, "vlumo", goal.phase),
            ratio(r, goal.before), verdict(r >= (1 - goal.within) * goal.before))]
    if isinstance(goal, AllCoresPeakRss):
        if ours_mt <= 0:
            return []
        return ["| all cores: peak RSS ≤ %d MiB (every run) | %s MiB | %s |" % (
            goal.most_mib, mib(ours_mt), verdict(ours_mt <= goal.most_mib * 1024))]
    if isinstance(goal, AllCoresFlatMemory):
        return flat("vlumo-mt", small_mt, big_mt, goal.within_mib, "all cores: ")
    if isinstance(goal, ManyFilesMultiple):
        rows = []
        for key in MANY_PLACES:
            what = "many files in %s: encode / decode ≥ %g × %s / %s" % (
                place_label(fig, key), goal.least, MANY_SHORT[goal.peer], MANY_SHORT_DEC[goal.peer])
            e, d = fig.rate(key, "vlumo", "enc"), fig.rate(key, "vlumo", "dec")
            pe, pd = fig.rate(key, goal.peer, "enc"), fig.rate(key, goal.peer, "dec")
            if e < 0 or d < 0 or pe <= 0 or pd <= 0:
                if key == "many":
                    rows.append("| %s | not measured | – |" % what)
                continue
            rows.append("| %s | %s / %s × | %s |" % (what, ratio(e, pe), ratio(d, pd),
                                                    verdict(e >= goal.least * pe and d >= goal.least * pd)))
        return rows
    if isinstance(goal, ManyFilesCpu):
        rows = []
        for key in MANY_PLACES:
            what = "many files in %s: CPU time ≤ %g × %s / %s, encode / decode" % (
                place_label(fig, key), goal.most, MANY_SHORT[goal.peer], MANY_SHORT_DEC[goal.peer])
            e, d = fig.cpu((key, "vlumo", "enc")), fig.cpu((key, "vlumo", "dec"))
            pe, pd = fig.cpu((key, goal.peer, "enc")), fig.cpu((key, goal.peer, "dec"))
            if e < 0 or d < 0 or pe <= 0 or pd <= 0:
                if key == "many":
                    rows.append("| %s | not measured | – |" % what)
                continue
            rows.append("| %s | %s / %s × | %s |" % (what, ratio(e, pe), ratio(d, pd),
                                                    verdict(e <= goal.most * pe and d <= goal.most * pd)))
        return rows
    if isinstance(goal, SmallFileWithin):
        rows = []
        for key, judged in (("small", True), ("small-disk", False)):
            v, p = fig.median((key, "vlumo", "enc")), fig.median((key, goal.peer, "enc"))
            where = "RAM" if judged else "disk (where vlumo syncs and gzip does not)"
            what = "one small file in %s: time ≤ %g × gzip -1's" % (where, goal.most)
            if v < 0 or p <= 0:
                if judged:
                    rows.append("| %s | not measured | – |" % what)
                continue
            rows.append("| %s | %.2f × | %s |" % (what, v / p, verdict(v <= goal.most * p) if judged else "–"))
        return rows
    if isinstance(goal, ManyFilesNearCopy):
        what = "many files: encode / decode time ≤ %g × cp -r's" % goal.most
        c = fig.median(("many", "cp", "copy"))
        te, td = fig.median(("many", "vlumo", "enc")), fig.median(("many", "vlumo", "dec"))
        if c <= 0 or te < 0 or td < 0:
            return ["| %s | not measured | – |" % what]
        return ["| %s | %.2f / %.2f × | %s |" % (what, te / c, td / c, verdict(te <= goal.most * c and td <= goal.most * c))]
    if isinstance(goal, PipeOverPeer):
        peer = "zstd -1 -T0" if goal.phase == "enc" else "zstd -d"
        rows = []
        for f in PIPE_FILES:
            what = "from a pipe, %s %s ≥ %g × %s in the same pipe" % (PHASE_WORD[goal.phase], f, goal.least, peer)
            key = "pipe:" + f
            ours_rate, peer_rate = fig.rate(key, "vlumo", goal.phase), fig.rate(key, "zstd", goal.phase)
            if ours_rate < 0 or peer_rate <= 0:
                rows.append("| %s | not measured | – |" % what)
                continue
            rows.append("| %s | %s × (%s vs %s) | %s |" % (what, ratio(ours_rate, peer_rate),
                                                          fig.spread(key, "vlumo", goal.phase), fmt(peer_rate),
                                                          verdict(ours_rate >= goal.least * peer_rate)))
        return rows
    if isinstance(goal, ManyFilesPeakRss):
        what = "peak RSS ≤ %d MiB for %s files, encode / decode" % (goal.most_mib, "{:,}".format(goal.files))
        pe, pd = fig.peak("tiny", "vlumo", "enc"), fig.peak("tiny", "vlumo", "dec")
        if "tiny" not in fig.trees or pe <= 0 or pd <= 0:
            return ["| %s | not measured (full runs only) | – |" % what]
        files = fig.trees["tiny"][0]
        if files != goal.files:
            what += " (measured with %s)" % "{:,}".format(files)
        return ["| %s | %s / %s MiB | %s |" % (what, mib(pe), mib(pd), verdict(max(pe, pd) <= goal.most_mib * 1024))]
    if isinstance(goal, StartUp):
        what = "start-up %s ≤ %g × cat" % (PHASE_WORD[goal.phase], goal.most)
        return [against(what, fig.median(("one", "vlumo", goal.phase)), fig.median(("one", "cat", "run")),
                        goal.most, True)]
    raise TypeError("unknown goal %r" % (goal,))


# ------------------------------------------------------------------ chart

# One colour per tool (and cat), readable on white and in print.
COLOURS = {"vlumo": "#c0392b", "pigz": "#2e86c1", "zstd": "#27ae60", "gzip": "#8e44ad", "cat": "#7f8c8d",
           "vlumo-mt": "#e74c3c", "pigz-mt": "#5dade2", "zstd-mt": "#58d68d", "igzip-mt": "#f39c12",
           "libdeflate": "#a569bd"}


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def _nice_ceiling(x):
    """A round axis end at or above x: 1, 2, 2.5 or 5 times a power of ten."""
    if x <= 0:
        return 1
    power = 10 ** math.floor(math.log10(x))
    for step in (1, 2, 2.5, 5, 10):
        if step * power >= x:
            return step * power
    return 10 * power


def svg_chart(fig):
    """Two panels, encode and decode: per corpus file one bar per tool, the
    median MB/s; cat's copy speed, the limit of writing, in both."""
    mt = [tool for tool, _ in TOOLS_MT if any(fig.rate(f, tool, "enc") > 0 for f in fig.files)]
    tools = [tool for tool, _ in TOOLS] + mt + ["cat"]
    label = dict(TOOLS, cat="cat > new file")
    label.update({tool: name + " (all cores)" for tool, name in TOOLS_MT})
    bar, gap, group_gap = 11, 1, 14
    left, panel_width, panel_gap, top = 92, 330, 40, 70
    group = len(tools) * (bar + gap) + group_gap
    height = top + len(fig.files) * group + 60
    width = left + 2 * panel_width + panel_gap + 20

    def speed(f, tool, phase):
        return fig.rate(f, "cat", "copy") if tool == "cat" else fig.rate(f, tool, phase)

    highest = max([speed(f, t, p) for f in fig.files for t in tools for p in ("enc", "dec")] + [0])
    axis = _nice_ceiling(highest)
    ticks = [axis * i / 5 for i in range(6)]

    s = []
    w = s.append
    w('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
      'font-family="DejaVu Sans, Verdana, sans-serif" font-size="11">\n' % (width, height, width, height))
    w('<rect width="100%" height="100%" fill="#ffffff"/>\n')
    title = "Speed in MB/s (median of %d runs; one thread each, then all cores)" % fig.runs
    if fig.quick:
        title += ": quick run, the figures mean little"
    w('<text x="%d" y="20" font-size="14" font-weight="bold">%s</text>\n' % (left, _escape(title)))
    w('<text x="%d" y="36" fill="#555555">%s</text>\n' % (
        left, _escape("%s, %s; %s" % (fig.meta.get("measured", "?"), fig.meta.get("cpu", "?"),
                                     fig.meta.get("revision", "?")))))
    for p, phase in enumerate(("enc", "dec")):
        x0 = left + p * (panel_width + panel_gap)
        w('<text x="%d" y="%d" font-weight="bold">%s</text>\n' % (x0, top - 14, PHASE_WORD[phase]))
        for t in ticks:
            x = x0 + panel_width * t / axis
            w('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#dddddd"/>\n' % (x, top - 6, x, height - 48))
            w('<text x="%.1f" y="%d" text-anchor="middle" fill="#555555">%g</text>\n' % (x, height - 36, t))
        for i, f in enumerate(fig.files):
            y0 = top + i * group
            if p == 0:
                w('<text x="%d" y="%.1f" text-anchor="end">%s</text>\n' % (
                    left - 8, y0 + len(tools) * (bar + gap) / 2 + 4, _escape(f)))
            for j, tool in enumerate(tools):
                r = speed(f, tool, phase)
                if r < 0:
                    continue
                y = y0 + j * (bar + gap)
                length = panel_width * min(r, axis) / axis
                w('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"><title>%s</title></rect>\n' % (
                    x0, y, length, bar, COLOURS[tool], _escape("%s %s %s: %s MB/s" % (label[tool], PHASE_WORD[phase],
                                                                                       f, fmt(r)))))
                w('<text x="%.1f" y="%d" font-size="9" fill="#333333">%s</text>\n' % (x0 + length + 3, y + 9, fmt(r)))
    # The legend, under the axes.
    x = left
    for tool in tools:
        w('<rect x="%d" y="%d" width="10" height="10" fill="%s"/>\n' % (x, height - 20, COLOURS[tool]))
        w('<text x="%d" y="%d">%s</text>\n' % (x + 14, height - 11, _escape(label[tool])))
        x += 24 + 7 * len(label[tool])
    w("</svg>\n")
    return "".join(s)


# ------------------------------------------------------------------ main


def main():
    parser = argparse.ArgumentParser(description="Turns bench/run's raw figures into its tables and chart.")
    parser.add_argument("figures", help="the folder of raw figures bench/run wrote")
    parser.add_argument("--markdown", help="write the tables here instead of standard output")
    parser.add_argument("--svg", help="write the speed chart here")
    args = parser.parse_args()
    try:
        fig = Figures(args.figures)
    except (OSError, ValueError, IndexError) as error:
        print("bench/report.py: cannot read the figures in %s: %s" % (args.figures, error), file=sys.stderr)
        return 1
    tables = markdown(fig)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(tables)
    else:
        sys.stdout.write(tables)
    if args.svg:
        with open(args.svg, "w", encoding="utf-8") as f:
            f.write(svg_chart(fig))
    return 0


if __name__ == "__main__":
    sys.exit(main())
