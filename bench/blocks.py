#!/usr/bin/env python3
"""Block-format benchmark: vorl's blocks, threads and long-repeat stage beside
the peers, on the 100 MB tar of real files that ../shared/bench/make-100m.sh
writes.

Prints Markdown tables (and writes them to --out, default
bench/blocks-results.md): the peers, the scaling over threads, the block
sizes, the cost of the repeat stage on inputs without long repeats, and peak
memory against the budget.  Every round trip is checked.  Ratios are only
meaningful within one run: the tar's bytes depend on the installed packages.

Not a test: CI does not run it.  `bench/blocks.py --help` lists the options.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
SHARED = os.path.join(os.path.dirname(REPO_DIR), "shared")
GNU_TIME = "/usr/bin/time"
CORES = os.cpu_count() or 1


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
        Tool("7-Zip PPMd o16", ["7zz", "a", "-bd", "-t7z", "-m0=PPMd:mem=256m:o=16", "-mmt=on", "packed.7z", "data"],
             ["7zz", "e", "-bd", "-so", "packed.7z"], "packed.7z", unpack_out=None),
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
    ap.add_argument("--only", default="peers,scaling,sizes,stage,memory", help="which tables")
    ap.add_argument("--plot", default=os.path.join(BENCH_DIR, "scaling.png"), help="scaling plot ('' for none)")
    ap.add_argument("--out", default=os.path.join(BENCH_DIR, "blocks-results.md"))
    args = ap.parse_args()
    vorl = os.path.abspath(args.vorl)
    if not os.path.exists(args.tar):
        subprocess.run(["bash", os.path.join(SHARED, "bench", "make-100m.sh"), args.tar], check=True,
                       stdout=subprocess.DEVNULL)
    only = args.only.split(",")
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
            cat = os.path.join(work, "corpus.cat")
            with open(cat, "wb") as out:
                for name in sorted(os.listdir(os.path.join(SHARED, "corpus"))):
                    if name != "README.md":
                        with open(os.path.join(SHARED, "corpus", name), "rb") as f:
                            out.write(f.read())
            parts.append(stage_cost_table(args, vorl, work, [("corpus.cat", cat), ("include tar, 20 MB",
                                                                                  include_tar(work))]))
    with open(args.out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
