#!/usr/bin/env python3
"""Branch filters before the model: what they save, which blocks the detection
gives them, and how fast they run.

For each input (default: ../shared/bench/make-kinds.sh's binaries.tar and its
first 8 MB), packs with `vorl -6` and `vorl -9`:
  - the input as it is;
  - the input with the detection's filter applied per block (--block-size,
    default 4 MiB, as the block format cuts it), positions from each block's
    start, so that a block decodes on its own;
  - the same with positions counted from the file's start;
  - the whole file as one block, --forced's filter (default x86) forced;
and prints a table of packed sizes with the change against the plain input.
Then, for every file named with --detect (and the inputs), the detection's
choice per block and the speed of the detection and of the transforms, as
bench/filters_tool prints them.  --per-block packs each block alone with and
without the filter, to see whether every block the detection chose gains.

The filters go over the whole file here, so the long-repeat stage sees
transformed bytes, and a repeat of code at another place no longer repeats
(the targets differ); in the block format the filters will go over the
literal bytes after that stage.  `--levels "-6 --no-repeats"` shows the
filter's effect on the model alone.  Not a test: CI does not run it.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(argv, stdout=None):
    r = subprocess.run(argv, stdout=stdout if stdout else subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.decode()[-500:]))
    return r.stdout.decode() if not stdout else ""


def pack(vorl, level, threads, path, out):
    """Packs path with vorl at level; returns (size, wall seconds)."""
    with open(out, "wb") as f:
        t0 = time.perf_counter()
        run([vorl] + level.split() + ["-T%d" % threads, "-c", path], stdout=f)
        t = time.perf_counter() - t0
    return os.path.getsize(out), t


def transform(tool, path, out, options):
    text = run([tool, "--quiet", "--runs=1", "--out=" + out] + options + [path])
    return text.splitlines()[0]


def fmt(n):
    return "{:,}".format(n)


def change(size, base):
    return "%+.1f %%" % (100.0 * (size - base) / base)


def table(head, rows):
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    print("\n".join(lines) + "\n", flush=True)


def sizes_table(args, work, path, label):
    block = "--block-size=%d" % args.block_size
    variants = [("none", None),
                ("auto per %d KiB block, positions from the block" % (args.block_size >> 10),
                 [block, "--filter=auto", "--origin=block"]),
                ("auto per block, positions from the file", [block, "--filter=auto", "--origin=stream"]),
                ("%s over the whole file" % args.forced, ["--block-size=0", "--filter=" + args.forced])]
    rows, base = [], {}
    for name, options in variants:
        data = path
        if options is not None:
            data = os.path.join(work, "filtered")
            transform(args.tool, path, data, options)
        row = [name]
        for level in args.levels:
            log("%s: %s, vorl %s" % (label, name, level))
            size, t = pack(args.vorl, level, args.threads, data, os.path.join(work, "packed"))
            base.setdefault(level, size)
            shown = fmt(size) if options is None else "%s (%s)" % (fmt(size), change(size, base[level]))
            row.append("%s, %.1f s" % (shown, t))
        rows.append(row)
    print("### %s (%s bytes)\n" % (label, fmt(os.path.getsize(path))))
    table(["filter"] + ["vorl %s -T%d" % (level, args.threads) for level in args.levels], rows)


def per_block_table(args, work, path, label):
    size = os.path.getsize(path)
    rows = []
    with open(path, "rb") as f:
        for k in range(0, (size + args.block_size - 1) // args.block_size):
            piece = os.path.join(work, "piece")
            with open(piece, "wb") as out:
                out.write(f.read(args.block_size))
            filtered = os.path.join(work, "piece.filtered")
            summary = transform(args.tool, piece, filtered, ["--block-size=0", "--filter=auto"])
            choice = next(c for c in ("x86", "arm64", "none") if (c + " 1") in summary)
            forced = os.path.join(work, "piece.x86")
            transform(args.tool, piece, forced, ["--block-size=0", "--filter=" + ("arm64" if choice == "arm64"
                                                                                   else "x86")])
            plain, _ = pack(args.vorl, "-6", args.threads, piece, os.path.join(work, "packed"))
            with_filter, _ = pack(args.vorl, "-6", args.threads, forced, os.path.join(work, "packed"))
            rows.append([k, choice, fmt(plain), "%s (%s)" % (fmt(with_filter), change(with_filter, plain))])
    print("### %s: each block packed alone with vorl -6\n" % label)
    table(["block", "detection", "no filter", "its machine's filter"], rows)


def detection_table(args, paths):
    rows = []
    for path in paths:
        text = run([args.tool, "--block-size=%d" % args.block_size, path]).splitlines()
        summary, speed = text[-2], text[-1]
        counts = summary.split("blocks: ")[1].split(";")[0]
        rows.append([os.path.basename(path), fmt(os.path.getsize(path)), counts, speed.replace("MB/s: ", "")])
        if args.verbose:
            print("\n".join(text[:-2]) + "\n")
    print("### The detection's choices per %d KiB block, and speed (MB/s, one thread)\n" % (args.block_size >> 10))
    table(["input", "bytes", "blocks", "MB/s"], rows)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("inputs", nargs="*", help="files to pack with and without the filter (default: binaries.tar "
                   "from /tmp/vorl-kinds or /work/data/kinds, and its first --slice bytes)")
    p.add_argument("--vorl", default=os.path.join(REPO_DIR, "build", "vorl"))
    p.add_argument("--tool", default=os.path.join(REPO_DIR, "build", "filters_tool"))
    p.add_argument("--levels", nargs="+", default=["-6", "-9"],
                   help="vorl's option sets, one a column (e.g. \"-6 --no-repeats\")")
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--block-size", type=int, default=4 << 20)
    p.add_argument("--forced", choices=["x86", "arm64"], default="x86", help="the filter of the last row")
    p.add_argument("--slice", type=int, default=8000000, help="bytes of the first input's slice (0: none)")
    p.add_argument("--detect", nargs="*", default=[], help="more files to report the detection's choices on")
    p.add_argument("--per-block", action="store_true", help="pack each block of the inputs alone, with and without")
    p.add_argument("--verbose", action="store_true", help="the evidence of every block")
    args = p.parse_args()
    for program in (args.vorl, args.tool):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: build the tree first (cmake --build build)" % program)
    inputs = args.inputs
    if not inputs:
        found = [d for d in ("/tmp/vorl-kinds", "/work/data/kinds") if os.path.isfile(d + "/binaries.tar")]
        if not found:
            sys.exit("no binaries.tar: run ../shared/bench/make-kinds.sh or name the inputs")
        inputs = [found[0] + "/binaries.tar"]
    with tempfile.TemporaryDirectory(prefix="vorl-filters-") as work:
        labelled = [(path, os.path.basename(path)) for path in inputs]
        if args.slice:
            cut = os.path.join(work, "slice")
            with open(inputs[0], "rb") as f, open(cut, "wb") as out:
                out.write(f.read(args.slice))
            labelled.append((cut, "the first %s bytes of %s" % (fmt(args.slice), os.path.basename(inputs[0]))))
        for path, label in labelled:
            sizes_table(args, work, path, label)
            if args.per_block:
                per_block_table(args, work, path, label)
        detection_table(args, inputs + args.detect)


if __name__ == "__main__":
    main()
