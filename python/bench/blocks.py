"""A packed file of many blocks read block by block through its index:
listing the blocks, VorlFile reading on from a seek (each block decoded
alone, one after another), and read_text's runs of blocks (each run's
blocks on threads of their own, the runs one after another on Dask's
synchronous scheduler).

    python bench/blocks.py FILE [--mib 64] [--block-size 65536] [--level 6] [--partition-mib 8] [--runs 3]

Run with the interpreter that has vorl installed. Packs the first --mib MiB
of FILE in blocks of --block-size bytes at --level; each row is run once in
turn with the others, --runs times, and gives the median wall time and MB/s
(10^6 restored bytes per second).
"""

import argparse
import os
import statistics
import tempfile
import time

import vorl
import vorl.distributed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--block-size", type=int, default=65536)
    parser.add_argument("--level", type=int, default=6)
    parser.add_argument("--partition-mib", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read(args.mib << 20)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "blocks.vorled")
        with open(path, "wb") as f:
            f.write(vorl.compress(data, args.level, block_size=args.block_size))
        blocks = len(vorl.list_blocks(path))
        lines = data.count(b"\n") + (not data.endswith(b"\n"))

        def read_on():
            with vorl.open(path) as f:
                f.seek(1)  # not where forward decoding stands: block by block by the index from here
                restored = 1
                while True:
                    piece = f.read(1 << 20)
                    if not piece:
                        break
                    restored += len(piece)
            assert restored == len(data)

        def read_text():
            bag = vorl.distributed.read_text(path, args.partition_mib << 20, encoding="latin-1")
            assert bag.count().compute(scheduler="sync") == lines

        rows = {
            "`list_blocks(path)`": lambda: vorl.list_blocks(path),
            "`vorl.open(path)`, seek(1), read(1 MiB) to the end": read_on,
            f"`read_text(path, {args.partition_mib} MiB).count()`": read_text,
        }
        times = {name: [] for name in rows}
        for _ in range(args.runs):
            for name, work in rows.items():
                start = time.perf_counter()
                work()
                times[name].append(time.perf_counter() - start)
        print(f"{args.mib} MiB of {os.path.basename(args.file)}, level {args.level}, {blocks} blocks "
              f"of {args.block_size} bytes, vorl {vorl.__version__}")
        print("| run | seconds | MB/s |")
        print("|---|---:|---:|")
        for name in rows:
            seconds = statistics.median(times[name])
            print(f"| {name} | {seconds:.3f} | {len(data) / 1e6 / seconds:.2f} |", flush=True)


if __name__ == "__main__":
    main()
