"""One-shot and incremental coding, in the shape of the lzma module's."""

from __future__ import annotations

import threading
from typing import Optional, Union

from . import _settings, _vorl
from ._header import BLOCK_MAGIC, SINGLE_HEADER_BYTES
from ._settings import Progress

# What the buffer protocol accepts: bytes, bytearray, memoryview, mmap, array.
Buffer = Union[bytes, bytearray, memoryview]



def compress(data: Buffer, level: int = 6, *, threads: int = 0, format: str = "blocks",
             block_size: Optional[int] = None, window_kb: Optional[int] = None,
             memory_limit_mb: Optional[int] = None, memory_budget_mb: int = 0, max_order: Optional[int] = None,
             max_path_order: Optional[int] = None, sparse_order: Optional[int] = None,
             path_compression: Optional[bool] = None, progress: Optional[Progress] = None) -> bytes:
    """Packs `data` (any bytes-like object, read in place) into one stream.

    level 1 (fast) .. 9 (strong) sets the orders and the block size of the
    command line's -1 .. -9; a model setting given by name wins over its
    level's. format is "blocks" (checksummed blocks coded on `threads`
    threads, 0 for one per CPU) or "single" (one model, below 2 GiB, as the
    "/" command line writes it). The other keywords are the library's
    parameters of the same names (vorl.h). The header states the length.
    """
    ctx = _settings.encoder(dict(level=level, threads=threads, format=format, block_size=block_size,
                                 window_kb=window_kb, memory_limit_mb=memory_limit_mb,
                                 memory_budget_mb=memory_budget_mb, max_order=max_order,
                                 max_path_order=max_path_order, sparse_order=sparse_order,
                                 path_compression=path_compression), progress)
    return ctx.encode(data)


def decompress(data: Buffer, *, threads: int = 0, memory_budget_mb: int = 0,
               order_limit: Union[int, tuple, None] = None, path_order_limit: Optional[int] = None,
               progress: Optional[Progress] = None) -> bytes:
    """Restores packed `data` of either format, concatenated streams included.

    order_limit (or a pair (order, path order)) raises the highest orders a
    block-format stream may have (64 and 1024 by default, the most any level
    writes); a stream above them is VorlOrderLimitError before anything is
    decoded. memory_budget_mb bounds the blocks in flight. Damaged data, or
    bytes after the last stream, are VorlDataError.
    """
    ctx = _settings.decoder(dict(threads=threads, memory_budget_mb=memory_budget_mb, order_limit=order_limit,
                                 path_order_limit=path_order_limit), progress)
    return ctx.decode(data)


def content_size(data: Buffer) -> Optional[int]:
    """The length of what packed `data` restores to, without decoding it.

    The sum over concatenated block-format streams when `data` holds them
    whole; for a part of a file, the sum over its whole streams and what the
    header of the stream it ends in states; None when that header states
    none (a stream written from a pipe) or is cut. Bytes after whole streams
    that are damaged or begin no stream are VorlDataError.
    """
    return _vorl.content_size(data)


class VorlCompressor:
    """Packs data given piece by piece into one stream, as lzma.LZMACompressor.

    Takes the keywords of compress(), and content_size, the exact length of
    the input when known beforehand (the header then states it, and the
    bytes are those of compress()). Without it the header states no length,
    as when the command line reads a pipe.
    """

    def __init__(self, level: int = 6, *, threads: int = 0, format: str = "blocks",
                 block_size: Optional[int] = None, window_kb: Optional[int] = None,
                 memory_limit_mb: Optional[int] = None, memory_budget_mb: int = 0,
                 max_order: Optional[int] = None, max_path_order: Optional[int] = None,
                 sparse_order: Optional[int] = None, path_compression: Optional[bool] = None,
                 content_size: Optional[int] = None, progress: Optional[Progress] = None) -> None:
        self._ctx = _settings.encoder(dict(level=level, threads=threads, format=format, block_size=block_size,
                                           window_kb=window_kb, memory_limit_mb=memory_limit_mb,
                                           memory_budget_mb=memory_budget_mb, max_order=max_order,
                                           max_path_order=max_path_order, sparse_order=sparse_order,
                                           path_compression=path_compression, content_size=content_size),
                                      progress)
        self._finished = False

    def compress(self, data: Buffer) -> bytes:
        """Takes `data` and returns the packed bytes ready so far (perhaps none)."""
        if self._finished:
            raise ValueError("Compressor has been flushed")
        return self._ctx.encode_push(data, False)

    def flush(self) -> bytes:
        """Ends the stream and returns the rest of its bytes."""
        if self._finished:
            raise ValueError("Repeated call to flush()")
        self._finished = True
        return self._ctx.encode_push(b"", True)


class VorlDecompressor:
    """Restores one packed stream given piece by piece, as lzma.LZMADecompressor.

    decompress(data, max_length) returns at most max_length bytes (all there
    are when negative), keeping the input it could not use yet. eof turns
    True at the end of the stream, with the bytes after it in unused_data
    (the next stream of a concatenation, for one). A single stream can be
    followed by nothing: bytes after it are VorlDataError, and its end is
    known once its last byte is restored. Takes the keywords of decompress().
    """

    def __init__(self, *, threads: int = 0, memory_budget_mb: int = 0, order_limit: Union[int, tuple, None] = None,
                 path_order_limit: Optional[int] = None, progress: Optional[Progress] = None) -> None:
        self._ctx = _settings.decoder(dict(threads=threads, memory_budget_mb=memory_budget_mb,
                                           order_limit=order_limit, path_order_limit=path_order_limit), progress)
        self._lock = threading.Lock()
        self._pending = b""  # input taken but not yet used, when max_length cut the output short
        self._head = b""  # the stream's first bytes, enough to tell a single stream's length
        self._single_length: Optional[int] = None
        self._restored = 0
        self._eof = False
        self._needs_input = True
        self._unused_data = b""

    @property
    def eof(self) -> bool:
        """True once the end of the stream has been reached."""
        return self._eof

    @property
    def unused_data(self) -> bytes:
        """The bytes after the end of the stream."""
        return self._unused_data

    @property
    def needs_input(self) -> bool:
        """False when decompress() can give more bytes before it needs more input."""
        return self._needs_input

    def decompress(self, data: Buffer, max_length: int = -1) -> bytes:
        """Restores what it can of `data` (and of the input kept from before)."""
        with self._lock:
            if self._eof:
                raise EOFError("End of stream already reached")
            self._learn_format(data)
            if self._pending:
                data = self._pending + bytes(data)
            out, used, finished = self._ctx.decode_push(data, 0, max_length, False)
            self._restored += len(out)
            rest = memoryview(data)[used:]
            if not finished and not rest and self._restored == self._single_length:
                # A single stream's last byte is out: nothing may follow it.
                finished = self._ctx.decode_push(b"", 0, -1, True)[2]
            if finished:
                self._eof = True
                self._needs_input = False
                self._unused_data = bytes(rest)
                self._pending = b""
            else:
                self._pending = bytes(rest)
                self._needs_input = not rest and (max_length < 0 or len(out) < max_length)
            return out

    def _learn_format(self, data: Buffer) -> None:
        """Reads a single stream's length from its header as soon as it is in."""
        if self._single_length is not None or len(self._head) >= SINGLE_HEADER_BYTES:
            return
        self._head += bytes(memoryview(data)[:SINGLE_HEADER_BYTES - len(self._head)])
        if len(self._head) == SINGLE_HEADER_BYTES and not self._head.startswith(BLOCK_MAGIC[:4]):
            try:
                self._single_length = _vorl.read_header(self._head)["original_length"]
            except _vorl.VorlError:
                pass  # the decoder says what is wrong with it
