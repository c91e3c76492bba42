"""compress, decompress, the incremental classes, sizes and headers."""

import array
import itertools
import mmap
import random
import threading
import time

import pytest
import vorl
from conftest import log_lines, noise, run_command

# (keywords of compress, options of the vorl command that write the same bytes)
SAME_AS_COMMAND = [
    (dict(level=1), ["-1"]),
    (dict(level=6), ["-6"]),
    (dict(level=9), ["-9"]),
    (dict(level=2, block_size=4096), ["-2", "--block-size=4K"]),
    (dict(level=3, format="single"), ["-3", "--single-stream"]),
    (dict(level=1, window_kb=0, max_order=5, sparse_order=3), ["-1", "--no-repeats", "--order=5", "--sparse=3"]),
]


@pytest.mark.parametrize("keywords,options", SAME_AS_COMMAND)
def test_bytes_are_the_commands(tmp_path, text, vorl_command, keywords, options):
    source = tmp_path / "in"
    source.write_bytes(text)
    made = run_command(vorl_command, *options, "-c", str(source))
    assert made.returncode == 0, made.stderr
    assert vorl.compress(text, **keywords) == made.stdout
    assert vorl.decompress(made.stdout) == text


def test_command_restores_a_pushed_stream(text, vorl_command):
    compressor = vorl.VorlCompressor(1, block_size=2048)
    packed = b"".join(compressor.compress(text[i : i + 999]) for i in range(0, len(text), 999)) + compressor.flush()
    assert vorl.read_header(packed).original_length is None  # as from a pipe
    assert run_command(vorl_command, "-dc", stdin=packed).stdout == text


@pytest.mark.parametrize("data", [b"", b"x", b"xy", bytes(range(256)) * 40, noise(20000)], ids=len)
@pytest.mark.parametrize("form", ["blocks", "single"])
def test_round_trip_of_small_and_random_inputs(data, form):
    packed = vorl.compress(data, 1, format=form, block_size=4096)
    assert vorl.content_size(packed) == len(data)
    assert vorl.decompress(packed) == data


def test_concatenated_streams(text):
    parts = [text[:1000], b"", text, noise(3000)]
    joined = b"".join(vorl.compress(p, 1, block_size=1024) for p in parts)
    assert vorl.content_size(joined) == sum(map(len, parts))
    assert vorl.decompress(joined) == b"".join(parts)
    with pytest.raises(vorl.VorlDataError, match="do not begin another stream"):
        vorl.decompress(joined + vorl.compress(b"single", format="single"))


def test_bytes_like_inputs_are_read_in_place(text):
    expected = vorl.compress(text, 1)
    words = array.array("B", text)
    with mmap.mmap(-1, len(text)) as mapped:
        mapped.write(text)
        for view in (bytearray(text), memoryview(text), words, mapped):
            assert vorl.compress(view, 1) == expected
    assert vorl.decompress(memoryview(b"\0" + expected)[1:]) == text
    with pytest.raises(TypeError):
        vorl.compress(text.decode())
    with pytest.raises(BufferError):
        vorl.compress(memoryview(text)[::2])


def test_headers_and_sizes(text):
    packed = vorl.compress(text, 2, block_size=4096)
    header = vorl.read_header(packed)
    assert (header.format, header.block_size, header.original_length) == ("blocks", 4096, len(text))
    assert (header.max_order, header.max_path_order) == (4, 256)
    single = vorl.read_header(vorl.compress(text, 3, format="single"))
    assert (single.format, single.max_order, single.original_length) == ("single", 6, len(text))
    compressor = vorl.VorlCompressor(1, block_size=4096)
    piped = compressor.compress(text) + compressor.flush()
    assert vorl.content_size(piped) == len(text)  # the end record tells it
    assert vorl.content_size(piped[: len(piped) // 2]) is None
    blocks = vorl.list_blocks(packed)
    ends = list(itertools.accumulate(b.original_length for b in blocks))
    assert [b.original_offset for b in blocks] == [0] + ends[:-1]  # copies make blocks longer than 4096
    assert ends[-1] == len(text) and all(b.original_length - b.copied_bytes <= 4096 for b in blocks)


def chunks(data, sizes):
    at = 0
    while at < len(data):
        size = next(sizes)
        yield data[at : at + size]
        at += size


@pytest.mark.parametrize("pieces", ["one byte", "random"])
@pytest.mark.parametrize("form", ["blocks", "single"])
def test_incremental_classes(text, pieces, form):
    rng = random.Random(5)

    def sizes():
        return itertools.repeat(1) if pieces == "one byte" else iter(lambda: rng.randrange(1, 5000), 0)

    data = text[:6000] if pieces == "one byte" else text
    compressor = vorl.VorlCompressor(1, format=form, block_size=2048, content_size=len(data))
    packed = b"".join(compressor.compress(c) for c in chunks(data, sizes())) + compressor.flush()
    assert packed == vorl.compress(data, 1, format=form, block_size=2048)

    decompressor = vorl.VorlDecompressor()
    restored = []
    for c in chunks(packed, sizes()):
        assert not decompressor.eof
        restored.append(decompressor.decompress(c))
    assert b"".join(restored) == data
    assert decompressor.eof and decompressor.unused_data == b"" and not decompressor.needs_input
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")


def test_max_length_and_unused_data(text):
    first, second = vorl.compress(text, 1, block_size=1024), vorl.compress(b"second", 1)
    decompressor = vorl.VorlDecompressor()
    out = decompressor.decompress(first[:500], max_length=0)
    assert out == b"" and not decompressor.needs_input
    pieces = [out]
    data = first[500:] + second
    while not decompressor.eof:
        out = decompressor.decompress(data, max_length=777)
        assert len(out) <= 777
        pieces.append(out)
        data = b""
        assert decompressor.needs_input == (not decompressor.eof and len(out) < 777)
    assert b"".join(pieces) == text
    assert decompressor.unused_data == second
    after = vorl.VorlDecompressor()
    assert after.decompress(decompressor.unused_data) == b"second" and after.eof


def test_single_stream_ends_where_its_bytes_end(text):
    packed = vorl.compress(text, 1, format="single")
    decompressor = vorl.VorlDecompressor()
    assert decompressor.decompress(packed[:-1]) != b""
    assert not decompressor.eof and decompressor.needs_input
    decompressor.decompress(packed[-1:])
    assert decompressor.eof
    with pytest.raises(vorl.VorlDataError, match="goes on after its coded stream"):
        vorl.VorlDecompressor().decompress(packed + b"x")
    with pytest.raises(ValueError):
        compressor = vorl.VorlCompressor()
        compressor.flush()
        compressor.compress(b"late")


def test_two_threads_code_at_once(text):
    """Each thread gets the bytes it gets alone, and the GIL is free while
    they code: the main thread keeps running inside their calls."""
    inputs = [log_lines(4000, seed=7), noise(40000) + text + log_lines(3000, seed=9)]
    expected = [vorl.compress(d, 6, threads=1) for d in inputs]
    results, spans = [None, None], [None, None]

    def work(i):
        start = time.perf_counter()
        packed = vorl.compress(inputs[i], 6, threads=1)
        spans[i] = (start, time.perf_counter())
        results[i] = (packed, vorl.decompress(packed, threads=1))

    workers = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for w in workers:
        w.start()
    awake = []
    while any(w.is_alive() for w in workers):
        time.sleep(0.001)  # returns only once it has the GIL back
        awake.append(time.perf_counter())
    assert results == [(e, d) for e, d in zip(expected, inputs)]
    for start, end in spans:
        assert end - start > 0.05
        assert any(start + 0.02 < t < end - 0.02 for t in awake)


def test_progress_reports_and_stops(text):
    seen = []
    vorl.compress(text * 3, 1, format="single", progress=lambda stats: seen.append(stats["original_bytes"]))
    assert seen and seen == sorted(seen) and seen[-1] <= len(text) * 3
    assert len(vorl.decompress(vorl.compress(text, 1), progress=lambda stats: None)) == len(text)
