"""open() and VorlFile: modes, paths and file objects, seeking, text."""

import contextlib
import io
import os
import random

import pytest
import vorl
from conftest import log_lines, noise


class CountingFile(io.RawIOBase):
    """A seekable file in memory that notes where it is read."""

    def __init__(self, data):
        self._file = io.BytesIO(data)
        self.reads = []

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        return self._file.seek(offset, whence)

    def tell(self):
        return self._file.tell()

    def readinto(self, b):
        at = self._file.tell()
        got = self._file.readinto(b)
        self.reads.append((at, at + got))
        return got


class Pipe(io.RawIOBase):
    """A file object that cannot seek, as a pipe's."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        return self._file.readinto(b)


@pytest.fixture(scope="module")
def repeating():
    """Text, noise, then the text again: the third part is copies of the first."""
    text = log_lines(600, seed=3)
    return text + noise(20000) + text


@pytest.fixture(params=["path", "file object"])
def opened(request, tmp_path):
    """(a context giving what to open in a mode: the path, or a file object
    of it closed afterwards; the path)."""
    path = tmp_path / "x.vorled"

    @contextlib.contextmanager
    def what(mode):
        if request.param == "path":
            yield path
        else:
            with open(path, mode) as f:
                yield f

    return what, path


def test_write_modes_and_read_back(opened, text):
    what, path = opened
    with what("wb") as name, vorl.open(name, "wb", level=1, block_size=2048) as f:
        assert f.write(text[:5000]) == 5000 and f.write(memoryview(text)[5000:]) == len(text) - 5000
        assert f.tell() == len(text) and f.writable() and not f.readable()
    with what("ab") as name, vorl.open(name, "a", level=2) as f:
        f.write(b"appended")
    assert vorl.decompress(path.read_bytes()) == text + b"appended"
    with what("rb") as name, vorl.open(name) as f:
        assert f.read() == text + b"appended"
    with pytest.raises(FileExistsError):
        vorl.open(path, "xb")
    os.unlink(path)
    with what("xb") as name, vorl.VorlFile(name, "x", format="single") as f:
        f.write(b"exclusive")
    assert vorl.decompress(path.read_bytes()) == b"exclusive"
    assert vorl.read_header(path.read_bytes()).format == "single"


def test_closing_leaves_a_given_file_object_open(text):
    buffer = io.BytesIO()
    with vorl.open(buffer, "wb", level=1) as f:
        f.write(text)
    assert f.closed and not buffer.closed
    with pytest.raises(ValueError):
        f.write(b"x")
    assert vorl.decompress(buffer.getvalue()) == text


def test_reading_api(tmp_path, text):
    path = tmp_path / "t.vorled"
    path.write_bytes(vorl.compress(text, 1, block_size=1024))
    lines = text.splitlines(keepends=True)
    with vorl.open(path) as f:
        assert f.readable() and f.seekable() and not f.writable() and f.mode == "rb"
        assert f.fileno() >= 0 and f.name == str(path)
        assert f.readline() == lines[0] and f.readline(5) == lines[1][:5]
        assert f.peek(1)[:1] == lines[1][5:6]
        room = bytearray(10)
        assert f.readinto(room) == 10 and bytes(room) == lines[1][5:15]
        assert f.read1(3) == lines[1][15:18]
        f.seek(0)
        assert list(f) == lines
        assert f.read() == b"" and f.tell() == len(text)
    assert f.closed
    with pytest.raises(ValueError):
        f.read()


def test_seek_by_index_decodes_only_the_blocks_it_needs(repeating):
    packed = vorl.compress(repeating, 1, block_size=1024, threads=2)
    blocks = vorl.list_blocks(packed)
    assert any(b.copied_bytes for b in blocks)
    rng = random.Random(9)
    file = CountingFile(packed)
    with vorl.open(file) as f:
        targets = [len(repeating) - 700, 10, len(repeating) // 2, 3] + [rng.randrange(len(repeating)) for _ in range(40)]
        for at in targets:
            assert f.seek(at) == at
            assert f.read(1500) == repeating[at : at + 1500]
            assert f.tell() == min(at + 1500, len(repeating))
        assert f.seek(-100, io.SEEK_END) == len(repeating) - 100 and f.read() == repeating[-100:]
        assert f.seek(-200, io.SEEK_CUR) == len(repeating) - 200
        assert f.read(50) == repeating[-200:-150]

    # A block of the noise, which copies nothing: no other block's bytes past
    # its record are read. Once the index is read, another such block reads
    # its own bytes alone, no record again.
    file = CountingFile(packed)
    with vorl.open(file) as f:
        at = len(repeating) // 2
        f.seek(at)
        assert f.read(10) == repeating[at : at + 10]
        opening = list(file.reads)
        file.reads.clear()
        there = at + 5000
        f.seek(there)
        assert f.read(10) == repeating[there : there + 10]
    for block in blocks:
        if not block.original_offset <= at < block.original_offset + block.original_length:
            payload = (block.packed_offset + 64, block.packed_offset + block.packed_length)
            assert not any(start < payload[1] and payload[0] < end for start, end in opening), block
    block = next(b for b in blocks if b.original_offset <= there < b.original_offset + b.original_length)
    assert block.copied_bytes == 0 and file.reads
    assert all(block.packed_offset <= start and end <= block.packed_offset + block.packed_length
               for start, end in file.reads), file.reads


def test_seek_across_concatenated_streams(repeating, tmp_path):
    path = tmp_path / "joined.vorled"
    parts = [repeating[:30000], b"", repeating[30000:]]
    path.write_bytes(b"".join(vorl.compress(p, 1, block_size=4096) for p in parts))
    with vorl.open(path) as f:
        for at in (len(repeating) - 5, 29990, 7, 30001):
            f.seek(at)
            assert f.read(20) == repeating[at : at + 20]


@pytest.mark.parametrize("form", ["single", "damaged index"])
def test_seek_without_index_decodes_forward(repeating, form):
    if form == "single":
        packed = vorl.compress(repeating, 1, format="single")
    else:  # the end record's checksum fails: no index, and the decoder says so at the end
        packed = bytearray(vorl.compress(repeating, 1, block_size=4096))
        packed[-30] ^= 1
        packed = bytes(packed)
    with vorl.open(io.BytesIO(packed)) as f:
        f.seek(40000)
        assert f.read(10) == repeating[40000:40010]
        f.seek(100)
        assert f.read(10) == repeating[100:110]
        if form == "single":
            assert f.seek(0, io.SEEK_END) == len(repeating)
        else:
            with pytest.raises(vorl.VorlDataError):
                f.read()


def test_pipe_reads_forward_and_does_not_seek(text):
    packed = vorl.compress(text, 1, block_size=1024) + vorl.compress(b"tail", 1)
    with vorl.open(Pipe(packed)) as f:
        assert not f.seekable()
        assert f.read(100) == text[:100]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
        assert f.read() == text[100:] + b"tail"


def test_text_mode_newlines_encoding_and_errors(tmp_path):
    path = tmp_path / "t.txt.vorled"
    with vorl.open(path, "wt", encoding="utf-8", newline="\r\n", level=1) as f:
        f.write("première ligne\nzweite Zeile\n")
    assert vorl.decompress(path.read_bytes()) == "première ligne\r\nzweite Zeile\r\n".encode()
    with vorl.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == ["première ligne\n", "zweite Zeile\n"]
        f.seek(0)
        f.readline()
        at = f.tell()
        second = f.readline()
        f.seek(at)
        assert f.readline() == second == "zweite Zeile\n"
    with vorl.open(path, "rt", encoding="ascii", errors="replace", newline="") as f:
        assert f.read() == "premi\ufffd\ufffdre ligne\r\nzweite Zeile\r\n"
    with pytest.raises(ValueError):
        vorl.open(path, "rb", encoding="utf-8")
    with pytest.raises(ValueError):
        vorl.open(path, "rtb")
