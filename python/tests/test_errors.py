"""Each failure as its class, with the library's own message."""

import subprocess
import sys

import pytest
import vorl
from conftest import run_command


@pytest.fixture(scope="module")
def packed(text):
    return vorl.compress(text, 1, block_size=4096)


def damaged(packed, at):
    copy = bytearray(packed)
    copy[at] ^= 0x20
    return bytes(copy)


# Streams of 1000 and 5000 bytes: the first one's length is no room for what follows it.
STREAMS = vorl.compress(b"x" * 1000, 1) + vorl.compress(b"y" * 5000, 1)

# (name, what to call with the packed text, class, status, start of the message)
FAILURES = [
    ("changed byte", lambda p: vorl.decompress(damaged(p, len(p) // 2)), vorl.VorlDataError, -10,
     "Wrong data: block "),
    ("cut short", lambda p: vorl.decompress(p[:-30]), vorl.VorlDataError, -10, "Wrong data:"),
    ("not packed", lambda p: vorl.decompress(b"plain text, long enough for a header"), vorl.VorlDataError, -3,
     "Bad archive header: MaxOrder is out of bounds."),
    ("header of no packed file", lambda p: vorl.read_header(b"plain text, long enough for a header"),
     vorl.VorlDataError, -3, "bad packed header"),
    ("junk after streams", lambda p: vorl.decompress(STREAMS + b"junk"), vorl.VorlDataError, -10,
     f"Wrong data: bytes at packed offset {len(STREAMS)}, after the end of a stream, do not begin another stream."),
    ("content size, junk after streams", lambda p: vorl.content_size(STREAMS + b"junk"), vorl.VorlDataError, -10,
     "damaged or truncated packed data"),
    ("empty", lambda p: vorl.decompress(b""), vorl.VorlDataError, -3, "Bad archive header: file is too short."),
    ("level", lambda p: vorl.compress(b"x", level=10), vorl.VorlArgumentError, -1, "level=10: setting out of range"),
    ("block size", lambda p: vorl.compress(b"x", block_size=100), vorl.VorlArgumentError, -1, "block_size=100:"),
    ("format", lambda p: vorl.compress(b"x", format="zip"), vorl.VorlArgumentError, None, "format='zip'"),
    ("order limit", lambda p: vorl.decompress(vorl.compress(b"abc" * 99, max_order=100)), vorl.VorlOrderLimitError,
     -22, "Stream 0 has orders 100/256, above the decoder's limit of 64/1024"),
    ("cancelled", lambda p: vorl.decompress(p, progress=lambda stats: True), vorl.VorlCancelledError, -23,
     "The run was cancelled."),
    ("budget", lambda p: vorl.decompress(p, memory_budget_mb=1), vorl.VorlError, -2, "Memory budget of 1 MiB"),
]


@pytest.mark.parametrize("call,kind,status,message", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_failures(packed, call, kind, status, message):
    with pytest.raises(kind) as raised:
        call(packed)
    assert str(raised.value).startswith(message)
    assert not str(raised.value).startswith("\n")
    if status is not None:
        assert raised.value.status == status


def test_classes_are_also_the_builtin_ones():
    assert issubclass(vorl.VorlArgumentError, ValueError)
    assert issubclass(vorl.VorlMemoryError, MemoryError)
    for kind in (vorl.VorlDataError, vorl.VorlMemoryError, vorl.VorlArgumentError, vorl.VorlOrderLimitError,
                 vorl.VorlCancelledError):
        assert issubclass(kind, vorl.VorlError)


def test_message_is_the_commands(tmp_path, packed, vorl_command):
    path = tmp_path / "bad.vorled"
    path.write_bytes(damaged(packed, len(packed) // 3))
    with pytest.raises(vorl.VorlDataError) as raised:
        vorl.decompress(path.read_bytes())
    assert run_command(vorl_command, "-dc", str(path)).stderr.decode().strip() == f"vorl: {path}: {raised.value}"


def test_order_limit_keywords_decode_it():
    data = b"abc" * 99
    assert vorl.decompress(vorl.compress(data, max_order=100), order_limit=100) == data
    deep = vorl.compress(data, max_order=100, max_path_order=2000)
    assert vorl.decompress(deep, order_limit=(100, 2000)) == data
    with pytest.raises(vorl.VorlOrderLimitError):
        vorl.decompress(deep, order_limit=100)


def test_progress_exception_stops_the_run_and_is_raised(packed):
    def progress(stats):
        raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        vorl.decompress(packed, progress=progress)


def test_unknown_keyword_and_wrong_types():
    with pytest.raises(TypeError, match="unexpected keyword argument 'levle'"):
        vorl.VorlFile(__file__, "rb", levle=3)
    with pytest.raises(TypeError):
        vorl.compress(b"x", block_size="4K")
    with pytest.raises(TypeError):
        vorl.compress(b"x", threads=True)


def test_refused_memory_is_a_memory_error():
    """Under an address-space limit the model's memory is refused."""
    script = (
        "import resource, vorl\n"
        "resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))\n"
        "try:\n"
        "    vorl.compress(b'abc' * 100000, format='single', memory_limit_mb=2047)\n"
        "except MemoryError as e:\n"
        "    print(type(e).__name__, e.status, e)\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.stdout.strip() == "VorlMemoryError -4 NewSuperBlock(): no mem for another SuperBlock."
