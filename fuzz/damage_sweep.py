#!/usr/bin/env python3
"""Damages packed block-format files in many ways and counts what the decoder makes of them.

    fuzz/damage_sweep.py VORL [CASES]      default 4000

packs a few inputs with the tool VORL (text with long repeats, random bytes
that are stored, machine code that goes through its branch filter, random
stretches among text that are kept verbatim, two streams one after the
other), then for each of CASES damaged copies (a byte
flipped, a byte overwritten, a stretch dropped or repeated, the file cut
short, bytes added at the end) decodes it with `VORL -dc` and sorts the run
into: refused (a non-zero status and a message), whole (status 0 and the
original bytes: a byte overwritten with the value it had), silent (status 0
and other bytes: a corruption that got through) and crashed (killed by a
signal or past its time). Prints the counts; exits non-zero when anything got
through or crashed, keeping those files in the working directory's
damage-sweep/ folder.
"""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile


def pack(vorl, work, name, data, options):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run([vorl] + options + ["-c", path], check=True, stdout=open(path + ".vorled", "wb"))
    with open(path + ".vorled", "rb") as f:
        return f.read()


def damaged(rng, packed):
    data = bytearray(packed)
    how = rng.randrange(6)
    at = rng.randrange(len(data))
    if how == 0:
        data[at] ^= 1 << rng.randrange(8)
    elif how == 1:
        data[at] = rng.randrange(256)
    elif how == 2:
        del data[at:at + rng.randrange(1, 64)]
    elif how == 3:
        n = rng.randrange(1, 64)
        data[at:at] = data[at:at + n]
    elif how == 4:
        del data[at:]
    else:
        data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
    return bytes(data)


def decode(vorl, data):
    try:
        r = subprocess.run([vorl, "-dc", "-T2"], input=data, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return -999, b""
    return r.returncode, r.stdout


def main():
    vorl = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    rng = random.Random(2027)
    text = b"".join(rng.choice([b"the block ", b"format ", b"keeps ", b"its checksums\n"]) for _ in range(30000))
    novel = rng.randbytes(60000)
    # Random stretches among text, kept verbatim beside the text's model.
    mixed = b"".join(text[i * 20000:(i + 1) * 20000] + novel[i * 6000:(i + 1) * 6000] for i in range(8))
    with tempfile.TemporaryDirectory() as work:
        code = open(vorl, "rb").read()[:200000]
        samples = {
            "text": (text + text[:100000], pack(vorl, work, "text", text + text[:100000], ["--block-size=64K", "-3"])),
            "stored": (novel * 2, pack(vorl, work, "stored", novel * 2, ["--block-size=32K"])),
            "code": (code, pack(vorl, work, "code", code, ["--block-size=64K", "-2"])),
            "mixed": (mixed, pack(vorl, work, "mixed", mixed, ["--block-size=64K", "-3"])),
        }
        first, second = samples["text"], samples["stored"]
        samples["two-streams"] = (first[0] + second[0], first[1] + second[1])
    counts = {"refused": 0, "whole": 0, "silent": 0, "crashed": 0}
    keep = os.path.join(os.getcwd(), "damage-sweep")
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for i in range(cases):
            name = rng.choice(sorted(samples))
            original, packed = samples[name]
            data = damaged(rng, packed)
            jobs.append((name, i, original, data, pool.submit(decode, vorl, data)))
        for name, i, original, data, job in jobs:
            status, out = job.result()
            if status < 0:
                kind = "crashed"
            elif status != 0:
                kind = "refused"
            else:
                kind = "whole" if out == original else "silent"
            counts[kind] += 1
            if kind in ("silent", "crashed"):
                os.makedirs(keep, exist_ok=True)
                with open(os.path.join(keep, f"{kind}-{name}-{i}.vorled"), "wb") as f:
                    f.write(data)
    print(" ".join(f"{k}={v}" for k, v in counts.items()), f"of {cases}")
    sys.exit(1 if counts["silent"] or counts["crashed"] else 0)


if __name__ == "__main__":
    main()
