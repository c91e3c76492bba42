"""Reading a packed file as the bytes it restores, with seeking.

Reading goes forward through the stream decoder, which codes the blocks on
all threads and restores copies from the bytes before them. A seek forward
within the block being read skips ahead; a seek elsewhere in a seekable
block-format file decodes the block that holds the new position by the
file's index, and reading goes on block by block from there, each decoded
alone. Without an index (the single-stream format) a seek backward restarts
from the start, as lzma's files do; a pipe does not seek.
"""

from __future__ import annotations

import io
from typing import Any, BinaryIO, Callable, Optional

from . import _vorl
from ._blocks import BlockIndex, BlockInfo, PackedFile
from ._header import BLOCK_MAGIC

CHUNK = 1 << 20  # packed bytes read at a time
OUTPUT = 1 << 23  # restored bytes at most in one piece: a few packed bytes may restore gigabytes


class StreamDecoder:
    """Restores the packed bytes that `read_packed()` gives (b"" at their end),
    streams one after another, with the stream decoder of `ctx`."""

    def __init__(self, read_packed: Callable[[], bytes], ctx: _vorl.Context) -> None:
        self._read_packed = read_packed
        self._ctx = ctx
        self._input = b""
        self._used = 0  # of _input
        self._input_ended = False
        self._in_stream = False
        self._streams = 0  # begun so far
        self._packed = 0  # packed bytes consumed
        self.pos = 0  # restored bytes given out
        self.done = False

    def read(self, limit: int = OUTPUT) -> bytes:
        """Up to `limit` restored bytes; b"" at the end of the last stream."""
        while not self.done:
            if self._used == len(self._input) and not self._input_ended:
                self._input, self._used = self._read_packed(), 0
                self._input_ended = not self._input
            at_rest = self._used == len(self._input)
            if not self._in_stream and self._streams > 0:
                if at_rest and self._input_ended:
                    self.done = True
                    break
                self._check_next_stream()
            # At the end of the input the decoder is told so: a single stream
            # ends only there, and a stream cut short is damage. No input at
            # all is the decoder's to refuse.
            out, used, finished = self._ctx.decode_push(self._input, self._used, limit, self._input_ended)
            if (used or out) and not self._in_stream:
                self._streams += 1
                self._in_stream = True
            self._used += used
            self._packed += used
            if finished:
                self._in_stream = False
            if out:
                self.pos += len(out)
                return out
        return b""

    def _check_next_stream(self) -> None:
        """Bytes after a stream must begin a block-format stream, as the
        one-shot decoder and the command line hold them to."""
        while len(self._input) - self._used < len(BLOCK_MAGIC) and not self._input_ended:
            more = self._read_packed()
            self._input, self._used = self._input[self._used :] + more, 0
            self._input_ended = not more
        if not BLOCK_MAGIC.startswith(self._input[self._used : self._used + len(BLOCK_MAGIC)]):
            raise _vorl.VorlDataError(f"Wrong data: bytes at packed offset {self._packed}, after the end of a "
                                      "stream, do not begin another stream.")


def packed_reader(fp: BinaryIO, origin: Optional[int], end: Optional[int] = None) -> Callable[[], bytes]:
    """Reads `fp` forward a piece at a time, from `origin` (None: from where it
    stands, without seeking) up to `end` (None: its end). Seeks before every
    read, so that reads at other offsets may come in between."""
    position = origin

    def read_packed() -> bytes:
        nonlocal position
        if position is None:
            return fp.read(CHUNK)
        fp.seek(position)
        data = fp.read(CHUNK if end is None else min(CHUNK, end - position))
        position += len(data)
        return data

    return read_packed


class Reader(io.RawIOBase):
    """The restored bytes of a packed file object, as a raw stream."""

    def __init__(self, fp: BinaryIO, new_context: Callable[[], _vorl.Context]) -> None:
        super().__init__()
        self._fp = fp
        self._new_context = new_context
        self._seekable = bool(fp.seekable())
        self._origin = fp.tell() if self._seekable else None
        self._pos = 0
        self._forward: Optional[StreamDecoder] = None
        self._index: Any = None  # a BlockIndex, False when the file has none, None until asked
        self._block_ctx: Optional[_vorl.Context] = None
        self._block: Optional[BlockInfo] = None  # the block decoded by the index, and its bytes
        self._block_bytes = b""
        self._by_blocks = False  # reading goes on by the index after a seek
        self._size: Optional[int] = None

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return self._seekable

    def tell(self) -> int:
        return self._pos

    def readinto(self, b: Any) -> int:
        with memoryview(b) as view, view.cast("B") as out:
            data = self._read(len(out))
            out[: len(data)] = data
            return len(data)

    def readall(self) -> bytes:
        pieces = []
        while True:
            data = self._read(OUTPUT)
            if not data:
                return b"".join(pieces)
            pieces.append(data)

    def _read(self, limit: int) -> bytes:
        if limit == 0:
            return b""
        if not self._cached() and not self._forward_here():
            if self._by_blocks:
                self._load_block()
            else:
                self._skip_to(self._pos)
        if self._cached():
            start = self._pos - self._block.original_offset
            data = self._block_bytes[start:] if limit < 0 else self._block_bytes[start : start + limit]
        elif self._forward_here():
            data = self._forward.read(limit)
        else:
            data = b""  # past the end
        self._pos += len(data)
        return data

    def _cached(self) -> bool:
        block = self._block
        return block is not None and block.original_offset <= self._pos < block.original_offset + block.original_length

    def _forward_here(self) -> bool:
        return self._forward is not None and self._forward.pos == self._pos

    def _load_block(self) -> None:
        """Decodes the block that holds the position, alone, by the index."""
        block = self._index.find(self._pos)
        if block is None:
            return
        if self._block_ctx is None:
            self._block_ctx = self._new_context()
        self._block, self._block_bytes = None, b""
        self._block_bytes = self._index.decode(self._block_ctx, block)
        self._block = block

    def _skip_to(self, target: int) -> None:
        """Brings the stream decoder to `target`, from the start when it is past it."""
        if self._forward is None or self._forward.pos > target:
            self._forward = StreamDecoder(packed_reader(self._fp, self._origin), self._new_context())
        while self._forward.pos < target:
            if not self._forward.read(min(target - self._forward.pos, CHUNK)):
                break

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        # Called by io.BufferedReader, which lets no seek through unless the
        # packed file is seekable.
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._pos + offset
        elif whence == io.SEEK_END:
            target = self._restored_size() + offset
        else:
            raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
        if target < 0:
            raise ValueError(f"negative seek position {target}")
        if target != self._pos:
            self._by_blocks = target != 0 and not self._forward_reaches(target) and self._indexed() is not None
            self._pos = target
        return self._pos

    def _forward_reaches(self, target: int) -> bool:
        """Whether the stream decoder gets to `target` within the block it is in."""
        forward = self._forward
        if forward is None or forward.done or target < forward.pos:
            return False
        index = self._indexed()
        if not index:
            return True
        here, there = index.find(forward.pos), index.find(target)
        return here is not None and there is not None and here.index == there.index

    def _indexed(self) -> Optional[BlockIndex]:
        """The file's index, read at the first need; None when it has none."""
        if self._index is None:
            self._index = False
            if self._seekable:
                self._fp.seek(self._origin)
                if self._fp.read(len(BLOCK_MAGIC)) == BLOCK_MAGIC:
                    self._fp.seek(self._origin)
                    try:
                        self._index = BlockIndex(PackedFile(self._fp))
                    except _vorl.VorlError:
                        pass  # decoded forward, which tells the damage as it meets it
        return self._index or None

    def _restored_size(self) -> int:
        if self._size is None:
            index = self._indexed()
            if index is not None:
                self._size = index.size
            else:
                self._skip_to(self._pos)
                while self._forward.read():
                    pass
                self._size = self._forward.pos
        return self._size

    def close(self) -> None:
        self._forward = None
        self._block_bytes = b""
        super().close()
