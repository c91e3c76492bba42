"""fsspec, Dask bags and vorl.distributed on a local cluster of 3 worker processes."""

import importlib.metadata
import os
import signal
import sys

import dask.bag
import fsspec
import fsspec.compression
import pytest
import vorl
import vorl.distributed
from conftest import log_lines, noise, run_command
from distributed import Client, LocalCluster
from fsspec.implementations.local import LocalFileSystem


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as c:
            yield c


def lines_of(data: bytes, encoding="utf-8"):
    pieces = data.split(b"\n")
    lines = [p + b"\n" for p in pieces[:-1]] + ([pieces[-1]] if pieces[-1] else [])
    return [line.decode(encoding) for line in lines]


def no_leftovers(directory, *expected):
    assert sorted(os.listdir(directory)) == sorted(expected)


class ProtocolFileSystem(LocalFileSystem):
    """The local file system under a protocol of its own (fsspec finds the
    class by it on the client; the workers import it from this module)."""

    @classmethod
    def _strip_protocol(cls, path):
        return super()._strip_protocol(path.split("://", 1)[-1])


class FailingFileSystem(ProtocolFileSystem):
    """Reads fail past the first segment, on every try."""

    protocol = "failing"

    def _open(self, path, mode="rb", **kwargs):
        f = super()._open(path, mode, **kwargs)
        real_seek = f.seek

        def seek(offset, whence=0):
            if offset > 0:
                raise OSError("the disk is on fire")
            return real_seek(offset, whence)

        f.seek = seek
        return f


class KillingFileSystem(ProtocolFileSystem):
    """Kills the worker process of the first task that opens a file (the
    first to create the marker), as a machine lost in the middle of a task."""

    protocol = "killing"

    def __init__(self, marker, **kwargs):
        super().__init__(**kwargs)
        self.marker = marker

    def _open(self, path, mode="rb", **kwargs):
        try:
            os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL))
        except FileExistsError:
            return super()._open(path, mode, **kwargs)
        os.kill(os.getpid(), signal.SIGKILL)


fsspec.register_implementation("failing", FailingFileSystem, clobber=True)
fsspec.register_implementation("killing", KillingFileSystem, clobber=True)


def test_workers_register_the_compression_as_they_start(client):
    """Before any of vorl's tasks has run on them, through the entry point."""
    if not any(e.name == "vorl" for e in importlib.metadata.entry_points(group="dask.sizeof")):
        pytest.skip("vorl is not installed with its entry points")
    registered = client.run(lambda: ("vorl" in sys.modules, fsspec.compression.compr.get("vorl") is not None))
    assert list(registered.values()) == [(True, True)] * 3


def test_workers_plugin(client):
    vorl.distributed.register_workers(client)
    assert list(client.run(lambda dask_worker: "vorl" in dask_worker.plugins).values()) == [True] * 3


def test_fsspec_and_bags_infer_the_compression(client, tmp_path, vorl_command):
    with fsspec.open(str(tmp_path / "one.txt.vorled"), "wt", compression="infer") as f:
        f.write("inferred\n")
    assert vorl.decompress((tmp_path / "one.txt.vorled").read_bytes()) == b"inferred\n"
    with fsspec.open(str(tmp_path / "one.txt.vorled"), "rt", compression="infer") as f:
        assert f.read() == "inferred\n"

    lines = lines_of(log_lines(2000, seed=4))
    written = dask.bag.from_sequence([line.rstrip("\n") for line in lines], npartitions=4).to_textfiles(
        str(tmp_path / "out" / "*.txt.vorled"))
    assert len(written) == 4
    back = dask.bag.read_text(str(tmp_path / "out" / "*.vorled")).compute()
    assert [line.rstrip("\n") for line in back] == [line.rstrip("\n") for line in lines]
    parts = sorted((tmp_path / "out").iterdir())
    restored = run_command(vorl_command, "-dc", *map(str, parts)).stdout
    assert restored == b"".join(vorl.decompress(p.read_bytes()) for p in parts)


@pytest.fixture(scope="module")
def big_text():
    """Lines around a long one that spans several blocks, and no newline at the end."""
    text = log_lines(4000, seed=5)
    return text[:40000] + b"L" * 30000 + text[40000:] + b"unterminated"


# (segment size, keywords): segments a multiple of the block size or not,
# one segment for the whole file.
SEGMENTS = [(32768, dict(level=1, block_size=4096)), (50000, dict(level=2, block_size=4096)),
            (10 << 20, dict(level=1, block_size=16384))]


@pytest.mark.parametrize("segment_size,keywords", SEGMENTS, ids=["multiple", "not multiple", "one"])
def test_compress_decompress_and_read_text(client, tmp_path, big_text, vorl_command, segment_size, keywords):
    source, packed, restored = tmp_path / "log.txt", tmp_path / "log.txt.vorled", tmp_path / "back.txt"
    source.write_bytes(big_text)
    size = vorl.distributed.compress_file(str(source), str(packed), client, segment_size=segment_size, **keywords)
    assert size == packed.stat().st_size
    assert vorl.list_blocks(packed)[-1].stream + 1 == -(-len(big_text) // segment_size)
    assert run_command(vorl_command, "-dc", str(packed)).stdout == big_text

    assert vorl.distributed.decompress_file(str(packed), str(restored), client) == len(big_text)
    assert restored.read_bytes() == big_text

    for partition_size in (9000, segment_size):  # runs of blocks, whole streams
        assert vorl.distributed.read_text(str(packed), partition_size=partition_size).compute() == lines_of(big_text)
    no_leftovers(tmp_path, "log.txt", "log.txt.vorled", "back.txt")


def test_single_stream_is_one_task(client, tmp_path, big_text):
    packed = tmp_path / "single.vorled"
    packed.write_bytes(vorl.compress(big_text, 1, format="single"))
    assert vorl.distributed.decompress_file(str(packed), str(tmp_path / "back"), client) == len(big_text)
    assert (tmp_path / "back").read_bytes() == big_text
    bag = vorl.distributed.read_text(str(packed), partition_size=9000)
    assert bag.npartitions == 1 and bag.compute() == lines_of(big_text)
    with pytest.raises(vorl.VorlArgumentError, match="block-format streams"):
        vorl.distributed.compress_file(str(tmp_path / "back"), str(tmp_path / "x"), client, format="single")


def test_empty_file(client, tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    vorl.distributed.compress_file(str(tmp_path / "empty"), str(tmp_path / "empty.vorled"), client, level=1)
    assert vorl.decompress((tmp_path / "empty.vorled").read_bytes()) == b""
    assert vorl.distributed.decompress_file(str(tmp_path / "empty.vorled"), str(tmp_path / "back"), client) == 0
    assert vorl.distributed.read_text(str(tmp_path / "empty.vorled")).compute() == []


def test_failures_leave_no_partial_output(client, tmp_path):
    source = tmp_path / "in"
    source.write_bytes(noise(100000))
    with pytest.raises(OSError, match="on fire"):
        vorl.distributed.compress_file(f"failing://{source}", str(tmp_path / "out.vorled"), client,
                                       segment_size=20000, level=1, retries=1)
    no_leftovers(tmp_path, "in")

    packed = bytearray(vorl.compress(noise(100000), 1, block_size=4096) + vorl.compress(b"tail", 1))
    packed[5000] ^= 1
    (tmp_path / "bad.vorled").write_bytes(packed)
    with pytest.raises(vorl.VorlDataError, match="packed checksum does not match"):
        vorl.distributed.decompress_file(str(tmp_path / "bad.vorled"), str(tmp_path / "bad"), client)
    no_leftovers(tmp_path, "in", "bad.vorled")


def test_a_killed_worker_leaves_a_correct_file_or_none(client, tmp_path, vorl_command):
    source, packed = tmp_path / "in.txt", tmp_path / "in.txt.vorled"
    data = log_lines(3000, seed=6)
    source.write_bytes(data)
    filesystem = KillingFileSystem(str(tmp_path / "killed"))
    try:
        vorl.distributed.compress_file(f"killing://{source}", str(packed), client, segment_size=30000, level=1,
                                       block_size=4096, storage_options=dict(marker=filesystem.marker))
    except Exception as failure:  # the task given up after the worker's loss: a clean error, nothing written
        assert "KilledWorker" in type(failure).__name__
        no_leftovers(tmp_path, "in.txt", "killed")
    else:
        assert run_command(vorl_command, "-dc", str(packed)).stdout == data
        no_leftovers(tmp_path, "in.txt", "in.txt.vorled", "killed")
    assert os.path.exists(filesystem.marker)  # a worker was killed
    client.wait_for_workers(3)
