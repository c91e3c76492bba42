#!/usr/bin/env python3
"""A/B of two vorl binaries: each input's packed size, and the medians of the
encoding and decoding wall times, the two binaries' runs interleaved so that
the machine's load falls on both alike.  Every round trip is checked.

    bench/ab.py --before /tmp/base/vorl --after build/vorl --runs 5 FILE...

Prints a Markdown table.  Not a test: CI does not run it.
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, stdin, stdout):
    with open(stdin, "rb") as fin, open(stdout, "wb") as fout:
        t0 = time.perf_counter()
        r = subprocess.run(argv, stdin=fin, stdout=fout, stderr=subprocess.PIPE)
        t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.decode()[-500:]))
    return t


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--level", default="-6")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    tools = {"before": args.before, "after": args.after}
    print("| input | before | after | change | encode before / after (s) | decode before / after (s) |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as work:
        for path in args.files:
            enc = {k: [] for k in tools}
            dec = {k: [] for k in tools}
            size = {}
            for _ in range(args.runs):
                for name, vorl in tools.items():
                    packed = os.path.join(work, name + ".vorled")
                    restored = os.path.join(work, name + ".out")
                    enc[name].append(run([vorl, args.level, "-c"], path, packed))
                    dec[name].append(run([vorl, "-dc"], packed, restored))
                    if not filecmp.cmp(path, restored, shallow=False):
                        sys.exit("%s: %s does not restore %s" % (name, vorl, path))
                    size[name] = os.path.getsize(packed)
                    os.remove(restored)
            b, a = size["before"], size["after"]
            med = {k: statistics.median(v) for k, v in enc.items()}
            dmed = {k: statistics.median(v) for k, v in dec.items()}
            print("| %s | %s | %s | %+.2f %% | %.2f / %.2f | %.2f / %.2f |" %
                  (os.path.basename(path), format(b, ","), format(a, ","), 100.0 * (a - b) / b, med["before"],
                   med["after"], dmed["before"], dmed["after"]), flush=True)


if __name__ == "__main__":
    main()
