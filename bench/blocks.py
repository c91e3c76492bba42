#!/usr/bin/env python3
"""Block-format benchmark: vorl's blocks, threads and long-repeat stage beside
the peers, on the 100 MB tar of real files that ../shared/bench/make-100m.sh
writes, and on every kind of data that ../shared/bench/make-kinds.sh writes.

Prints Markdown tables (and writes them to --out, default
bench/blocks-results.md): the peers, the scaling over threads, the block
sizes, the cost of the repeat stage on inputs without long repeats, and peak
memory against the budget; with `--only kinds,levers` the kinds of data (each
level of vorl and the peers, a plot per kind of packed size against encoding
time, bench/kinds-NAME.png, and the listed rows of an earlier vorl binary,
`--before`) and each lever's own effect (branch filter, short matches, runs)
with the copy lists' bytes.  Every round trip is checked.  Ratios are only
meaningful within one run: the inputs' bytes depend on the installed packages.

Not a test: CI does not run it.  `bench/blocks.py --help` lists the options.
"""

import argparse
import ctypes
import datetime
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
# The fuzzer's reader of the block format parses the compact copy lists.
sys.path.insert(0, os.path.join(BENCH_DIR, "..", "fuzz"))
import block_seeds  # noqa: E402
REPO_DIR = os.path.dirname(BENCH_DIR)
SHARED = os.path.join(os.path.dirname(REPO_DIR), "shared")
GNU_TIME = "/usr/bin/time"
CORES = os.cpu_count() or 1
SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z") or "7zz"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def timed(argv, cwd, stdin=None, stdout=None):
    """Runs argv in cwd under GNU time; returns (wall seconds, peak RSS MiB)."""
    rss = os.path.join(cwd, ".rss")
    fin = open(os.path.join(cwd, stdin), "rb") if stdin else subprocess.DEVNULL
    fout = open(os.path.join(cwd, stdout), "wb") if stdout else subprocess.DEVNULL
    t0 = time.perf_counter()
    r = subprocess.run([GNU_TIME, "-f", "%M", "-o", rss] + argv, cwd=cwd, stdin=fin, stdout=fout,
                       stderr=subprocess.PIPE)
    t = time.perf_counter() - t0
    for f in (fin, fout):
        if f is not subprocess.DEVNULL:
            f.close()
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.decode()[-500:]))
    with open(rss) as f:
        return t, int(f.read().split()[-1]) / 1024.0


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


class Tool:
    """How one compressor setting packs `data` and unpacks it again."""

    def __init__(self, label, pack, unpack, packed, pack_out=None, unpack_out="restored", scratch=None):
        self.label, self.pack, self.unpack, self.packed = label, pack, unpack, packed
        self.pack_out, self.unpack_out, self.scratch = pack_out, unpack_out, scratch


def vorl_tool(vorl, label, options, decode_options=()):
    return Tool(label, [vorl] + options + ["data", "packed"], [vorl, "/decode"] + list(decode_options) +
                ["packed", "restored"], "packed")


def peers(threads):
    t = str(threads)
    return [
        Tool("xz -9e -T0", ["xz", "-9e", "-T0", "-k", "-c", "data"], ["xz", "-d", "-T0", "-c", "packed.xz"],
             "packed.xz", pack_out="packed.xz", unpack_out=None),
        Tool("zstd -19 -T0", ["zstd", "-q", "-19", "-T0", "-c", "data"], ["zstd", "-q", "-d", "-c", "packed.zst"],
             "packed.zst", pack_out="packed.zst", unpack_out=None),
        Tool("zstd --ultra -22 --long=27 -T0", ["zstd", "-q", "--ultra", "-22", "--long=27", "-T0", "-c", "data"],
             ["zstd", "-q", "-d", "--long=27", "-c", "packed.zst"], "packed.zst", pack_out="packed.zst",
             unpack_out=None),
        Tool("7-Zip PPMd o16", [SEVEN_ZIP, "a", "-bd", "-t7z", "-m0=PPMd:mem=256m:o=16", "-mmt=on", "packed.7z",
                                "data"], [SEVEN_ZIP, "e", "-bd", "-so", "packed.7z"], "packed.7z", unpack_out=None),
        Tool("zpaq -method 4", ["zpaq", "a", "packed.zpaq", "data", "-method", "4", "-threads", t],
             ["zpaq", "x", "packed.zpaq", "-to", "x", "-threads", t], "packed.zpaq", scratch="x"),
    ]


def measure(tool, work, runs):
    """Packs and unpacks `data` runs times; returns the medians and the size."""
    enc, dec, rss_e, rss_d, size = [], [], 0.0, 0.0, None
    for _ in range(runs):
        for name in ("packed", tool.packed, "restored"):
            p = os.path.join(work, name)
            if os.path.isfile(p):
                os.remove(p)
        if tool.scratch:
            shutil.rmtree(os.path.join(work, tool.scratch), ignore_errors=True)
        t, m = timed(tool.pack, work, stdout=tool.pack_out)
        enc.append(t)
        rss_e = max(rss_e, m)
        n = os.path.getsize(os.path.join(work, tool.packed))
        if size is not None and n != size:
            sys.exit("%s: packed size changed between runs" % tool.label)
        size = n
        t, m = timed(tool.unpack, work, stdout="restored" if tool.unpack_out is None else None)
        dec.append(t)
        rss_d = max(rss_d, m)
        restored = os.path.join(work, tool.scratch, "data") if tool.scratch else os.path.join(work, "restored")
        if not same(os.path.join(work, "data"), restored):
            sys.exit("%s: round trip failed" % tool.label)
    return {"size": size, "enc": statistics.median(enc), "dec": statistics.median(dec), "rss_e": rss_e,
            "rss_d": rss_d}


def table(title, head, rows):
    lines = ["", "### " + title, "", "| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    text = "\n".join(lines)
    print(text, flush=True)
    return text


def fmt(n):
    return "{:,}".format(n)


def peers_table(args, vorl, work, sizes):
    rows = []
    tools = [vorl_tool(vorl, "vorl, block format defaults", ["/k%d" % args.block_kib])]
    if args.single_stream:
        tools.append(vorl_tool(vorl, "vorl, single stream", []))
    tools += [t for t in peers(CORES) if shutil.which(t.pack[0])]
    for tool in tools:
        log("peers: " + tool.label)
        r = measure(tool, work, args.runs)
        sizes[tool.label] = r["size"]
        rows.append([tool.label, fmt(r["size"]), "%.1f" % r["enc"], "%.1f" % r["dec"], "%.0f" % r["rss_e"],
                     "%.0f" % r["rss_d"]])
    return table("The tar against the peers, %d threads" % CORES,
                 ["", "packed bytes", "encode s", "decode s", "encode MiB", "decode MiB"], rows)


def scaling_table(args, vorl, work):
    counts = [n for n in (1, 2, 4, 8, 15) if n <= CORES] + ([CORES] if CORES not in (1, 2, 4, 8, 15) else [])
    rows, points = [], []
    for n in counts:
        log("scaling: %d threads" % n)
        r = measure(vorl_tool(vorl, "", ["/k%d" % args.block_kib, "/j%d" % n], ["/j%d" % n]), work, args.runs)
        rows.append([n, "%.1f" % r["enc"], "%.1f" % r["dec"]])
        points.append((n, r["enc"], r["dec"]))
    for row in rows:
        row += ["%.1f" % (points[0][1] / float(row[1])), "%.1f" % (points[0][2] / float(row[2]))]
    if args.plot and shutil.which("gnuplot"):
        plot(points, args.plot)
    return table("Wall time over threads (block format defaults)",
                 ["threads", "encode s", "decode s", "encode speed-up", "decode speed-up"], rows)


def plot(points, path):
    data = "\n".join("%d %.3f %.3f" % p for p in points) + "\ne\n"
    script = ("set terminal pngcairo size 720,440\nset output '%s'\nset xlabel 'threads'\nset ylabel 'wall s'\n"
              "set logscale xy 2\nset grid\nset key top right\n"
              "plot '-' using 1:2 with linespoints title 'encode', '-' using 1:3 with linespoints title 'decode'\n"
              % path) + data + data
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def block_size_table(args, vorl, work, single=None):
    if args.single_stream and single is None:
        log("block sizes: single stream")
        single = measure(vorl_tool(vorl, "", []), work, 1)["size"]
    rows = []
    for kib in args.block_sizes:
        for window in ([[]] + ([["/w0"]] if kib == args.block_kib else [])):
            log("block sizes: %d KiB %s" % (kib, " ".join(window)))
            r = measure(vorl_tool(vorl, "", ["/k%d" % kib] + window), work, 1)
            loss = "%+.1f %%" % (100.0 * (r["size"] - single) / single) if single else "-"
            label = "%d MiB" % (kib >> 10) + (", no repeat stage" if window else "")
            rows.append([label, fmt(r["size"]), loss, "%.1f" % r["enc"], "%.1f" % r["dec"], "%.0f" % r["rss_e"]])
    return table("Block sizes (single stream: %s bytes)" % (fmt(single) if single else "not measured"),
                 ["blocks of", "packed bytes", "against single stream", "encode s", "decode s", "encode MiB"], rows)


def stage_cost_table(args, vorl, work, inputs):
    rows = []
    for name, path in inputs:
        shutil.copyfile(path, os.path.join(work, "data"))
        times = {"on": ([], []), "off": ([], [])}
        sizes = {}
        for _ in range(args.runs):
            for key, extra in (("on", []), ("off", ["/w0"])):
                r = measure(vorl_tool(vorl, "", ["/k%d" % args.block_kib] + extra), work, 1)
                times[key][0].append(r["enc"])
                times[key][1].append(r["dec"])
                sizes[key] = r["size"]
        on = [statistics.median(x) for x in times["on"]]
        off = [statistics.median(x) for x in times["off"]]
        rows.append([name, fmt(sizes["off"]), fmt(sizes["on"]),
                     "%+.3f %%" % (100.0 * (sizes["on"] - sizes["off"]) / sizes["off"]),
                     "%.2f / %.2f" % (off[0], on[0]), "%.2f / %.2f" % (off[1], on[1])])
    return table("The repeat stage on inputs without long repeats (interleaved medians)",
                 ["input", "packed, no stage", "packed, stage", "size", "encode s off / on", "decode s off / on"],
                 rows)


def memory_table(args, vorl, work):
    rows = []
    for budget in args.budgets:
        log("memory: budget %d MiB" % budget)
        t, rss = timed([vorl, "/k%d" % args.block_kib, "/u%d" % budget, "data", "packed"], work)
        rows.append(["encode, budget %d MiB" % budget, "%.1f" % t, "%.0f" % rss,
                     "yes" if rss <= budget + 16 else "NO"])
    budget = max(args.budgets)
    t, rss = timed([vorl, "/decode", "/u%d" % budget, "packed", "restored"], work)
    rows.append(["decode into a file, budget %d MiB" % budget, "%.1f" % t, "%.0f" % rss,
                 "yes" if rss <= budget + 16 else "NO"])
    t, rss = timed([vorl, "/decode", "/u%d" % budget, "packed", "-"], work, stdout="restored")
    rows.append(["decode into a pipe, budget %d MiB" % budget, "%.1f" % t, "%.0f" % rss,
                 "yes" if rss <= budget + 16 else "NO"])
    if not same(os.path.join(work, "data"), os.path.join(work, "restored")):
        sys.exit("memory: round trip failed")
    return table("Peak memory against the budget", ["run", "wall s", "peak RSS MiB", "within budget + 16 MiB"],
                 rows)


def kinds_inputs(args):
    """The kinds of make-kinds.sh (made when missing), the 100 MB tar and corpus.cat."""
    names = ["binaries.tar", "image.bin", "compressed.tar", "random.bin", "zeros.bin"]
    if not all(os.path.exists(os.path.join(args.kinds_dir, n)) for n in names):
        subprocess.run(["bash", os.path.join(SHARED, "bench", "make-kinds.sh"), args.kinds_dir], check=True,
                       stdout=subprocess.DEVNULL)
    inputs = [(n, os.path.join(args.kinds_dir, n)) for n in names] + [("100 MB tar", args.tar),
                                                                       ("corpus.cat", args.corpus_cat)]
    return [(n, p) for n, p in inputs if not args.kinds or n in args.kinds.split(",")]


def vorl_level(vorl, label, level, threads):
    """vorl's conventional command line at a level, to and from standard output."""
    t = "-T%d" % threads
    return Tool(label, [vorl, level, t, "-c", "data"], [vorl, "-d", t, "-c", "packed"], "packed", pack_out="packed",
                unpack_out=None)


def kinds_peers(threads):
    """The peers, and xz with its x86 filter beside xz without."""
    return [
        Tool("xz -9e -T0", ["xz", "-9e", "-T0", "-k", "-c", "data"], ["xz", "-d", "-T0", "-c", "packed.xz"],
             "packed.xz", pack_out="packed.xz", unpack_out=None),
        Tool("xz --x86 -9e -T0", ["xz", "--x86", "--lzma2=preset=9e", "-T0", "-k", "-c", "data"],
             ["xz", "-d", "-T0", "-c", "packed.xz"], "packed.xz", pack_out="packed.xz", unpack_out=None),
    ] + [p for p in peers(threads) if not p.label.startswith("xz")]


def plot_kind(name, rows, path):
    """Packed size against encoding time: vorl's levels as a line, each other tool a point."""
    levels = [r for r in rows if r["label"].startswith("vorl -")]
    others = [r for r in rows if not r["label"].startswith("vorl -")]
    data = "\n".join("%.3f %.6f \"%s\"" % (r["enc"], r["size"] / 1e6, r["label"][5:]) for r in levels) + "\ne\n"
    points = "".join("%.3f %.6f\ne\n" % (r["enc"], r["size"] / 1e6) for r in others)
    plots = ["'-' using 1:2 with linespoints linewidth 2 title 'vorl -1 ... -9'",
             "'-' using 1:2:3 with labels offset 0.9,0.7 notitle"]
    plots += ["'-' using 1:2 with points pointsize 1.6 title '%s'" % r["label"] for r in others]
    script = ("set terminal pngcairo size 760,520\nset output '%s'\nset title '%s'\nset xlabel 'encoding wall s'\n"
              "set ylabel 'packed MB'\nset logscale x\nset grid\nset key below maxcols 3\nplot %s\n"
              % (path, name, ", ".join(plots))) + data + data + points
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def kinds_table(args, vorl, work):
    parts, summary = [], []
    levels = [("vorl -%d" % n, "-%d" % n) for n in range(1, 10)]
    before = os.path.abspath(args.before) if args.before else None
    for name, path in kinds_inputs(args):
        shutil.copyfile(path, os.path.join(work, "data"))
        size = os.path.getsize(path)
        tools = [vorl_level(vorl, label, level, args.threads) for label, level in levels]
        if before:
            tools += [vorl_level(before, "before, " + label, level, args.threads) for label, level in levels
                      if level in ("-6", "-9")]
        tools += [t for t in kinds_peers(CORES) if shutil.which(t.pack[0])]
        rows = []
        for tool in tools:
            log("kinds: %s, %s" % (name, tool.label))
            r = measure(tool, work, args.kind_runs)
            r["label"] = tool.label
            rows.append(r)
        best = min(r["size"] for r in rows)
        parts.append(table("%s, %s bytes (%d threads)" % (name, fmt(size), CORES),
                           ["", "packed bytes", "of the input", "encode s", "decode s"],
                           [[("**%s**" % r["label"]) if r["size"] == best else r["label"], fmt(r["size"]),
                             "%.2f %%" % (100.0 * r["size"] / size), "%.2f" % r["enc"], "%.2f" % r["dec"]]
                            for r in rows]))
        if args.plot and shutil.which("gnuplot"):
            plot_kind(name, rows, os.path.join(BENCH_DIR, "kinds-%s.png" % name.split(".")[0].replace(" ", "-")))
        by = {r["label"]: r for r in rows}
        summary.append([name] + ["%s, %.1f s" % (fmt(by[l]["size"]), by[l]["enc"]) if l in by else "-"
                                 for l in SUMMARY])
    parts.insert(0, table("Every kind of data: packed bytes, encoding wall s", [""] + SUMMARY, summary))
    return "\n".join(parts)


SUMMARY = ["vorl -6", "vorl -9", "before, vorl -6", "before, vorl -9", "xz -9e -T0", "zstd -19 -T0",
           "zstd --ultra -22 --long=27 -T0", "7-Zip PPMd o16", "zpaq -method 4"]


class Vorl:
    """The library through ctypes: one-shot coding in memory with any parameters."""

    PARAMS = {"level": 14, "filter": 15, "min_match": 16, "min_run": 17, "threads": 8, "window_kb": 10}

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.vorl_create.restype = ctypes.c_void_p
        self.lib.vorl_free.argtypes = [ctypes.c_void_p]
        self.lib.vorl_set_param.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int64]
        self.lib.vorl_encode_bound_for.restype = ctypes.c_uint64
        self.lib.vorl_encode_bound_for.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
        self.lib.vorl_encode.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                         ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p, ctypes.c_size_t]
        self.lib.vorl_decode.argtypes = self.lib.vorl_encode.argtypes

    def encode(self, data, **params):
        ctx = self.lib.vorl_create()
        for k, v in params.items():
            if self.lib.vorl_set_param(ctx, self.PARAMS[k], v) != 0:
                sys.exit("vorl_set_param %s %s refused" % (k, v))
        bound = self.lib.vorl_encode_bound_for(ctx, len(data))
        out = ctypes.create_string_buffer(bound)
        written = ctypes.c_size_t(0)
        t0 = time.perf_counter()
        status = self.lib.vorl_encode(ctx, out, bound, ctypes.byref(written), data, len(data))
        t = time.perf_counter() - t0
        self.lib.vorl_free(ctx)
        if status != 0:
            sys.exit("vorl_encode failed (%d)" % status)
        return out.raw[:written.value], t

    def decode(self, packed, size):
        ctx = self.lib.vorl_create()
        out = ctypes.create_string_buffer(size)
        written = ctypes.c_size_t(0)
        t0 = time.perf_counter()
        status = self.lib.vorl_decode(ctx, out, size, ctypes.byref(written), packed, len(packed))
        t = time.perf_counter() - t0
        self.lib.vorl_free(ctx)
        if status != 0 or written.value != size:
            sys.exit("vorl_decode failed (%d)" % status)
        return out.raw, t


def copy_lists(packed):
    """Copies, runs (a copy over its own destination) and copy-list bytes of a
    block-format file of one or more streams, read from its block records."""
    copies = runs = listed = at = 0
    while at < len(packed):
        version, sets = packed[at + 8], struct.unpack_from("<H", packed, at + 18)[0]
        at += 32 if version == 1 else 40 + 12 * sets
        record = 56 if version == 1 else 64
        while packed[at] != 0xFF:
            kind, _, _, coding, literal, _, original, payload, count = struct.unpack_from("<BBBBIQQQI", packed, at)
            length = 20 * count if version == 1 else struct.unpack_from("<Q", packed, at + 36)[0]
            copies += count
            listed += length
            if coding == 1:
                runs += compact_runs(packed[at + record:at + record + length], count)
            at += record + length + payload
        blocks = struct.unpack_from("<Q", packed, at + 8)[0]
        at += 28 + 16 * blocks + 24
    return copies, runs, listed


def compact_runs(data, count):
    """Copies of a compact list whose distance is shorter than their length."""
    runs = distance = 0
    for _, length, change in block_seeds.parse_compact(data, count):
        distance += change
        runs += length > distance
    return runs


def levers_table(args, library):
    """Each lever at -6 on its own: everything on, then each one turned off."""
    vorl = Vorl(library)
    levers = [("all on", {}), ("no branch filter", {"filter": 1}), ("no short matches", {"min_match": 0}),
              ("no runs", {"min_run": 0}), ("neither", {"min_match": 0, "min_run": 0, "filter": 1})]
    rows = []
    for name, path in kinds_inputs(args):
        with open(path, "rb") as f:
            data = f.read()
        for label, params in levers:
            log("levers: %s, %s" % (name, label))
            packed, enc = vorl.encode(data, level=6, threads=args.threads, **params)
            restored, dec = vorl.decode(packed, len(data))
            if restored != data:
                sys.exit("levers: %s %s: round trip failed" % (name, label))
            copies, runs, listed = copy_lists(packed)
            rows.append([name, label, fmt(len(packed)), "%.2f" % enc, "%.2f" % dec, fmt(copies), fmt(runs),
                         fmt(listed)])
    return table("Each lever at -6, in memory through the library (%d threads)" % args.threads,
                 ["input", "", "packed bytes", "encode s", "decode s", "copies", "runs", "copy-list bytes"], rows)


def include_tar(work):
    path = os.path.join(work, "include.tar")
    with open(path, "wb") as out:
        tar = subprocess.Popen(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
                                "--format=gnu", "-cf", "-", "-C", "/usr", "include"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        out.write(tar.stdout.read(20000000))
        tar.kill()
        tar.wait()
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--vorl", default=os.path.join(REPO_DIR, "build", "vorl"), help="the vorl binary")
    ap.add_argument("--tar", default="/tmp/vorl-100m.tar", help="the 100 MB tar (made when missing)")
    ap.add_argument("--runs", type=int, default=3, help="runs per measurement (median)")
    ap.add_argument("--block-kib", type=int, default=4096, help="the default block size in KiB")
    ap.add_argument("--block-sizes", type=int, nargs="*", default=[1024, 2048, 4096, 8192, 16384, 65536])
    ap.add_argument("--budgets", type=int, nargs="*", default=[512, 1024, 2048])
    ap.add_argument("--single-stream", action="store_true", help="also the single stream (over two minutes)")
    ap.add_argument("--only", default="peers,scaling,sizes,stage,memory",
                    help="which tables: peers,scaling,sizes,stage,memory,kinds,levers")
    ap.add_argument("--kinds-dir", default="/tmp/vorl-kinds", help="make-kinds.sh's inputs (made when missing)")
    ap.add_argument("--corpus-cat", default="/tmp/vorl-corpus.cat", help="the corpus joined (made when missing)")
    ap.add_argument("--kinds", default="", help="which inputs of the kinds and levers tables, by name "
                    "(binaries.tar,image.bin,compressed.tar,random.bin,zeros.bin,100 MB tar,corpus.cat); all if empty")
    ap.add_argument("--before", help="an earlier vorl binary whose -6 and -9 join the kinds tables")
    ap.add_argument("--library", default=os.path.join(REPO_DIR, "build", "libvorl.so"), help="libvorl for the levers")
    ap.add_argument("--threads", type=int, default=CORES, help="vorl's threads in the kinds and levers tables")
    ap.add_argument("--kind-runs", type=int, default=1, help="runs per measurement in the kinds tables")
    ap.add_argument("--plot", default=os.path.join(BENCH_DIR, "scaling.png"), help="scaling plot ('' for none)")
    ap.add_argument("--out", default=os.path.join(BENCH_DIR, "blocks-results.md"))
    args = ap.parse_args()
    vorl = os.path.abspath(args.vorl)
    if not os.path.exists(args.tar):
        subprocess.run(["bash", os.path.join(SHARED, "bench", "make-100m.sh"), args.tar], check=True,
                       stdout=subprocess.DEVNULL)
    only = args.only.split(",")
    if not os.path.exists(args.corpus_cat):
        with open(args.corpus_cat, "wb") as out:
            for name in sorted(os.listdir(os.path.join(SHARED, "corpus"))):
                if name != "README.md":
                    with open(os.path.join(SHARED, "corpus", name), "rb") as f:
                        out.write(f.read())
    head = subprocess.run(["git", "-C", REPO_DIR, "rev-parse", "--short=10", "HEAD"], stdout=subprocess.PIPE,
                          text=True).stdout.strip()
    parts = ["Measured %s UTC on %d logical CPUs, vorl commit %s, median of %d runs." %
             (datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), CORES, head, args.runs)]
    with tempfile.TemporaryDirectory(prefix="vorl-blocks-") as work:
        shutil.copyfile(args.tar, os.path.join(work, "data"))
        sizes = {}
        if "peers" in only:
            parts.append(peers_table(args, vorl, work, sizes))
        if "scaling" in only:
            parts.append(scaling_table(args, vorl, work))
        if "sizes" in only:
            parts.append(block_size_table(args, vorl, work, sizes.get("vorl, single stream")))
        if "memory" in only:
            parts.append(memory_table(args, vorl, work))
        if "stage" in only:
            parts.append(stage_cost_table(args, vorl, work, [("corpus.cat", args.corpus_cat), ("include tar, 20 MB",
                                                                                             include_tar(work))]))
        if "kinds" in only:
            parts.append(kinds_table(args, vorl, work))
        if "levers" in only:
            parts.append(levers_table(args, os.path.abspath(args.library)))
    with open(args.out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
