"""The blocks of a block-format file, reached through its index."""

from __future__ import annotations

import bisect
import io
import os
import threading
from typing import Any, BinaryIO, Callable, List, NamedTuple, Optional, Union

from . import _vorl

class BlockInfo(NamedTuple):
    """One block of a block-format file, as its index and its record tell it."""

    stream: int  #: which of concatenated streams, from 0
    index: int  #: over the whole file, from 0
    original_offset: int  #: of its first byte in the whole restored file
    original_length: int
    packed_offset: int  #: of its record in the packed file
    packed_length: int  #: record, copy list and payload
    copied_bytes: int  #: of original_length, those its copies of earlier content restore


def read_into_of(fp: BinaryIO) -> Callable[[int, memoryview], int]:
    """A callable that fills a view with the bytes of `fp` at an offset, from
    one thread at a time (a seek and the reads after it belong together)."""
    lock = threading.Lock()

    def read_into(offset: int, view: memoryview) -> int:
        with lock:
            fp.seek(offset)
            filled = 0
            while filled < len(view):
                with view[filled:] as rest:
                    got = fp.readinto(rest)
                if not got:
                    break
                filled += got
            return filled

    return read_into


class PackedFile:
    """A packed file read at offsets by the library: a path (read with
    pread), a seekable binary file object, or a bytes-like object; from
    `base` (default: where a file object stands, else 0) for `size` bytes
    (default: to the end)."""

    def __init__(self, file: Union[str, bytes, os.PathLike, BinaryIO, Any], base: Optional[int] = None,
                 size: Optional[int] = None) -> None:
        self._owned: Optional[int] = None
        if isinstance(file, (str, os.PathLike)):
            self._owned = os.open(file, os.O_RDONLY | getattr(os, "O_BINARY", 0))
            source: Any = self._owned
            base = base or 0
            end = os.fstat(self._owned).st_size
        elif hasattr(file, "readinto") and hasattr(file, "seek"):
            base = file.tell() if base is None else base
            end = file.seek(0, io.SEEK_END)
            source = read_into_of(file)
        else:
            source = memoryview(file)
            base = base or 0
            end = source.nbytes
        self.size = end - base if size is None else size
        self.source = _vorl.PackedSource(source, base)

    def close(self) -> None:
        if self._owned is not None:
            os.close(self._owned)
            self._owned = None

    def __enter__(self) -> "PackedFile":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()


def list_blocks(file: Union[str, bytes, os.PathLike, BinaryIO, Any]) -> List[BlockInfo]:
    """The blocks of a block-format file without decoding any of them.

    `file` is a path, a seekable binary file object (its blocks from where it
    stands), or a bytes-like object. Every record and the index are checked:
    damage is VorlDataError, and so is a file of the single-stream format,
    which has no blocks.
    """
    with PackedFile(file) as packed:
        return BlockIndex(packed).blocks


class BlockIndex:
    """The index of a block-format file, read once (every record checked, as
    list_blocks does): its blocks in the order of their restored bytes, each
    decoded through it without reading any record again, from several
    threads at once, each with a context of its own. `packed` must stay open
    while the index is used."""

    def __init__(self, packed: PackedFile) -> None:
        self._index = _vorl.BlockIndex(_vorl.Context(), packed.source, packed.size)
        self.blocks = [BlockInfo(*b) for b in self._index.blocks()]
        self._starts = [b.original_offset for b in self.blocks]
        self.size = self.blocks[-1].original_offset + self.blocks[-1].original_length if self.blocks else 0

    def find(self, offset: int) -> Optional[BlockInfo]:
        """The block that holds restored byte `offset`; None past the end."""
        i = bisect.bisect_right(self._starts, offset) - 1
        if i < 0 or offset >= self.size:
            return None
        return self.blocks[i]

    def decode(self, ctx: _vorl.Context, block: BlockInfo) -> bytes:
        """Restores one block without the blocks before it, with `ctx`'s order limit."""
        return self._index.decode(ctx, block.index)
