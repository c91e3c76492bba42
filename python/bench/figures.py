"""The Python package against the vorl command on one file: what the binding
costs, compress_file and decompress_file on a local cluster, read_text
against a pipe to wc -l.

    python bench/figures.py FILE [--vorl build/vorl] [--runs 5] [--workers 3]

Run with the interpreter that has vorl installed. Each group of rows is run
in turn, one run of each row after the other, --runs times, so that a load
that changes meanwhile weighs on every row of the group alike; each row gives
the median wall time, MB/s (10^6 bytes of FILE per second) and the packed
size. The cluster's workers are processes of one thread each, started before
their rows are timed; their tasks code with one thread per CPU, as the
command's -T0 does.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import vorl
import vorl.distributed


def compare(runs, rows, size):
    """Runs each of rows {name: work returning the packed size or None} once
    in turn, `runs` times, and prints their rows."""
    times = {name: [] for name in rows}
    packed = {}
    for _ in range(runs):
        for name, work in rows.items():
            start = time.perf_counter()
            packed[name] = work()
            times[name].append(time.perf_counter() - start)
    for name in rows:
        seconds = statistics.median(times[name])
        shown = "" if packed[name] is None else packed[name]
        print(f"| {name} | {seconds:.2f} | {size / 1e6 / seconds:.2f} | {shown} |", flush=True)


def timing(work):
    """work() as a row that shows no packed size."""
    return lambda: work() and None


def command(args, output):
    with open(output, "wb") as out:
        subprocess.run(args, stdout=out, check=True)
    return os.path.getsize(output) if output != os.devnull else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--vorl", default="build/vorl", help="the vorl command")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--workers", type=int, default=3)
    args = parser.parse_args()
    size = os.path.getsize(args.file)
    with open(args.file, "rb") as f:
        data = f.read()
    newlines = data.count(b"\n")

    with tempfile.TemporaryDirectory() as scratch:
        def path(name):
            return os.path.join(scratch, name)

        print("| run | seconds | MB/s | packed bytes |")
        print("|---|---:|---:|---:|")
        command([args.vorl, "-c", args.file], path("command.vorled"))
        packed = open(path("command.vorled"), "rb").read()
        assert vorl.compress(data) == packed

        def write_file():
            with vorl.open(path("file.vorled"), "wb") as f:
                for at in range(0, size, 1 << 20):
                    f.write(data[at : at + (1 << 20)])
            return os.path.getsize(path("file.vorled"))

        compare(args.runs, {
            "`vorl -c FILE` (-T0)": lambda: command([args.vorl, "-c", args.file], path("command.vorled")),
            "`vorl.compress(data)`": lambda: len(vorl.compress(data)),
            "`vorl.open(..., 'wb')`, 1 MiB writes": write_file,
        }, size)

        def read_file():
            with vorl.open(path("command.vorled")) as f:
                while f.read(1 << 20):
                    pass

        compare(args.runs, {
            "`vorl -dc > /dev/null`": lambda: command([args.vorl, "-dc", path("command.vorled")], os.devnull),
            "`vorl.decompress(packed)`": timing(lambda: vorl.decompress(packed)),
            "`vorl.open(...).read(1 MiB)` to the end": read_file,
        }, size)

        # The binding's own cost, without the threads' spread: one thread, level 1.
        part = data[: 20 << 20]
        with open(path("part"), "wb") as f:
            f.write(part)
        compare(args.runs, {
            "`vorl -1 -T1 -c` (first 20 MiB)": lambda: command([args.vorl, "-1", "-T1", "-c", path("part")],
                                                                 path("part.vorled")),
            "`vorl.compress(data, 1, threads=1)` (first 20 MiB)": lambda: len(vorl.compress(part, 1, threads=1)),
        }, len(part))

        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            def compress_file(segment):
                return lambda: vorl.distributed.compress_file(args.file, path(f"cluster{segment >> 20}.vorled"),
                                                              client, segment_size=segment)

            workers = f"{args.workers} workers"
            compare(args.runs, {
                "`vorl -T0 -c FILE`": lambda: command([args.vorl, "-T0", "-c", args.file], path("command.vorled")),
                f"`compress_file`, {workers}, segments of 64 MiB": compress_file(64 << 20),
                f"`compress_file`, {workers}, segments of 32 MiB": compress_file(32 << 20),
            }, size)
            by_cluster = path("cluster32.vorled")
            assert vorl.decompress(open(by_cluster, "rb").read()) == data

            compare(args.runs, {
                "`vorl -dc > /dev/null`, compress_file's file (32 MiB)":
                    lambda: command([args.vorl, "-dc", by_cluster], os.devnull),
                f"`decompress_file`, {workers}, 3 streams": timing(lambda: vorl.distributed.decompress_file(
                    by_cluster, path("back"), client)),
            }, size)
            assert open(path("back"), "rb").read() == data
            os.unlink(path("back"))

            def wc(packed_file):
                def count():
                    pipe = subprocess.run(f"{args.vorl} -dc {packed_file} | wc -l", shell=True, check=True,
                                          capture_output=True)
                    assert int(pipe.stdout) == newlines

                return count

            def lines(packed_file, partition):
                def count():
                    bag = vorl.distributed.read_text(packed_file, partition, encoding="latin-1")
                    # wc -l counts newlines; the bag also has the unterminated line at the end
                    assert bag.count().compute() == newlines + (not data.endswith(b"\n"))

                return count

            for name, packed_file in (("the command's file", path("command.vorled")),
                                      ("compress_file's file (32 MiB)", by_cluster)):
                rows = {f"`vorl -dc | wc -l`, {name}": wc(packed_file)}
                for partition in (16 << 20, 32 << 20):
                    partitions = vorl.distributed.read_text(packed_file, partition).npartitions
                    rows[f"`read_text(...).count()`, {name}, {partitions} partitions"] = lines(packed_file, partition)
                compare(args.runs, rows, size)


if __name__ == "__main__":
    main()
