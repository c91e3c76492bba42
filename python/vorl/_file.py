"""VorlFile and open(), in the shape of lzma.LZMAFile and lzma.open."""

from __future__ import annotations

import builtins
import io
import os
from typing import Any, BinaryIO, Optional, Union

from . import _settings
from ._codec import Buffer, VorlCompressor
from ._reader import Reader
from ._settings import Progress

_READ_BUFFER = 1 << 17

FileOrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]


class VorlFile(io.BufferedIOBase):
    """A packed file seen as the bytes it holds, read or written.

    `file` is a path or a binary file object, which is read from or written
    to where it stands and left open. mode is "r" (or "rb") to read, "w",
    "x" or "a" (with or without "b") to write a new stream, which "a" adds
    after what the file holds (concatenated streams decode as one).

    Writing takes the keywords of VorlCompressor (level, threads, format,
    ...); reading those of VorlDecompressor (threads, memory_budget_mb,
    order_limit, ...) and decodes either format, concatenated streams
    included. A seekable block-format file seeks by its index, decoding only
    the blocks it needs; other files seek by decoding forward, from the start
    when the seek goes backward.
    """

    def __init__(self, file: FileOrPath, mode: str = "r", *, progress: Optional[Progress] = None,
                 **settings: Any) -> None:
        self._fp: Optional[BinaryIO] = None
        self._closefp = False
        self._buffer: Optional[io.BufferedReader] = None
        self._compressor: Optional[VorlCompressor] = None
        self._written = 0
        if mode in ("r", "rb"):
            self._mode = "rb"
            decoder = dict(settings)
            _settings.decoder(decoder)  # a keyword or a value it refuses is refused now, not at the first read
        elif mode in ("w", "wb", "a", "ab", "x", "xb"):
            self._mode = mode[0] + "b"
            self._compressor = VorlCompressor(progress=progress, **settings)
        else:
            raise ValueError(f"Invalid mode: {mode!r}")

        if isinstance(file, (str, bytes, os.PathLike)):
            self._fp = builtins.open(file, self._mode)
            self._closefp = True
            self.name = os.fsdecode(file)
        elif hasattr(file, "read") or hasattr(file, "write"):
            self._fp = file
            self.name = getattr(file, "name", "")
        else:
            raise TypeError("file must be a str, bytes or os.PathLike object, or a file object")

        if self._mode == "rb":
            raw = Reader(self._fp, lambda: _settings.decoder(decoder, progress))
            self._buffer = io.BufferedReader(raw, _READ_BUFFER)

    @property
    def mode(self) -> str:
        return self._mode

    @property
    def closed(self) -> bool:
        return self._fp is None

    def close(self) -> None:
        """Ends the stream being written and closes what this file opened."""
        if self._fp is None:
            return
        try:
            if self._compressor is not None:
                self._fp.write(self._compressor.flush())
                self._compressor = None
            elif self._buffer is not None:
                self._buffer.close()
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._buffer = None

    def fileno(self) -> int:
        """The file descriptor of the packed file."""
        self._check_open()
        return self._fp.fileno()

    def readable(self) -> bool:
        self._check_open()
        return self._mode == "rb"

    def writable(self) -> bool:
        self._check_open()
        return self._mode != "rb"

    def seekable(self) -> bool:
        self._check_open()
        return self._mode == "rb" and self._buffer.seekable()

    def _check_open(self) -> None:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def _reading(self) -> io.BufferedReader:
        self._check_open()
        if self._buffer is None:
            raise io.UnsupportedOperation("File not open for reading")
        return self._buffer

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to `size` restored bytes (all the rest when negative or None)."""
        return self._reading().read(size)

    def read1(self, size: int = -1) -> bytes:
        """Restored bytes with at most one decoding step: those buffered, or the next ones."""
        return self._reading().read1(size)

    def readinto(self, b: Any) -> int:
        return self._reading().readinto(b)

    def readline(self, size: Optional[int] = -1) -> bytes:
        return self._reading().readline(size)

    def peek(self, size: int = -1) -> bytes:
        """Buffered restored bytes, at least one unless at the end, without taking them."""
        return self._reading().peek(size)

    def write(self, data: Buffer) -> int:
        """Packs `data`; returns its length in bytes."""
        self._check_open()
        if self._compressor is None:
            raise io.UnsupportedOperation("File not open for writing")
        with memoryview(data) as view:
            self._fp.write(self._compressor.compress(view))
            self._written += view.nbytes
            return view.nbytes

    def flush(self) -> None:
        """Passes the packed bytes ready so far to the file.

        The block being filled stays in the encoder until it is full or the
        file is closed: a block-format stream has no way to end one early.
        """
        self._check_open()
        if self._compressor is not None:
            self._fp.flush()

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves in the restored bytes (reading only); see the class's text."""
        reading = self._reading()
        if not reading.seekable():
            raise io.UnsupportedOperation("The packed file is not seekable")
        return reading.seek(offset, whence)

    def tell(self) -> int:
        """The position in the restored bytes (the bytes written, when writing)."""
        self._check_open()
        if self._mode == "rb":
            return self._buffer.tell()
        return self._written


def open(file: FileOrPath, mode: str = "rb", *, encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None, progress: Optional[Progress] = None, **settings: Any) -> Any:
    """Opens a packed file in binary or text mode, as lzma.open does.

    mode: "r", "rb", "w", "wb", "x", "xb", "a", "ab" give a VorlFile; "rt",
    "wt", "xt", "at" wrap one in an io.TextIOWrapper with encoding, errors
    and newline. The other keywords are VorlFile's.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary = VorlFile(file, mode.replace("t", ""), progress=progress, **settings)
    if "t" in mode:
        if hasattr(io, "text_encoding"):  # Python 3.10 on: warns of the locale's when asked to (-X warn_default_encoding)
            encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    return binary
