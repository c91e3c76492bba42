#!/usr/bin/env python3
"""Round trips of many small made-up inputs through a (sanitized) vorl.

    fuzz/encode_stress.py VORL [--count N] [--seed S] [--jobs J] [--keep DIR]

Each case is an input built from a seeded generator (random bytes over small
alphabets, runs, periodic text whose period breaks, repeats with mutations,
pieces of real files) packed under one of several option sets, then decoded
and compared. A case fails when either run exits non-zero, prints a sanitizer
report, or the decoded bytes differ from the input; failing inputs are kept
under --keep (default ./stress-failures) with the options in the file name.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

OPTION_SETS = [
    [], ["/o1"], ["/o2"], ["/o0"], ["/o1", "/do16"], ["/o2", "/do64"], ["/o3", "/do8"], ["/o4", "/do300"],
    ["/npc", "/o2"], ["/npc", "/o8"], ["/so2"], ["/so8", "/o3"], ["/so32", "/o1"], ["/m23"], ["/m24", "/o8", "/do64"],
    ["/m23", "/o16", "/do32"], ["/m24", "/o4", "/do16"], ["/m23", "/npc", "/o6"],
    ["/o65536"], ["/o2", "/do65536"],
]


def make_input(rng: random.Random, corpus: list, filling: bool) -> bytes:
    """With `filling`, long enough for a memory limit of 23 or 24 MiB to be reached."""
    kind = rng.randrange(7)
    n = rng.randrange(20000, 60000) if filling else rng.choice([2, 3, 5, 17, 64, 200, 700, 2000, 5000])
    if kind == 0:
        alphabet = rng.randrange(1, 5)
        return bytes(rng.randrange(alphabet) + 97 for _ in range(n))
    if kind == 1:
        return bytes(rng.randrange(256) for _ in range(n))
    if kind == 2:  # periodic text whose period breaks now and then
        period = bytes(rng.randrange(3) + 97 for _ in range(rng.randrange(1, 9)))
        out = bytearray()
        while len(out) < n:
            out += period * rng.randrange(1, 30)
            if rng.random() < 0.5:
                out.append(rng.randrange(4) + 97)
            if rng.random() < 0.2:
                period = bytes(rng.randrange(3) + 97 for _ in range(rng.randrange(1, 9)))
        return bytes(out[:n])
    if kind == 3:  # runs of one byte with short interruptions
        out = bytearray()
        while len(out) < n:
            out += bytes([rng.choice(b"ab")]) * rng.randrange(1, 400)
            out += bytes(rng.randrange(3) + 97 for _ in range(rng.randrange(0, 4)))
        return bytes(out[:n])
    if kind == 4:  # a block repeated with mutations
        block = bytearray(rng.randrange(4) + 97 for _ in range(rng.randrange(2, 60)))
        out = bytearray()
        while len(out) < n:
            out += block
            for _ in range(rng.randrange(3)):
                block[rng.randrange(len(block))] = rng.randrange(4) + 97
        return bytes(out[:n])
    if kind == 5 and corpus:
        data = rng.choice(corpus)
        start = rng.randrange(max(1, len(data) - n))
        return data[start:start + n]
    # nested repeats: (x^i y)^j z
    x = bytes([rng.randrange(2) + 97]) * rng.randrange(1, 6)
    y = bytes(rng.randrange(3) + 97 for _ in range(rng.randrange(1, 4)))
    out = bytearray()
    while len(out) < n:
        out += (x * rng.randrange(1, 5) + y) * rng.randrange(1, 8) + bytes([rng.randrange(5) + 97])
    return bytes(out[:n])


def sanitizer_report(err: str) -> bool:
    return "ERROR: AddressSanitizer" in err or "runtime error:" in err


def run_case(vorl: str, case: int, seed: int, corpus: list, keep: str):
    rng = random.Random(seed * 1000003 + case)
    opts = OPTION_SETS[case % len(OPTION_SETS)]
    data = make_input(rng, corpus, any(o in ("/m23", "/m24") for o in opts))
    with tempfile.TemporaryDirectory(prefix="vorl-stress-") as d:
        src, packed, back = (os.path.join(d, x) for x in ("in", "in.vorled", "out"))
        with open(src, "wb") as f:
            f.write(data)
        problems = []
        e = subprocess.run([vorl, "/ts", *opts, "--", src, packed], capture_output=True, text=True, errors="replace",
                           timeout=300)
        if e.returncode != 0 or sanitizer_report(e.stderr):
            problems.append(f"encode status {e.returncode}: {e.stderr.strip()[:2000]}")
        else:
            dd = subprocess.run([vorl, "/decode", "/ts", "--", packed, back], capture_output=True, text=True,
                                errors="replace", timeout=300)
            if dd.returncode != 0 or sanitizer_report(dd.stderr):
                problems.append(f"decode status {dd.returncode}: {dd.stderr.strip()[:2000]}")
            else:
                with open(back, "rb") as f:
                    if f.read() != data:
                        problems.append("decoded bytes differ from the input")
        if problems:
            os.makedirs(keep, exist_ok=True)
            name = os.path.join(keep, f"case{case}{''.join(o.replace('/', '_') for o in opts)}")
            with open(name, "wb") as f:
                f.write(data)
            return f"case {case} ({' '.join(opts) or 'defaults'}, {len(data)} bytes, kept as {name}): " + "; ".join(
                problems)
    return None


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("vorl")
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--keep", default="stress-failures")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                                                     "corpus"))
    args = ap.parse_args()
    corpus = []
    if os.path.isdir(args.corpus):
        for name in sorted(os.listdir(args.corpus)):
            with open(os.path.join(args.corpus, name), "rb") as f:
                corpus.append(f.read())
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_case, args.vorl, i, args.seed, corpus, args.keep) for i in range(args.count)]
        for fut in futures:
            msg = fut.result()
            if msg:
                failures += 1
                print(msg, flush=True)
    print(f"{args.count - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
