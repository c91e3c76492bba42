"""One file coded across a Dask cluster (dask.distributed).

compress_file() cuts a file into segments, each packed by its own task into
a complete block-format stream; the streams, one after another, are a file
that `vorl -d` (or vorl.decompress) restores whole, since streams
concatenate. decompress_file() finds the streams of a file by their footers
and restores each in its own task, straight to its place in the output.
read_text() gives the lines of a packed file as a Dask bag, its partitions
decoding its streams, or runs of a long stream's blocks by the file's index.

Outputs are written under a temporary name beside their destination and
renamed once complete: a failure (a task failing after its retries, a worker
lost too often) leaves no partial output behind.

Workers register the compression "vorl" with fsspec as they start, through
the package's entry point; register_workers(client) does it on workers of
an environment where vorl's entry points are not installed.
"""

from __future__ import annotations

import builtins
import concurrent.futures
import itertools
import os
import uuid
from typing import Any, List, NamedTuple, Optional, Tuple

import dask
import dask.bag
import distributed
import fsspec.core

from . import _settings, _vorl
from ._blocks import BlockIndex, BlockInfo, PackedFile, list_blocks
from ._codec import compress
from ._header import BLOCK_MAGIC, HEADER_MAX, read_header
from ._reader import OUTPUT, StreamDecoder, packed_reader
from ._streams import StreamExtent, stream_extents

#: A multiple of every level's block size (1 to 64 MiB), and 16 blocks of the
#: default level's, enough to keep a worker's cores busy.
DEFAULT_SEGMENT = 64 << 20

#: Restored bytes a partition of read_text() decodes, in whole blocks.
DEFAULT_PARTITION = 64 << 20


class VorlPlugin(distributed.WorkerPlugin):
    """Imports vorl on every worker, which registers the compression with fsspec."""

    name = "vorl"

    def setup(self, worker: Any) -> None:
        import vorl  # noqa: F401


def register_workers(client: Optional[distributed.Client] = None) -> None:
    """Registers the compression "vorl" with fsspec on every worker of
    `client`'s cluster, present and future (not needed where vorl is
    installed with its entry points, which do it as a worker starts)."""
    _client(client).register_worker_plugin(VorlPlugin())


def _client(client: Optional[distributed.Client]) -> distributed.Client:
    return client if client is not None else distributed.default_client()


def _temporary_beside(path: str) -> str:
    head, tail = os.path.split(path)
    return os.path.join(head, f".{tail}.{uuid.uuid4().hex}.tmp")


# ---- compress_file ----------------------------------------------------------


def _compress_segment(fs: Any, path: str, start: int, length: int, settings: dict) -> bytes:
    with fs.open(path, "rb") as f:
        f.seek(start)
        data = f.read(length)
    if len(data) != length:
        raise OSError(f"{path}: {len(data)} bytes at offset {start} where {length} were expected (did it change?)")
    return compress(data, **settings)


def compress_file(src: str, dst: str, client: Optional[distributed.Client] = None,
                  segment_size: int = DEFAULT_SEGMENT, level: int = 6, *, retries: int = 2,
                  storage_options: Optional[dict] = None, **settings: Any) -> int:
    """Packs file `src` into `dst` on the cluster of `client` (the default
    client when None); returns the packed size.

    src is a path or an fsspec URL that the workers can read; each task reads
    one segment of segment_size bytes and packs it into a complete
    block-format stream, with `level` and the other keywords of
    vorl.compress(). The streams are written to dst (a path or URL the
    client writes) in order, under a temporary name renamed at the end.

    The result differs from one machine's file in that each segment restarts
    the long-repeat window (content repeated from an earlier segment is
    modelled again, not copied), and each segment is a stream of its own
    (a header, an end record and a footer, about 100 bytes). A segment size
    that is a multiple of the block size keeps the blocks where one machine
    cuts them; larger segments find more repeats, smaller ones give more
    tasks. A task that fails is retried `retries` times.
    """
    if segment_size < 1:
        raise ValueError(f"segment_size={segment_size}: at least 1")
    if settings.get("format", "blocks") != "blocks":
        raise _vorl.VorlArgumentError(f"format={settings['format']!r}: compress_file writes block-format streams, "
                                      "the format whose streams concatenate")
    settings = dict(settings, level=level)
    _settings.encoder(settings)  # refused now rather than in every task
    client = _client(client)
    fs, path = fsspec.core.url_to_fs(src, **(storage_options or {}))
    size = fs.size(path)
    starts = range(0, size, segment_size) if size else range(1)
    token = uuid.uuid4().hex
    futures = [client.submit(_compress_segment, fs, path, start, min(segment_size, size - start), settings,
                             key=f"vorl-compress-{token}-{i}", retries=retries) for i, start in enumerate(starts)]
    out_fs, out_path = fsspec.core.url_to_fs(dst, **(storage_options or {}))
    temporary = _temporary_beside(out_path)
    try:
        packed = 0
        with out_fs.open(temporary, "wb") as out:
            for future in futures:
                stream = future.result()
                future.release()
                out.write(stream)
                packed += len(stream)
        out_fs.mv(temporary, out_path)
        return packed
    except BaseException:
        client.cancel(futures)
        if out_fs.exists(temporary):
            out_fs.rm(temporary)
        raise


# ---- decompress_file --------------------------------------------------------


def _decompress_extent(fs: Any, path: str, start: int, end: Optional[int], temporary: str, offset: int,
                       length: Optional[int], settings: dict) -> int:
    """Restores the streams of src[start:end] into temporary[offset:]; returns the bytes restored."""
    ctx = _settings.decoder(settings)
    restored = 0
    with fs.open(path, "rb") as f, builtins.open(temporary, "r+b") as out:
        out.seek(offset)
        decoder = StreamDecoder(packed_reader(f, start, end), ctx)
        while True:
            data = decoder.read(OUTPUT)
            if not data:
                break
            out.write(data)
            restored += len(data)
    if length is not None and restored != length:
        raise _vorl.VorlDataError(f"{path}: the stream at packed offset {start} restored {restored} bytes, "
                                      f"its end record says {length}")
    return restored


def decompress_file(src: str, dst: str, client: Optional[distributed.Client] = None, *, retries: int = 2,
                    storage_options: Optional[dict] = None, **settings: Any) -> int:
    """Restores packed file `src` into `dst` on the cluster of `client`;
    returns the restored size.

    The streams of src (a path or fsspec URL the workers can read), found by
    walking its footers from the end, are restored by separate tasks, each
    writing its bytes at their offset in dst, which must be a path that the
    client and every worker see as the same file (a local disk for a local
    cluster, a shared file system). A single stream, or a file whose footers
    do not walk back to its start, is restored by one task. The keywords are
    vorl.decompress()'s.
    """
    _settings.decoder(settings)
    client = _client(client)
    fs, path = fsspec.core.url_to_fs(src, **(storage_options or {}))
    size = fs.size(path)
    with fs.open(path, "rb") as f:
        extents = stream_extents(f, size)
    if extents:
        offsets, total = [], 0
        for e in extents:
            offsets.append(total)
            total += e.original_length
        jobs = [(e.packed_offset, e.packed_offset + e.packed_length, o, e.original_length)
                for e, o in zip(extents, offsets)]
    else:
        total, jobs = None, [(0, None, 0, None)]

    dst = os.fspath(dst)
    temporary = _temporary_beside(dst)
    token = uuid.uuid4().hex
    futures: List[distributed.Future] = []
    try:
        with builtins.open(temporary, "wb") as out:
            if total is not None:
                out.truncate(total)
        futures = [client.submit(_decompress_extent, fs, path, start, end, temporary, offset, length, settings,
                                 key=f"vorl-decompress-{token}-{i}", retries=retries)
                   for i, (start, end, offset, length) in enumerate(jobs)]
        restored = sum(client.gather(futures))
        os.replace(temporary, dst)
        return restored
    except BaseException:
        client.cancel(futures)
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


# ---- read_text --------------------------------------------------------------
#
# A partition decodes a run of whole blocks, whose first and last lines may
# cross into the runs around it. Each line belongs to the partition holding
# its newline (the last partition also gives the unterminated line at the
# end): a partition's text is cut into the part up to its first newline, the
# whole lines after it, and the part after its last newline, and a small
# chain of tasks carries those last parts forward to the partition that ends
# their line.


class _Run(NamedTuple):
    """Consecutive blocks of one stream. A run of all of a stream's blocks is
    decoded by the stream decoder, which restores copies from the bytes
    before them; a part of a stream is decoded block by block by the index,
    a block that copies earlier content decoding the payloads that hold its
    sources as well. The stream is read as a file of its own, so that the
    run's task reads the records of its stream alone to open its index."""

    stream_offset: int
    stream_length: int
    blocks: List[BlockInfo]  # numbered from the stream's first block
    whole: bool  # all of the stream's blocks


def _decode_blocks(f: Any, run: _Run, settings: dict) -> List[bytes]:
    """The blocks of a run, decoded through the stream's index on threads of
    their own: as many as the CPUs (or the threads keyword), within the
    memory budget (or a quarter of the machine's memory) at one block model's
    limit each."""
    index = BlockIndex(PackedFile(f, run.stream_offset, run.stream_length))
    f.seek(run.stream_offset)
    model_bytes = read_header(f.read(HEADER_MAX)).memory_limit_mb << 20
    budget = settings.get("memory_budget_mb") or 0
    budget = budget << 20 if budget else os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") // 4
    cpus = settings.get("threads") or len(os.sched_getaffinity(0))
    threads = max(1, min(len(run.blocks), cpus, budget // max(model_bytes, 1)))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return list(pool.map(lambda b: index.decode(_settings.decoder(settings), b), run.blocks))


def _decode_run(fs: Any, path: str, run: Optional[_Run], settings: dict) -> Tuple[Optional[bytes], bytes, bytes]:
    """(bytes through the first newline or None when there is none, whole
    lines after it, bytes after the last newline) of a run of blocks; of the
    whole file when `run` is None (a file without an index)."""
    ctx = _settings.decoder(settings)
    with fs.open(path, "rb") as f:
        if run is None or run.whole:
            start, end = (0, None) if run is None else (run.stream_offset, run.stream_offset + run.stream_length)
            decoder = StreamDecoder(packed_reader(f, start, end), ctx)
            text = b"".join(iter(decoder.read, b""))
        else:
            text = b"".join(_decode_blocks(f, run, settings))
    first = text.find(b"\n")
    if first < 0:
        return None, b"", text
    last = text.rfind(b"\n")
    return text[: first + 1], text[first + 1 : last + 1], text[last + 1 :]


def _ends(run: Tuple[Optional[bytes], bytes, bytes]) -> Tuple[bool, bytes]:
    """(whether the run ends a line, its bytes after its last newline)."""
    return run[0] is not None, run[2]


def _carry(carried: bytes, ends: Tuple[bool, bytes]) -> bytes:
    """The start of the line open after a run, given the one open before it."""
    ends_a_line, after = ends
    return after if ends_a_line else carried + after


def _lines(run: Tuple[Optional[bytes], bytes, bytes], carried: bytes, last: bool, encoding: str,
           errors: str) -> List[str]:
    first, whole, after = run
    lines: List[str] = []
    if first is not None:
        text = (carried + first + whole).decode(encoding, errors)
        lines = [line + "\n" for line in text.split("\n")[:-1]]
        carried = b""
    if last and carried + after:
        lines.append((carried + after).decode(encoding, errors))
    return lines


def _runs(blocks: List[BlockInfo], streams: List[StreamExtent], partition_size: int) -> List[_Run]:
    """Consecutive blocks of about partition_size restored bytes, never
    across streams: a stream of at most partition_size bytes is one run."""
    runs: List[_Run] = []
    for number, stream_blocks in itertools.groupby(blocks, key=lambda b: b.stream):
        stream = streams[number]
        stream_blocks = list(stream_blocks)
        first = stream_blocks[0].index
        whole = stream.original_length <= partition_size
        size = 0
        for block in stream_blocks:
            if size == 0 or (not whole and size + block.original_length > partition_size):
                runs.append(_Run(stream.packed_offset, stream.packed_length, [], whole))
                size = 0
            runs[-1].blocks.append(block._replace(index=block.index - first))
            size += block.original_length
    return runs


def read_text(path: str, partition_size: int = DEFAULT_PARTITION, *, encoding: str = "utf-8",
              errors: str = "strict", storage_options: Optional[dict] = None, **settings: Any) -> dask.bag.Bag:
    """The lines of packed file `path` (a path or fsspec URL) as a Dask bag.

    Each partition decodes a run of consecutive blocks of one stream, of
    about partition_size restored bytes, by the file's index, so that the
    file is read in parallel; a line that crosses from one run into the next
    is given once, by the partition where it ends. A stream of at most
    partition_size bytes (as compress_file writes them, with segments no
    larger) is one partition, decoded as a stream; runs of a larger stream
    are decoded block by block, and a block that copies content from earlier
    blocks decodes their payloads too, so such a file reads slower. Lines keep their "\\n" (the
    only line end recognised); the encoding must write "\\n" as that byte
    (UTF-8, Latin-1, ...). A single-stream file has no index and is one
    partition. The keywords are vorl.decompress()'s.
    """
    if "\n".encode(encoding) != b"\n":
        raise ValueError(f"encoding {encoding!r} does not write a newline as the byte 0x0A")
    if partition_size < 1:
        raise ValueError(f"partition_size={partition_size}: at least 1")
    _settings.decoder(settings)
    fs, fs_path = fsspec.core.url_to_fs(path, **(storage_options or {}))
    with fs.open(fs_path, "rb") as f:
        runs: List[Optional[_Run]] = [None]
        if f.read(len(BLOCK_MAGIC)) == BLOCK_MAGIC:
            f.seek(0)
            blocks = list_blocks(f)
            streams = stream_extents(f, fs.size(fs_path))
            if streams is None:  # the listing has checked every footer
                raise _vorl.VorlDataError(f"{path}: the footers do not walk back to the start of the file")
            runs = list(_runs(blocks, streams, partition_size))
    if not runs:
        return dask.bag.from_sequence([], npartitions=1)
    token = uuid.uuid4().hex
    carried: Any = b""
    parts = []
    for i, run in enumerate(runs):
        decoded = dask.delayed(_decode_run)(fs, fs_path, run, settings,
                                                       dask_key_name=f"vorl-run-{token}-{i}")
        parts.append(dask.delayed(_lines)(decoded, carried, i == len(runs) - 1, encoding, errors,
                                                     dask_key_name=f"vorl-lines-{token}-{i}"))
        ends = dask.delayed(_ends)(decoded, dask_key_name=f"vorl-ends-{token}-{i}")
        carried = dask.delayed(_carry)(carried, ends, dask_key_name=f"vorl-carry-{token}-{i}")
    return dask.bag.from_delayed(parts)


__all__ = ["DEFAULT_PARTITION", "DEFAULT_SEGMENT", "VorlPlugin", "compress_file", "decompress_file", "read_text",
           "register_workers"]
