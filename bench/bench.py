#!/usr/bin/env python3
"""Compression benchmark: vorl beside common general-purpose compressors.

Measures, for every compressor and input, the packed size (bytes and bits per
byte), compression and decompression speed (median of --runs runs), the peak
resident memory of each side and checks that every round trip gives back the
input byte for byte.  Writes a Markdown table and a size/speed picture.

With --ratio it instead prints vorl's encode and decode times as multiples of
7-Zip PPMd order 16 on the same inputs, measured in the same run.

Not a test: CI does not run it.  Run `bench/bench.py --help` for the options.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
DEFAULT_CORPUS = os.path.join(os.path.dirname(REPO_DIR), "shared", "corpus")
DEFAULT_BUILD = os.path.join(REPO_DIR, "build-bench")
GNU_TIME = "/usr/bin/time"
CAT_NAME = "corpus.cat"
TAR_NAME = "include.tar"
TAR_LIMIT = 20000000

# Every command runs in its own job directory with relative names: the input is
# always "data", so no argument ever starts with "/" except vorl's options.
INPUT = "data"


class Compressor:
    """One compressor setting: how to pack, how to unpack, where the result is."""

    def __init__(self, ident, label, tool, package, pack, unpack, packed,
                 unpacked="unpacked", pack_stdout=False, unpack_stdout=False,
                 scratch_dirs=()):
        self.ident = ident
        self.label = label
        self.tool = tool          # executable that must be on PATH
        self.package = package    # Debian package that provides it
        self.pack = pack          # argv, reads INPUT, writes packed
        self.unpack = unpack      # argv, reads packed, writes unpacked
        self.packed = packed
        self.unpacked = unpacked
        self.pack_stdout = pack_stdout      # pack writes the packed file to stdout
        self.unpack_stdout = unpack_stdout  # unpack writes the data to stdout
        self.scratch_dirs = scratch_dirs  # directories emptied before every run


def stream(ident, label, tool, package, level_args, suffix, extra_d=()):
    """A compressor of the gzip family: -c to stdout, -d -c to unpack."""
    return Compressor(ident, label, tool, package,
                      [tool] + list(level_args) + ["-c", INPUT],
                      [tool, "-d"] + list(extra_d) + ["-c", "packed" + suffix],
                      "packed" + suffix, pack_stdout=True, unpack_stdout=True)


def vorl_setting(ident, label, options):
    return Compressor(ident, label, "vorl", None,
                      ["vorl", "/ts"] + options + [INPUT, "packed.vorled"],
                      ["vorl", "/decode", "/ts", "packed.vorled", "unpacked"],
                      "packed.vorled")


PPMD = Compressor(
    "ppmd", "7-Zip PPMd o16", "7zz", "7zip",
    ["7zz", "a", "-t7z", "-m0=PPMd:mem=256m:o=16", "-bd", "-bso0", "-bsp0",
     "packed.7z", INPUT],
    ["7zz", "e", "-so", "-bd", "packed.7z"],
    "packed.7z", unpack_stdout=True)

COMPRESSORS = [
    vorl_setting("vorl", "vorl", []),
    vorl_setting("vorl-so16", "vorl /so16", ["/so16"]),
    vorl_setting("vorl-o8", "vorl /o8", ["/o8"]),
    stream("gzip", "gzip -9", "gzip", "gzip", ["-9"], ".gz"),
    stream("bzip2", "bzip2 -9", "bzip2", "bzip2", ["-9"], ".bz2"),
    # -T1: one thread, as every other program here uses.
    stream("xz", "xz -9e", "xz", "xz-utils", ["-9e", "-T1"], ".xz", ["-T1"]),
    stream("zstd", "zstd --ultra -22", "zstd", "zstd", ["-q", "--ultra", "-22"],
           ".zst", ["-q"]),
    stream("brotli", "brotli -q 11 -w 24", "brotli", "brotli",
           ["-q", "11", "-w", "24"], ".br"),
    PPMD,
    Compressor(
        "zpaq", "zpaq -method 5", "zpaq", "zpaq",
        ["zpaq", "a", "packed.zpaq", INPUT, "-method", "5", "-threads", "1"],
        ["zpaq", "x", "packed.zpaq", "-to", "x/", "-threads", "1"],
        "packed.zpaq", unpacked=os.path.join("x", INPUT), scratch_dirs=("x",)),
]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def loud(msg):
    bar = "!" * 72
    log("\n%s\n!!! %s\n%s\n" % (bar, msg, bar))


# ---------------------------------------------------------------- tools

def ensure_packages(packages, allow_install):
    """Install the Debian packages whose programs are missing; return notes."""
    notes = {}
    missing = [(tool, pkg) for tool, pkg in packages if not have(tool)]
    if not missing:
        return notes
    if not allow_install:
        for tool, pkg in missing:
            notes[tool] = "not installed (package %s; --no-install given)" % pkg
        return notes
    if os.geteuid() != 0:
        for tool, pkg in missing:
            notes[tool] = "not installed (package %s; not root, cannot apt-get)" % pkg
        return notes
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    log("installing: " + " ".join(sorted({p for _, p in missing})))
    subprocess.run(["apt-get", "update"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for pkg in sorted({p for _, p in missing}):
        r = subprocess.run(["apt-get", "install", "-y", pkg], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
        if r.returncode != 0:
            log("apt-get install %s failed: %s" % (pkg, r.stderr.strip()[-300:]))
    for tool, pkg in missing:
        if not have(tool):
            notes[tool] = "could not be installed (apt-get install -y %s failed)" % pkg
    return notes


def have(tool):
    return os.access(tool, os.X_OK) if os.path.isabs(tool) else shutil.which(tool) is not None


def build_vorl(source_dir, build_dir):
    """Configure and build vorl in Release into build_dir; return the binary."""
    log("building vorl (Release) from %s in %s" % (source_dir, build_dir))
    gen = ["-G", "Ninja"] if have("ninja") else []
    if os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        gen = []
    run_checked(["cmake", "-S", source_dir, "-B", build_dir] + gen +
                ["-DCMAKE_BUILD_TYPE=Release", "-DVORL_TESTS=OFF"])
    run_checked(["cmake", "--build", build_dir, "--target", "vorl",
                 "-j", str(os.cpu_count() or 2)])
    return os.path.join(build_dir, "vorl")


def run_checked(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        log(r.stdout)
        sys.exit("command failed: " + " ".join(argv))


def git(*args):
    r = subprocess.run(["git", "-C", REPO_DIR] + list(args),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout if r.returncode == 0 else None


def build_commit(rev, workdir):
    """Export revision rev of the repository and build it; return (binary, label)."""
    full = git("rev-parse", "--verify", rev + "^{commit}")
    if not full:
        sys.exit("not a commit of %s: %s" % (REPO_DIR, rev))
    full = full.decode().strip()
    src = os.path.join(workdir, "src")
    os.makedirs(src)
    tree = git("archive", "--format=tar", full)
    subprocess.run(["tar", "-x", "-C", src], input=tree, check=True)
    label = git("rev-parse", "--short=10", full).decode().strip()
    return build_vorl(src, os.path.join(workdir, "build")), label


def vorl_commit():
    head = (git("rev-parse", "--short=10", "HEAD") or b"").decode().strip()
    if not head:
        return "unknown (not a git checkout)"
    dirty = git("status", "--porcelain", "--untracked-files=no", "--", "src", "CMakeLists.txt")
    dirty = dirty and dirty.strip()
    return head + (" + uncommitted changes in src/" if dirty else "")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            lines = f.read().splitlines()
    except OSError:
        return platform.processor() or "unknown"
    for key in ("model name", "Model", "Hardware", "cpu model", "Processor"):
        for line in lines:
            if line.split(":")[0].strip() == key:
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


# ---------------------------------------------------------------- measuring

class Failure(Exception):
    pass


def timed(argv, cwd, stdout_path, tool_path):
    """Run argv under GNU time in cwd; return (seconds, max RSS in KiB)."""
    argv = [tool_path] + argv[1:]
    rss_file = os.path.join(cwd, ".rss")
    log_path = os.path.join(cwd, ".log")
    out = open(os.path.join(cwd, stdout_path), "wb") if stdout_path else open(log_path, "ab")
    with out, open(log_path, "ab") as err:
        t0 = time.perf_counter()
        r = subprocess.run([GNU_TIME, "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        t = time.perf_counter() - t0
    if r.returncode != 0:
        with open(log_path, "rb") as f:
            tail = f.read()[-600:].decode("utf-8", "replace")
        raise Failure("%s exited with status %d in %s\n%s" % (" ".join(argv), r.returncode, cwd, tail))
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return t, rss


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def measure(comp, tool_path, src, workdir, runs):
    """Pack and unpack src `runs` times; return a result dict (or raise Failure)."""
    job = tempfile.mkdtemp(prefix=comp.ident + ".", dir=workdir)
    data = os.path.join(job, INPUT)
    os.link(src, data)
    ctimes, dtimes, crss, drss, sizes = [], [], [], [], set()
    for _ in range(runs):
        for name in (comp.packed, comp.unpacked):
            p = os.path.join(job, name)
            if os.path.exists(p):
                os.remove(p)
        for d in comp.scratch_dirs:
            shutil.rmtree(os.path.join(job, d), ignore_errors=True)
        t, m = timed(comp.pack, job, comp.packed if comp.pack_stdout else None, tool_path)
        ctimes.append(t)
        crss.append(m)
        sizes.add(os.path.getsize(os.path.join(job, comp.packed)))
        t, m = timed(comp.unpack, job, comp.unpacked if comp.unpack_stdout else None, tool_path)
        dtimes.append(t)
        drss.append(m)
        out = os.path.join(job, comp.unpacked)
        if not os.path.exists(out) or not same_bytes(data, out):
            raise Failure("ROUND TRIP FAILED: %s on %s: the unpacked bytes differ from the input "
                          "(job directory %s; --keep keeps it)" % (comp.label, os.path.basename(src), job))
    if len(sizes) != 1:
        raise Failure("%s on %s: packed size differs between runs: %s"
                      % (comp.label, os.path.basename(src), sorted(sizes)))
    shutil.rmtree(job)
    return {"packed": sizes.pop(), "ctime": statistics.median(ctimes),
            "dtime": statistics.median(dtimes), "crss": max(crss), "drss": max(drss)}


# ---------------------------------------------------------------- inputs

def corpus_files(corpus):
    if not os.path.isdir(corpus):
        return []
    return sorted(os.path.join(corpus, n) for n in os.listdir(corpus)
                  if os.path.isfile(os.path.join(corpus, n)) and n.lower() != "readme.md")


def stage_inputs(paths, workdir):
    """Copy the inputs into workdir/in under unique names; return [(name, path)]."""
    indir = os.path.join(workdir, "in")
    os.makedirs(indir, exist_ok=True)
    staged, seen = [], set()
    for p in paths:
        name = os.path.basename(p)
        base, k = name, 2
        while name in seen:
            name = "%s.%d" % (base, k)
            k += 1
        seen.add(name)
        dst = os.path.join(indir, name)
        shutil.copyfile(p, dst)
        staged.append((name, dst))
    return staged


def make_cat(files, workdir, cap=None):
    dst = os.path.join(workdir, "in", CAT_NAME)
    with open(dst, "wb") as out:
        for p in files:
            with open(p, "rb") as f:
                shutil.copyfileobj(f, out)
    if cap is not None and os.path.getsize(dst) > cap:
        os.truncate(dst, cap)
    return dst


def make_include_tar(workdir, cap):
    dst = os.path.join(workdir, "in", TAR_NAME)
    limit = min(cap, TAR_LIMIT)
    tar = subprocess.Popen(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0",
                            "--numeric-owner", "--format=gnu", "-cf", "-", "-C", "/usr", "include"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    left = limit
    with open(dst, "wb") as out:
        while left > 0:
            chunk = tar.stdout.read(min(left, 1 << 20))
            if not chunk:
                break
            out.write(chunk)
            left -= len(chunk)
    tar.stdout.close()
    tar.wait()
    if os.path.getsize(dst) == 0:
        sys.exit("could not make a tar of /usr/include")
    return dst


# ---------------------------------------------------------------- report

def mbps(size, seconds):
    return size / 1e6 / seconds if seconds > 0 else float("inf")


def fmt_speed(v):
    return "%.3g" % v if v < 100 else "%.0f" % v


def fmt_mib(kib):
    return "%.1f" % (kib / 1024.0)


def write_markdown(path, meta, comps, names, sizes, results, notes, failures):
    cols = names + ["all files"] + ([CAT_NAME] if CAT_NAME in sizes else [])
    lines = ["# vorl benchmark", ""]
    if failures:
        lines += ["**ROUND TRIP OR COMMAND FAILURES (the run exited non-zero):**", ""]
        lines += ["- " + f.splitlines()[0] for f in failures] + [""]
    lines += ["- date: " + meta["date"],
              "- machine: `uname -m` %s, CPU %s, %s logical CPUs" % (meta["arch"], meta["cpu"], meta["ncpu"]),
              "- vorl commit: " + meta["commit"],
              "- runs per measurement: %d (times are medians, memory the maximum)" % meta["runs"],
              "- inputs: " + ", ".join("%s (%d B)" % (n, sizes[n]) for n in names) +
              ("; %s = their concatenation in this order (%d B)" % (CAT_NAME, sizes[CAT_NAME])
               if CAT_NAME in sizes else ""),
              "- speeds are input bytes per second (MB = 10^6 B) for both directions, wall-clock time "
              "of the whole process; peak memory is max RSS from GNU time; every round trip is "
              "compared byte for byte",
              ""]
    for ident, note in notes:
        lines.append("- skipped %s: %s" % (ident, note))
    if notes:
        lines.append("")

    def total(label, key):
        rs = [results.get((label, n)) for n in names]
        if any(r is None for r in rs):
            return None
        return sum(r[key] for r in rs)

    def cell(label, n, fn):
        if n == "all files":
            r = {k: total(label, k) for k in ("packed", "ctime", "dtime", "crss", "drss")}
            if r["packed"] is None:
                return "—"
            r["crss"] = max(results[(label, m)]["crss"] for m in names)
            r["drss"] = max(results[(label, m)]["drss"] for m in names)
            size = sum(sizes[m] for m in names)
        else:
            r = results.get((label, n))
            if r is None:
                return "—"
            size = sizes[n]
        return fn(r, size)

    if CAT_NAME in sizes:
        lines += ["## %s (%d bytes)" % (CAT_NAME, sizes[CAT_NAME]), "",
                  "| compressor | packed bytes | bits/byte | compress MB/s | decompress MB/s | "
                  "peak RSS compress MiB | peak RSS decompress MiB |",
                  "|---|---:|---:|---:|---:|---:|---:|"]
        for c in comps:
            r = results.get((c.label, CAT_NAME))
            if r is None:
                lines.append("| %s | — | — | — | — | — | — |" % c.label)
                continue
            n = sizes[CAT_NAME]
            lines.append("| %s | %d | %.3f | %s | %s | %s | %s |" % (
                c.label, r["packed"], 8.0 * r["packed"] / n, fmt_speed(mbps(n, r["ctime"])),
                fmt_speed(mbps(n, r["dtime"])), fmt_mib(r["crss"]), fmt_mib(r["drss"])))
        lines.append("")

    head = "| compressor | " + " | ".join(cols) + " |"
    rule = "|---|" + "---:|" * len(cols)
    sections = [
        ("Packed bytes (bits per byte)", "all files = sum over the individual files",
         lambda r, n: "%d (%.3f)" % (r["packed"], 8.0 * r["packed"] / n)),
        ("Compression / decompression speed, MB/s", "all files = total bytes over total time",
         lambda r, n: "%s / %s" % (fmt_speed(mbps(n, r["ctime"])), fmt_speed(mbps(n, r["dtime"])))),
        ("Peak RSS compress / decompress, MiB", "all files = the largest",
         lambda r, n: "%s / %s" % (fmt_mib(r["crss"]), fmt_mib(r["drss"]))),
    ]
    for title, note, fn in sections:
        lines += ["## " + title, "", note + ".", "", head, rule]
        for c in comps:
            lines.append("| %s | " % c.label + " | ".join(cell(c.label, n, fn) for n in cols) + " |")
        lines.append("")
    if meta.get("png"):
        lines += ["![packed size of %s against compression speed](%s)" % (CAT_NAME, meta["png"]), ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def write_png(path, meta, comps, sizes, results, workdir):
    pts = [(c.label, mbps(sizes[CAT_NAME], results[(c.label, CAT_NAME)]["ctime"]),
            results[(c.label, CAT_NAME)]["packed"])
           for c in comps if (c.label, CAT_NAME) in results]
    if not pts:
        return False
    dat = os.path.join(workdir, "plot.dat")
    with open(dat, "w") as f:
        for label, speed, packed in pts:
            f.write('"%s" %.6g %d\n' % (label, speed, packed))
    lo = min(p[1] for p in pts) / 2
    hi = max(p[1] for p in pts) * 4
    ylo, yhi = min(p[2] for p in pts), max(p[2] for p in pts)
    pad = max((yhi - ylo) * 0.06, 0.005 * yhi, 1)
    ylo, yhi = max(0, ylo - pad), yhi + pad
    bspan = 8.0 * (yhi - ylo) / sizes[CAT_NAME]
    bstep = next((b for b in (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1) if bspan / b <= 10), 2)
    script = """
set terminal pngcairo size 1100,720 font "sans,11"
set output '%(out)s'
set termoption noenhanced
set title "%(cat)s (%(n)d bytes): packed size against compression speed\\n%(date)s, %(arch)s, %(cpu)s, vorl %(commit)s"
set logscale x
set xrange [%(lo)g:%(hi)g]
set xlabel "compression speed, MB/s (log scale)"
set ylabel "packed size, bytes"
set y2label "bits per byte"
set ytics nomirror
set y2tics %(bstep)g format "%%.2f"
set yrange [%(ylo)d:%(yhi)d]
set link y2 via y*8.0/%(n)d inverse y*%(n)d/8.0
set grid xtics ytics mxtics
set key off
plot '%(dat)s' using 2:3 with points pt 7 ps 1.4 lc rgb "#1f6fb4", \\
     '' using 2:3:1 with labels left offset char 0.8,0.5 font "sans,10"
""" % {"out": path, "cat": CAT_NAME, "n": sizes[CAT_NAME], "date": meta["date"],
       "arch": meta["arch"], "cpu": meta["cpu"].replace('"', "'"),
       "commit": meta["commit"].split()[0], "lo": lo, "hi": hi, "ylo": ylo, "yhi": yhi, "bstep": bstep,
       "dat": dat}
    r = subprocess.run(["gnuplot"], input=script, text=True, stderr=subprocess.PIPE)
    if r.returncode != 0:
        log("gnuplot failed: " + r.stderr)
        return False
    return True


# ---------------------------------------------------------------- modes

def tool_paths(comps, vorl):
    return {c.ident: (vorl if c.tool == "vorl" else shutil.which(c.tool)) for c in comps}


def run_bench(args, vorl, workdir):
    comps = COMPRESSORS
    if args.only:
        wanted = set(args.only.split(","))
        unknown = wanted - {c.ident for c in comps}
        if unknown:
            sys.exit("unknown compressor(s) for --only: %s (choose from %s)"
                     % (", ".join(sorted(unknown)), ", ".join(c.ident for c in comps)))
        comps = [c for c in comps if c.ident in wanted]
    tool_notes = ensure_packages([(c.tool, c.package) for c in comps if c.package] +
                                 [("gnuplot", "gnuplot-nox")], not args.no_install)
    notes = [(c.label, tool_notes[c.tool]) for c in comps if c.tool in tool_notes]
    for label, note in notes:
        log("NOTE: skipping %s: %s" % (label, note))
    comps_run = [c for c in comps if c.tool not in tool_notes]
    paths = tool_paths(comps_run, vorl)

    corpus = corpus_files(args.corpus)
    if not corpus:
        log("NOTE: no corpus files in %s" % args.corpus)
    inputs = stage_inputs(corpus + args.files, workdir)
    if not inputs:
        sys.exit("nothing to measure")
    names = [n for n, _ in inputs]
    sizes = {n: os.path.getsize(p) for n, p in inputs}
    todo = list(inputs)
    if corpus:
        cat = make_cat([p for n, p in inputs[:len(corpus)]], workdir)
        sizes[CAT_NAME] = os.path.getsize(cat)
        todo.append((CAT_NAME, cat))

    results, failures = {}, []
    for c in comps_run:
        for name, path in todo:
            try:
                r = measure(c, paths[c.ident], path, workdir, args.runs)
            except Failure as e:
                loud(str(e))
                failures.append(str(e))
                continue
            results[(c.label, name)] = r
            log("%-20s %-16s %9d B  %.3f bpb  c %.3g MB/s  d %.3g MB/s  %s/%s MiB" % (
                c.label, name, r["packed"], 8.0 * r["packed"] / sizes[name],
                mbps(sizes[name], r["ctime"]), mbps(sizes[name], r["dtime"]),
                fmt_mib(r["crss"]), fmt_mib(r["drss"])))

    now = datetime.datetime.now(datetime.timezone.utc)
    meta = {"date": now.strftime("%Y-%m-%d %H:%M UTC"), "arch": platform.machine(),
            "cpu": cpu_model(), "ncpu": os.cpu_count(), "commit": args.commit_note,
            "runs": args.runs}
    os.makedirs(args.out_dir, exist_ok=True)
    png = os.path.join(os.path.abspath(args.out_dir), "results.png")
    if CAT_NAME in sizes and "gnuplot" not in tool_notes:
        if write_png(png, meta, comps_run, sizes, results, workdir):
            meta["png"] = "results.png"
    elif CAT_NAME in sizes:
        log("NOTE: no picture: gnuplot %s" % tool_notes["gnuplot"])
    md = os.path.join(args.out_dir, "results.md")
    write_markdown(md, meta, comps, names, sizes, results, notes, failures)
    log("wrote %s%s" % (md, " and " + png if meta.get("png") else ""))
    if failures:
        loud("%d FAILURE(S); see the top of %s" % (len(failures), md))
        return 1
    return 0


TARGETS = {"vorl": 2.5, "vorl /so16": 10.0}


def run_ratio(args, vorl, workdir):
    comps = [PPMD] + [c for c in COMPRESSORS if c.label in TARGETS]
    tool_notes = ensure_packages([(PPMD.tool, PPMD.package)], not args.no_install)
    if PPMD.tool in tool_notes:
        sys.exit("cannot measure ratios: 7zz " + tool_notes[PPMD.tool])
    paths = tool_paths(comps, vorl)
    os.makedirs(os.path.join(workdir, "in"), exist_ok=True)
    corpus = corpus_files(args.corpus)
    todo = []
    if corpus:
        todo.append((CAT_NAME, make_cat(corpus, workdir, args.cap)))
    else:
        log("NOTE: no corpus files in %s; measuring the tar only" % args.corpus)
    if args.include_tar or not corpus:
        todo.append((TAR_NAME, make_include_tar(workdir, args.cap)))

    failed = False
    rows = []
    for name, path in todo:
        size = os.path.getsize(path)
        res = {}
        for c in comps:
            log("%-14s %-12s %d B ..." % (c.label, name, size))
            try:
                res[c.label] = measure(c, paths[c.ident], path, workdir, args.runs)
            except Failure as e:
                loud(str(e))
                failed = True
        rows.append((name, size, res))

    print("vorl time / 7-Zip PPMd o16 time, same input, same run "
          "(median of %d run%s; vorl commit %s)" % (args.runs, "s" if args.runs > 1 else "",
                                                    args.commit_note))
    print("%-12s %10s %-11s %9s %6s %9s %9s %7s %7s  %s" % (
        "input", "bytes", "setting", "packed", "bpb", "enc s", "dec s", "enc x", "dec x", "target"))
    for name, size, res in rows:
        p = res.get(PPMD.label)
        if p:
            print("%-12s %10d %-11s %9d %6.3f %9.3f %9.3f %7s %7s" % (
                name, size, "PPMd o16", p["packed"], 8.0 * p["packed"] / size, p["ctime"],
                p["dtime"], "1", "1"))
        for label, target in TARGETS.items():
            r = res.get(label)
            if r is None or p is None:
                print("%-12s %10d %-11s %9s" % (name, size, label, "failed"))
                continue
            ex, dx = r["ctime"] / p["ctime"], r["dtime"] / p["dtime"]
            verdict = "met" if max(ex, dx) <= target else "MISSED"
            print("%-12s %10d %-11s %9d %6.3f %9.3f %9.3f %7.2f %7.2f  <= %g: %s" % (
                name, size, label, r["packed"], 8.0 * r["packed"] / size, r["ctime"], r["dtime"],
                ex, dx, target, verdict))
    sys.stdout.flush()
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*", help="extra files to measure beside the corpus")
    ap.add_argument("--runs", type=int, default=3, help="runs per measurement (median; default 3)")
    ap.add_argument("--vorl", help="vorl binary to use instead of building one")
    ap.add_argument("--build-dir", default=DEFAULT_BUILD,
                    help="where to build the working tree's vorl in Release (default %(default)s)")
    ap.add_argument("--corpus", default=DEFAULT_CORPUS, help="corpus directory (default %(default)s)")
    ap.add_argument("--out-dir", default=BENCH_DIR,
                    help="where results.md and results.png go (default %(default)s)")
    ap.add_argument("--only", help="comma-separated subset of: " +
                    ",".join(c.ident for c in COMPRESSORS))
    ap.add_argument("--no-install", action="store_true",
                    help="do not apt-get missing programs; skip them instead")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directory")
    ap.add_argument("--commit", help="build this commit of the repository (exported into the "
                    "temporary directory) instead of the working tree")
    ap.add_argument("--ratio", action="store_true",
                    help="print vorl's times as multiples of PPMd o16's instead of the full table")
    ap.add_argument("--cap", type=int, default=TAR_LIMIT,
                    help="--ratio: cut every input to this many bytes (default %(default)s)")
    ap.add_argument("--no-tar", dest="include_tar", action="store_false",
                    help="--ratio: measure only the corpus concatenation")
    args = ap.parse_args()
    if args.runs < 1:
        sys.exit("--runs must be at least 1")
    if args.cap < 1:
        sys.exit("--cap must be at least 1")
    args.files = [os.path.abspath(f) for f in args.files]
    for f in args.files:
        if not os.path.isfile(f):
            sys.exit("not a file: " + f)

    base = ensure_packages([(GNU_TIME, "time")], not args.no_install)
    if base:
        sys.exit("GNU time is needed for the memory figures: " + base[GNU_TIME])
    if args.vorl and args.commit:
        sys.exit("give --vorl or --commit, not both")
    workdir = tempfile.mkdtemp(prefix="vorl-bench-")
    try:
        if args.vorl:
            vorl = os.path.abspath(args.vorl)
            if not have(vorl):
                sys.exit("not an executable: " + vorl)
            args.commit_note = "binary %s (repository HEAD %s)" % (vorl, vorl_commit())
        elif args.commit:
            vorl, args.commit_note = build_commit(args.commit, workdir)
        else:
            vorl = build_vorl(REPO_DIR, os.path.abspath(args.build_dir))
            args.commit_note = vorl_commit()
        if args.ratio:
            return run_ratio(args, vorl, workdir)
        return run_bench(args, vorl, workdir)
    finally:
        if args.keep:
            log("kept " + workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
