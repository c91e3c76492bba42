"""Inputs made here, the vorl command and the shared corpus for the tests."""

import os
import random
import shutil
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
CORPUS = REPOSITORY.parent / "shared" / "corpus"


def log_lines(count: int, seed: int = 1) -> bytes:
    """Log-like text: lines of many lengths, empty ones, a few of several KiB,
    and non-ASCII UTF-8 ones."""
    rng = random.Random(seed)
    words = ["GET", "POST", "/index.html", "200", "404", "user=", "latency", "ms", "ok", "retry", "é", "日本"]
    lines = []
    for i in range(count):
        kind = rng.random()
        if kind < 0.05:
            lines.append("")
        elif kind < 0.07:
            lines.append("x" * rng.randrange(2000, 9000))
        else:
            lines.append(f"{i:07d} " + " ".join(rng.choice(words) for _ in range(rng.randrange(1, 20))))
    return ("\n".join(lines) + "\n").encode()


def noise(size: int, seed: int = 2) -> bytes:
    return random.Random(seed).randbytes(size)


@pytest.fixture(scope="session")
def text() -> bytes:
    return log_lines(1200)


@pytest.fixture(scope="session")
def vorl_command() -> str:
    """The built command line: $VORL_COMMAND, else build/vorl of this
    repository, else vorl on PATH."""
    for candidate in (os.environ.get("VORL_COMMAND"), REPOSITORY / "build" / "vorl", shutil.which("vorl")):
        if candidate and os.access(candidate, os.X_OK):
            return str(candidate)
    pytest.skip("the vorl command is not built (set VORL_COMMAND)")


def run_command(command: str, *args: str, stdin: bytes = b"") -> subprocess.CompletedProcess:
    return subprocess.run([command, *args], input=stdin, capture_output=True, timeout=300)


@pytest.fixture(scope="session")
def corpus() -> Path:
    if not CORPUS.is_dir():
        pytest.skip(f"{CORPUS} is absent")
    return CORPUS
