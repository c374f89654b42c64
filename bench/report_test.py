#!/usr/bin/env python3
"""bench/report.py on figures made up here: the medians and rates, the rows for
what was not measured or was skipped, the goals' verdicts, and a chart that is
well-formed SVG. The quick run in bench_quick covers a whole real run."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.dom.minidom

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report.py")
GIB = 1073741824


def write_figures(folder, results, sizes, corpus, scale_sizes, quick=False, baseline="", trees=None):
    with open(os.path.join(folder, "meta"), "w", encoding="utf-8") as f:
        f.write("measured=2026-01-01 00:00 UTC\ncpu=Test CPU\nkernel=1.0\nrevision=commit abc1234\n"
                "baseline=%s\nfilesystem=tmpfs\npeers=pigz 1, zstd 1, gzip 1\nquick=%d\nruns=3\nscaling=1\n"
                "scale_sizes=%s\n" % (baseline, 1 if quick else 0, " ".join(str(s) for s in scale_sizes)))
    with open(os.path.join(folder, "SOURCES"), "w", encoding="utf-8") as f:
        for name, _ in corpus:
            f.write("%s: made up for the test\n" % name)
    with open(os.path.join(folder, "corpus_sizes"), "w", encoding="utf-8") as f:
        for name, size in corpus:
            f.write("%s %d\n" % (name, size))
    with open(os.path.join(folder, "results"), "w", encoding="utf-8") as f:
        f.write("".join("%s %s %s %r %d %r %r\n" % r for r in results))
    with open(os.path.join(folder, "sizes"), "w", encoding="utf-8") as f:
        f.write("".join(" ".join(str(x) for x in s) + "\n" for s in sizes))
    if trees is not None:
        with open(os.path.join(folder, "trees"), "w", encoding="utf-8") as f:
            f.write("".join("%s %d %d\n" % t for t in trees))


def run_report(folder):
    svg = os.path.join(folder, "chart.svg")
    done = subprocess.run([sys.executable, REPORT, folder, "--svg", svg], capture_output=True, text=True, check=True)
    with open(svg, encoding="utf-8") as f:
        return done.stdout, f.read()


def row(tables, start):
    for line in tables.splitlines():
        if line.startswith(start):
            return line
    raise AssertionError("no row starting %r in:\n%s" % (start, tables))


class Report(unittest.TestCase):
    def test_figures_become_rows_and_verdicts(self):
        # text.txt: 100 MB. vlumo encodes in 0.1, 0.2 and 0.05 s (median 0.1 s:
        # 1000 MB/s), decodes in 0.2 and 0.3 s (median 0.25 s: 400 MB/s);
        # pigz was never run on it.
        mb100 = 100_000_000
        results = [
            ("text.txt", "vlumo", "enc", 0.1, 3000, 0.08, 0.02),
            ("text.txt", "vlumo", "enc", 0.2, 4096, 0.15, 0.05),
            ("text.txt", "vlumo", "enc", 0.05, 2000, 0.04, 0.01),
            ("text.txt", "vlumo", "dec", 0.2, 2048, 0.1, 0.1),
            ("text.txt", "vlumo", "dec", 0.3, 1024, 0.2, 0.1),
            ("text.txt", "zstd", "dec", 0.05, 5000, 0.04, 0.01),
            ("text.txt", "cat", "copy", 0.04, 1000, 0.0, 0.04),
            ("one", "true", "run", 0.0005, 1000, 0.0, 0.0),
            ("one", "cat", "run", 0.001, 1100, 0.0, 0.0),
            ("one", "vlumo", "enc", 0.003, 2000, 0.0, 0.0),
            ("one", "vlumo", "dec", 0.0015, 2000, 0.0, 0.0),
            ("scale%d" % GIB, "vlumo", "enc", 1.0, 4000, 0.7, 0.3),
        ]
        sizes = [("text.txt", "vlumo", 75_000_000), ("skip", 4 * GIB)]
        with tempfile.TemporaryDirectory() as folder:
            write_figures(folder, results, sizes, [("text.txt", mb100)], [GIB, 4 * GIB])
            tables, svg = run_report(folder)

        self.assertEqual(row(tables, "| text.txt | 100.0 |"),
                         "| text.txt | 100.0 | 1000 / 400 | – / – | – / 2000 | – / – | 2500 |")
        self.assertEqual(row(tables, "| text.txt | 100000000 |"),
                         "| text.txt | 100000000 | 75000000 (75.0%) | 0 (0.0%) | 0 (0.0%) | 0 (0.0%) |")
        self.assertEqual(row(tables, "| text.txt | – / – |"), "| text.txt | – / – | – / 0.20 | – / – | 0.40 / 0.16 |")
        self.assertEqual(row(tables, "| text.txt | 4.00 / 2.00 |"),
                         "| text.txt | 4.00 / 2.00 | 0.00 / 0.00 | 0.00 / 4.88 | 0.00 / 0.00 | 0.98 |")
        self.assertEqual(row(tables, "| 4 GiB |"), "| 4 GiB | skipped: not enough free memory ||||||||||")
        self.assertEqual(row(tables, "| encode text.txt ≥ 909"), "| encode text.txt ≥ 909 MB/s | 1000 (500–2000) | yes |")
        self.assertEqual(row(tables, "| decode text.txt ≥ 977"), "| decode text.txt ≥ 977 MB/s | 400 (333–500) | **no** |")
        self.assertEqual(row(tables, "| encode text.txt ≥ 5 × pigz"), "| encode text.txt ≥ 5 × pigz -H | not measured | – |")
        self.assertEqual(row(tables, "| decode text.txt ≥ 1 × zstd"), "| decode text.txt ≥ 1 × zstd -d | 0.20 × | **no** |")
        self.assertEqual(row(tables, "| encode lib.so"), "| encode lib.so ≥ 843 MB/s | not measured | – |")
        self.assertEqual(row(tables, "| peak RSS ≤ 8 MiB"), "| peak RSS ≤ 8 MiB (every run above) | 4.00 MiB | yes |")
        self.assertEqual(row(tables, "| start-up encode"), "| start-up encode ≤ 2 × cat | 3.00 × | **no** |")
        self.assertEqual(row(tables, "| start-up decode"), "| start-up decode ≤ 2 × cat | 1.50 × | yes |")
        # No 4 GiB run, so neither the memory growth nor the time curve is judged.
        self.assertNotIn("4 GiB − 1 MiB", tables)
        self.assertNotIn("time linear", tables)

        chart = xml.dom.minidom.parseString(svg)
        bars = [r.getElementsByTagName("title")[0].firstChild.data for r in chart.getElementsByTagName("rect")
                if r.getElementsByTagName("title")]
        self.assertIn("vlumo / unvlumo encode text.txt: 1000 MB/s", bars)
        self.assertIn("cat > new file decode text.txt: 2500 MB/s", bars)
        self.assertFalse(any(b.startswith("pigz") for b in bars))  # nothing measured, no bar

    def test_a_baseline_in_the_same_run_is_the_one_thread_yardstick(self):
        # text.txt: 100 MB. Encoding at 1000 MB/s against the baseline's
        # 1020 is within 3 %; decoding at 400 against 500 is not. lib.so has
        # no baseline run, so its row falls back to the figure of before.
        mb100 = 100_000_000
        results = [
            ("text.txt", "vlumo", "enc", 0.1, 3000, 0.08, 0.02),
            ("text.txt", "vlumo-before", "enc", 0.098, 3000, 0.08, 0.02),
            ("text.txt", "vlumo", "dec", 0.25, 2048, 0.1, 0.1),
            ("text.txt", "vlumo-before", "dec", 0.2, 2048, 0.1, 0.1),
            ("lib.so", "vlumo", "enc", 0.09, 3000, 0.08, 0.02),
        ]
        with tempfile.TemporaryDirectory() as folder:
            write_figures(folder, results, [], [("text.txt", mb100), ("lib.so", mb100)], [],
                          baseline="commit 107b125 of 2026-12-24 04:15")
            tables, _ = run_report(folder)
        self.assertEqual(row(tables, "| one thread encode text.txt"),
                         "| one thread encode text.txt within 3 % of commit 107b125 of 2026-12-24 04:15, in this run "
                         "| 1000 vs 1020 (0.98 ×) | yes |")
        self.assertEqual(row(tables, "| one thread decode text.txt"),
                         "| one thread decode text.txt within 3 % of commit 107b125 of 2026-12-24 04:15, in this run "
                         "| 400 vs 500 (0.80 ×) | **no** |")
        self.assertEqual(row(tables, "| one thread encode lib.so"),
                         "| one thread encode lib.so within 3 % of 1061 MB/s | 1111 (1.05 ×) | yes |")

    def test_many_files_and_pipes_become_tables_and_verdicts(self):
        # The tree: 2,000 files, 40 MB. vlumo encodes it in 0.1 s (median of
        # three) and decodes it in 0.05 s, zstd in 0.25 and 0.09 s, cp -r
        # copies it in 0.06 s; pigz and gzip were not run. So vlumo is
        # 2.5 × zstd encoding but only 1.8 × decoding, and encoding takes
        # 1.67 × cp's time. From a pipe, the text (100 MB): vlumo encodes at
        # 500 MB/s and decodes at 1000 (medians of 0.2 and 0.1 s) against
        # zstd's 400 and 500, so 1.25 and 2.00 ×; the tar was not run. The
        # tiny files' decoding peaks at 68.36 MiB.
        mb = 1_000_000
        results = [
            ("many", "vlumo", "enc", 0.12, 9000, 0.2, 0.1),
            ("many", "vlumo", "enc", 0.1, 9000, 0.2, 0.1),
            ("many", "vlumo", "enc", 0.08, 10240, 0.2, 0.1),
            ("many", "vlumo", "dec", 0.05, 8192, 0.1, 0.1),
            ("many", "zstd", "enc", 0.25, 3000, 0.2, 0.05),
            ("many", "zstd", "dec", 0.09, 3000, 0.05, 0.04),
            ("many", "cp", "copy", 0.06, 2048, 0.0, 0.06),
            ("tiny", "vlumo", "enc", 5.0, 30000, 2.0, 3.0),
            ("tiny", "vlumo", "dec", 4.0, 70000, 2.0, 2.0),
            ("tiny", "cp", "copy", 2.0, 2048, 0.0, 2.0),
            ("pipe:text.txt", "vlumo", "enc", 0.2, 6144, 0.3, 0.1),
            ("pipe:text.txt", "vlumo", "dec", 0.1, 5120, 0.3, 0.1),
            ("pipe:text.txt", "vlumo", "dec", 0.12, 5120, 0.3, 0.1),
            ("pipe:text.txt", "vlumo", "dec", 0.08, 7168, 0.3, 0.1),
            ("pipe:text.txt", "zstd", "enc", 0.25, 20480, 0.9, 0.1),
            ("pipe:text.txt", "zstd", "dec", 0.2, 4096, 0.2, 0.1),
        ]
        sizes = [("many", "vlumo", 24 * mb), ("many", "zstd", 20 * mb), ("pipe:text.txt", "vlumo", 75 * mb),
                 ("pipe:text.txt", "zstd", 20 * mb)]
        trees = [("many", 2000, 40 * mb), ("tiny", 100000, 50 * mb), ("pipe:text.txt", 1, 100 * mb)]
        with tempfile.TemporaryDirectory() as folder:
            write_figures(folder, results, sizes, [], [], trees=trees)
            tables, _ = run_report(folder)

        self.assertIn("### 2,000 files of 40.0 MB in all (median of 3 runs;", tables)
        self.assertEqual(row(tables, "| `vlumo *`"),
                         "| `vlumo *` / `unvlumo *.vlz` | 20000 / 40000 | 400 / 800 | 0.300 / 0.200 | 10.00 / 8.00 "
                         "| 24000000 (60.0%) |")
        self.assertEqual(row(tables, "| `zstd -1 -q *`"),
                         "| `zstd -1 -q *` / `zstd -d -q *.zst` | 8000 / 22222 | 160 / 444 | 0.250 / 0.090 | 2.93 / 2.93 "
                         "| 20000000 (50.0%) |")
        self.assertNotIn("| `pigz -k *`", tables)  # never run, no row
        self.assertEqual(row(tables, "| `cp -r`"), "| `cp -r` of the tree (the floor) | 33333 | 667 | 0.060 | 2.00 | – |")
        self.assertEqual(row(tables, "| ÷ zstd -1 -q |"), "| ÷ zstd -1 -q | ÷ cp -r |")
        self.assertEqual(row(tables, "| 2.50 / 1.80 |"), "| 2.50 / 1.80 | 0.60 / 1.20 |")
        self.assertIn("### 100,000 files of 50.0 MB in all (one run;", tables)

        self.assertIn("### Pipes: from cat into each program and back (median of 3 runs;", tables)
        self.assertEqual(row(tables, "| text.txt | 100.0 |"),
                         "| text.txt | 100.0 | 500 / 1000 | 400 / 500 | 1.25 / 2.00 | 6.00 / 7.00 | 75000000 / 20000000 |")
        self.assertNotIn("| headers.tar |", tables)  # never run, no row

        self.assertEqual(row(tables, "| many files in RAM (tmpfs), all CPUs: encode / decode ≥"),
                         "| many files in RAM (tmpfs), all CPUs: encode / decode ≥ 2 × zstd -1 -q / zstd -d -q "
                         "| 2.50 / 1.80 × | **no** |")
        # CPU: 0.3 s against 0.25 encoding, 0.2 against 0.09 decoding.
        self.assertEqual(row(tables, "| many files in RAM (tmpfs), all CPUs: CPU time"),
                         "| many files in RAM (tmpfs), all CPUs: CPU time ≤ 1.5 × zstd -1 -q / zstd -d -q, "
                         "encode / decode | 1.20 / 2.22 × | **no** |")
        self.assertEqual(row(tables, "| many files: encode / decode time"),
                         "| many files: encode / decode time ≤ 1.5 × cp -r's | 1.67 / 0.83 × | **no** |")
        self.assertEqual(row(tables, "| from a pipe, encode text.txt"),
                         "| from a pipe, encode text.txt ≥ 1 × zstd -1 -T0 in the same pipe | 1.25 × (500 vs 400) | yes |")
        self.assertEqual(row(tables, "| from a pipe, decode text.txt"),
                         "| from a pipe, decode text.txt ≥ 1.5 × zstd -d in the same pipe "
                         "| 2.00 × (1000 (833–1250) vs 500) | yes |")
        self.assertEqual(row(tables, "| from a pipe, decode headers.tar"),
                         "| from a pipe, decode headers.tar ≥ 1.5 × zstd -d in the same pipe | not measured | – |")
        self.assertEqual(row(tables, "| peak RSS ≤ 64 MiB for"),
                         "| peak RSS ≤ 64 MiB for 100,000 files, encode / decode | 29.30 / 68.36 MiB | **no** |")

    def test_a_disk_two_cpus_and_one_small_file_become_their_own_rows(self):
        # The tree of 2,000 files (40 MB) on the disk and on two CPUs, where
        # zstd is measured beside vlumo; on the disk and two CPUs together
        # zstd is missing, so that place has no row. One small file: 1.2 ms
        # against gzip's 1.5 in RAM (judged), 3 ms against 1.5 on the disk
        # (shown, not judged). text.txt on two CPUs, 100 MB.
        mb = 1_000_000
        results = [
            ("many", "vlumo", "enc", 0.1, 9000, 0.2, 0.1),
            ("many", "vlumo", "dec", 0.05, 8192, 0.1, 0.1),
            ("many", "zstd", "enc", 0.25, 3000, 0.2, 0.05),
            ("many", "zstd", "dec", 0.09, 3000, 0.05, 0.04),
            ("many", "cp", "copy", 0.06, 2048, 0.0, 0.06),
            ("many-disk", "vlumo", "enc", 0.2, 9000, 0.2, 0.2),
            ("many-disk", "vlumo", "dec", 0.2, 9000, 0.2, 0.1),
            ("many-disk", "zstd", "enc", 0.5, 3000, 0.2, 0.1),
            ("many-disk", "zstd", "dec", 0.3, 3000, 0.1, 0.1),
            ("many-2cpus", "vlumo", "enc", 0.3, 9000, 0.25, 0.05),
            ("many-2cpus", "vlumo", "dec", 0.2, 9000, 0.15, 0.05),
            ("many-2cpus", "zstd", "enc", 0.5, 3000, 0.3, 0.1),
            ("many-2cpus", "zstd", "dec", 0.3, 3000, 0.1, 0.1),
            ("many-disk-2cpus", "vlumo", "enc", 0.4, 9000, 0.3, 0.1),
            ("small", "vlumo", "enc", 0.0012, 2000, 0.0008, 0.0003),
            ("small", "gzip", "enc", 0.0015, 1500, 0.001, 0.0004),
            ("small-disk", "vlumo", "enc", 0.003, 2000, 0.0008, 0.0005),
            ("small-disk", "gzip", "enc", 0.0015, 1500, 0.001, 0.0004),
            ("text.txt", "vlumo-2cpus", "enc", 0.1, 5000, 0.18, 0.02),
            ("text.txt", "vlumo-2cpus", "dec", 0.125, 5000, 0.2, 0.05),
            ("text.txt", "zstd-2cpus", "enc", 0.2, 40000, 0.35, 0.05),
            ("text.txt", "zstd-2cpus", "dec", 0.1, 4000, 0.09, 0.01),
            ("text.txt", "cat-2cpus", "copy", 0.05, 1000, 0.0, 0.05),
        ]
        sizes = [("small", "vlumo", 15000), ("small", "gzip", 8000)]
        trees = [("many", 2000, 40 * mb), ("many-disk", 2000, 40 * mb), ("many-2cpus", 2000, 40 * mb),
                 ("small", 1, 22000)]
        with tempfile.TemporaryDirectory() as folder:
            write_figures(folder, results, sizes, [("text.txt", 100 * mb)], [], trees=trees)
            with open(os.path.join(folder, "meta"), "a", encoding="utf-8") as f:
                f.write("cpus=15\nfilesystem_type=tmpfs\ntwo_cpus=0,1\n"
                        "disk=ext4, a 2048 MiB image loop-mounted for the run\n")
            tables, _ = run_report(folder)

        self.assertEqual(row(tables, "| disk (ext4), 15 CPUs |"),
                         "| disk (ext4), 15 CPUs | 0.200 / 0.200 | 0.500 / 0.300 | 2.50 / 1.50 | 0.400 / 0.300 "
                         "| 0.300 / 0.200 | 1.33 / 1.50 |")
        self.assertEqual(row(tables, "| RAM (tmpfs), 2 CPUs (0,1) |"),
                         "| RAM (tmpfs), 2 CPUs (0,1) | 0.300 / 0.200 | 0.500 / 0.300 | 1.67 / 1.50 | 0.300 / 0.200 "
                         "| 0.400 / 0.200 | 0.75 / 1.00 |")
        self.assertNotIn("| disk (ext4), 2 CPUs", tables)
        self.assertEqual(row(tables, "| many files in disk (ext4), 15 CPUs: encode / decode ≥"),
                         "| many files in disk (ext4), 15 CPUs: encode / decode ≥ 2 × zstd -1 -q / zstd -d -q "
                         "| 2.50 / 1.50 × | **no** |")
        self.assertEqual(row(tables, "| many files in disk (ext4), 15 CPUs: CPU time"),
                         "| many files in disk (ext4), 15 CPUs: CPU time ≤ 1.5 × zstd -1 -q / zstd -d -q, "
                         "encode / decode | 1.33 / 1.50 × | yes |")
        self.assertEqual(row(tables, "| RAM (tmpfs) |"), "| RAM (tmpfs) | 1.200 | 1.500 | 0.80 | 1.100 | 1.400 | 15000 / 8000 |")
        self.assertEqual(row(tables, "| one small file in RAM"),
                         "| one small file in RAM: time ≤ 1 × gzip -1's | 0.80 × | yes |")
        self.assertEqual(row(tables, "| one small file in disk"),
                         "| one small file in disk (where vlumo syncs and gzip does not): time ≤ 1 × gzip -1's "
                         "| 2.00 × | – |")
        self.assertEqual(row(tables, "| vlumo / unvlumo (two threads)"),
                         "| vlumo / unvlumo (two threads) | 1000 / 800 | 0.200 / 0.250 | 4.88 / 4.88 |")
        self.assertIn("vlumo / unvlumo ÷ zstd -1 -T0 / zstd -d: 2.00 / 0.80 × the speed.", tables)

    def test_older_figures_have_no_many_files_or_pipe_tables(self):
        # Figures from before these tables: no trees file at all.
        with tempfile.TemporaryDirectory() as folder:
            write_figures(folder, [("text.txt", "vlumo", "enc", 0.1, 3000, 0.08, 0.02)], [],
                          [("text.txt", 100_000_000)], [])
            tables, _ = run_report(folder)
        self.assertNotIn("files of", tables)
        self.assertNotIn("### Pipes", tables)
        self.assertEqual(row(tables, "| many files in RAM (tmpfs), all CPUs: encode / decode ≥"),
                         "| many files in RAM (tmpfs), all CPUs: encode / decode ≥ 2 × zstd -1 -q / zstd -d -q "
                         "| not measured | – |")
        self.assertEqual(row(tables, "| one small file in RAM"),
                         "| one small file in RAM: time ≤ 1 × gzip -1's | not measured | – |")
        self.assertEqual(row(tables, "| peak RSS ≤ 64 MiB for"),
                         "| peak RSS ≤ 64 MiB for 100,000 files, encode / decode | not measured (full runs only) | – |")

    def test_missing_figures_are_an_error_not_a_report(self):
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([sys.executable, REPORT, folder], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("cannot read the figures", done.stderr)


if __name__ == "__main__":
    unittest.main()
