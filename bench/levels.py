#!/usr/bin/env python3
"""Sizes and speeds of vorl's compression levels (-1 ... -9).

For every level and input: the packed size, the compression and decompression
speed (input bytes per second, MB = 10^6 B, wall-clock time of the whole
process, median of --runs runs, the levels taking turns in each round), the
peak resident memory of each side, and a checked round trip. Prints a Markdown table per input, then the README's table
of levels: each level's settings (read back from a packed file with
`vorl -lv --robot`) and its sizes and speeds on every input side by side, with
the peak memory on the 100 MB tar.

Inputs: the corpus files joined in name order (corpus.cat), and the 100 MB tar
that ../shared/bench/make-100m.sh writes (or the one --tar names; or its first
--tar-bytes bytes).
Any other files may be named on the command line. Not a test: CI does not run
it. Extra options for every run (such as --single-stream) go after --vorl-args.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
SHARED_DIR = os.path.join(os.path.dirname(REPO_DIR), "shared")
LEVELS = ["-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9"]


def run(argv, stdin_path, stdout_path):
    """Runs argv with files as standard input and output; seconds and peak RSS in MiB."""
    with open(stdin_path, "rb") as src, open(stdout_path, "wb") as dst:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdin=src, stdout=dst)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return seconds, usage.ru_maxrss / 1024.0


def measure(vorl, levels, extra, data, work, runs):
    """Every level on one input, the levels taking turns in each round, so that a change in the machine's
    load over the runs falls on all of them alike."""
    packed = os.path.join(work, "packed")
    restored = os.path.join(work, "restored")
    packing = {level: [] for level in levels}
    unpacking = {level: [] for level in levels}
    peaks = {level: [0.0, 0.0] for level in levels}
    sizes = {level: set() for level in levels}
    found = {}
    for _ in range(runs):
        for level in levels:
            seconds, rss = run([vorl, *shlex.split(level), "-c", *extra], data, packed)
            packing[level].append(seconds)
            peaks[level][0] = max(peaks[level][0], rss)
            sizes[level].add(os.path.getsize(packed))
            found[level] = settings(vorl, packed)
            seconds, rss = run([vorl, "-d", "-c", *extra], packed, restored)
            unpacking[level].append(seconds)
            peaks[level][1] = max(peaks[level][1], rss)
            if subprocess.run(["cmp", "-s", data, restored]).returncode != 0:
                sys.exit(f"round trip failed: {level} on {data}")
    size = os.path.getsize(data)
    results = {}
    for level in levels:
        if len(sizes[level]) != 1:
            sys.exit(f"packed size changed between runs: {level} on {data}")
        results[level] = (sizes[level].pop(), size / 1e6 / statistics.median(packing[level]),
                          size / 1e6 / statistics.median(unpacking[level]), peaks[level][0], peaks[level][1],
                          found[level])
    return results


def settings(vorl, packed):
    """A level's order, path order and block size, from the first stream line of the robot listing."""
    listing = subprocess.run([vorl, "-lv", "--robot", packed], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        f = line.split("\t")
        if f[0] == "stream" and f[9] != "-":
            block = int(f[7])
            size = f"{block >> 20} MiB" if block % (1 << 20) == 0 else f"{block >> 10} KiB"
            path = f[10] + (" (no path compression)" if f[11] == "0" else "")
            return f"{f[9]}, {path}, {size}"
    return "?"


def readme_table(results, inputs, tar):
    """The README's table: one row per level, every input's size and speeds, the tar's peak memory."""
    head = "| level | order, path order, block |"
    rule = "|---|---|"
    for data in inputs:
        name = "100 MB tar" if data == tar else os.path.basename(data)
        head += f" {name} bytes | MB/s in / out |"
        rule += "---:|---:|"
        if data == tar:
            head += " peak RSS MiB in / out |"
            rule += "---:|"
    print(head)
    print(rule)
    for level in results:
        row = f"| `{level}` | {next(iter(results[level].values()))[5]} |"
        for data in inputs:
            packed, up, down, rss_up, rss_down, _ = results[level][data]
            row += f" {packed} | {up:.2f} / {down:.2f} |"
            if data == tar:
                row += f" {rss_up:.0f} / {rss_down:.0f} |"
        print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="more inputs")
    parser.add_argument("--vorl", default=os.path.join(REPO_DIR, "build", "vorl"), help="the binary to measure")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", default="8", help="-T for every run (0: one per core)")
    parser.add_argument("--tar", help="the 100 MB tar, when make-100m.sh has already written it elsewhere")
    parser.add_argument("--tar-bytes", type=int, default=100000000, help="how much of the 100 MB tar to use")
    parser.add_argument("--no-tar", action="store_true", help="leave the 100 MB tar out")
    parser.add_argument("--levels", nargs="+", default=LEVELS,
                        help="the levels, or any option strings, to measure (\"-9 --sparse=16\")")
    parser.add_argument("--vorl-args", nargs=argparse.REMAINDER, default=[])
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="vorl-levels-") as work:
        inputs = []
        corpus = os.path.join(SHARED_DIR, "corpus")
        if os.path.isdir(corpus):
            cat = os.path.join(work, "corpus.cat")
            with open(cat, "wb") as out:
                for name in sorted(os.listdir(corpus)):
                    if name != "README.md" and not name.endswith(".vorled"):
                        with open(os.path.join(corpus, name), "rb") as f:
                            out.write(f.read())
            inputs.append(cat)
        tar = None
        if not args.no_tar:
            made = args.tar or subprocess.run(["bash", os.path.join(SHARED_DIR, "bench", "make-100m.sh")],
                                              check=True, capture_output=True, text=True).stdout.strip()
            if args.tar_bytes >= os.path.getsize(made):
                tar = made
            else:
                tar = os.path.join(work, f"tar-{args.tar_bytes}")
                with open(made, "rb") as f, open(tar, "wb") as out:
                    out.write(f.read(args.tar_bytes))
            inputs.append(tar)
        inputs += args.files
        extra = ["-T", args.threads, *args.vorl_args]
        print(f"vorl {' '.join(extra)}, median of {args.runs} runs, {os.cpu_count()} logical CPUs\n")
        results = {level: {} for level in args.levels}
        for data in inputs:
            size = os.path.getsize(data)
            print(f"{os.path.basename(data)} ({size} bytes):\n")
            print("| level | packed bytes | ratio | compress MB/s | decompress MB/s | peak RSS compress MiB "
                  "| peak RSS decompress MiB |")
            print("|---|---:|---:|---:|---:|---:|---:|")
            measured = measure(args.vorl, args.levels, extra, data, work, args.runs)
            for level in args.levels:
                results[level][data] = measured[level]
                packed, up, down, rss_up, rss_down, _ = results[level][data]
                print(f"| {level} | {packed} | {size / packed:.3f} | {up:.2f} | {down:.2f} | {rss_up:.0f} "
                      f"| {rss_down:.0f} |", flush=True)
            print()
        readme_table(results, inputs, tar)


if __name__ == "__main__":
    main()
