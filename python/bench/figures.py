"""The Python package against the vorl command on one file: what the binding
costs, compress_file on a local cluster, read_text against a pipe to wc -l.

    python bench/figures.py FILE [--vorl build/vorl] [--runs 3] [--workers 3]

Run with the interpreter that has vorl installed. Prints one Markdown row per
measurement: the median wall time of --runs runs, MB/s (10^6 bytes of FILE
per second) and the packed size. The cluster is started before its rows are
timed; its workers are processes of one thread each, their tasks coding
with one thread per CPU, as the command's -T0 does.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import vorl
import vorl.distributed


def timed(runs, work):
    """(median seconds, the last result) of `runs` calls of work()."""
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def row(what, seconds, size, packed=""):
    print(f"| {what} | {seconds:.2f} | {size / 1e6 / seconds:.2f} | {packed} |", flush=True)


def command(args, output):
    with open(output, "wb") as out:
        subprocess.run(args, stdout=out, check=True)


def lines_by_pipe(vorl_command, packed):
    pipe = subprocess.run(f"{vorl_command} -dc {packed} | wc -l", shell=True, check=True, capture_output=True)
    return int(pipe.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--vorl", default="build/vorl", help="the vorl command")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", type=int, default=3)
    args = parser.parse_args()
    size = os.path.getsize(args.file)
    with open(args.file, "rb") as f:
        data = f.read()

    with tempfile.TemporaryDirectory() as scratch:
        by_command = os.path.join(scratch, "command.vorled")
        print("| run | seconds | MB/s | packed bytes |")
        print("|---|---:|---:|---:|")

        seconds, _ = timed(args.runs, lambda: command([args.vorl, "-c", args.file], by_command))
        row("`vorl -c` (-T0)", seconds, size, os.path.getsize(by_command))
        seconds, packed = timed(args.runs, lambda: vorl.compress(data))
        assert packed == open(by_command, "rb").read()
        row("`vorl.compress(data)`", seconds, size, len(packed))

        def write_file():
            with vorl.open(os.path.join(scratch, "file.vorled"), "wb") as f:
                for at in range(0, size, 1 << 20):
                    f.write(data[at : at + (1 << 20)])

        seconds, _ = timed(args.runs, write_file)
        row("`vorl.open(..., 'wb')`, 1 MiB writes", seconds, size, os.path.getsize(os.path.join(scratch, "file.vorled")))

        seconds, _ = timed(args.runs, lambda: command([args.vorl, "-dc", by_command], os.devnull))
        row("`vorl -dc > /dev/null`", seconds, size)
        seconds, restored = timed(args.runs, lambda: vorl.decompress(packed))
        assert restored == data
        row("`vorl.decompress(packed)`", seconds, size)

        def read_file():
            with vorl.open(by_command) as f:
                while f.read(1 << 20):
                    pass

        seconds, _ = timed(args.runs, read_file)
        row("`vorl.open(...).read(1 MiB)` to the end", seconds, size)
        del restored

        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            by_cluster = os.path.join(scratch, "cluster.vorled")
            for segment in (vorl.distributed.DEFAULT_SEGMENT, 32 << 20):  # the file of the last is used below
                seconds, packed_size = timed(args.runs, lambda: vorl.distributed.compress_file(
                    args.file, by_cluster, client, segment_size=segment))
                row(f"`compress_file`, {args.workers} workers, segments of {segment >> 20} MiB", seconds, size,
                    packed_size)
            back = os.path.join(scratch, "back")
            seconds, _ = timed(args.runs, lambda: vorl.distributed.decompress_file(by_cluster, back, client))
            assert open(back, "rb").read() == data
            streams = vorl.list_blocks(by_cluster)[-1].stream + 1
            row(f"`decompress_file`, {args.workers} workers, {streams} streams", seconds, size)
            os.unlink(back)

            # wc -l counts newlines; the bag also has the unterminated line at the end.
            expected = data.count(b"\n") + (not data.endswith(b"\n"))
            for name, packed_file in (("the command's file", by_command), ("compress_file's", by_cluster)):
                seconds, newlines = timed(args.runs, lambda: lines_by_pipe(args.vorl, packed_file))
                assert newlines == data.count(b"\n")
                row(f"`vorl -dc | wc -l`, {name}", seconds, size)
                for partition in (16 << 20, 32 << 20):
                    def count():
                        return vorl.distributed.read_text(packed_file, partition, encoding="latin-1").count().compute()

                    seconds, lines = timed(args.runs, count)
                    assert lines == expected, (lines, expected)
                    partitions = vorl.distributed.read_text(packed_file, partition).npartitions
                    row(f"`read_text(...).count()`, {name}, {partitions} partitions", seconds, size)

if __name__ == "__main__":
    main()
