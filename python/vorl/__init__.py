"""vorl: a context-model compressor, in the shape of the lzma module.

compress() and decompress() code in memory; VorlCompressor and
VorlDecompressor code piece by piece; open() and VorlFile read and write
packed files, in binary or text mode, seeking by the index of a block-format
file; content_size(), read_header() and list_blocks() tell what packed bytes
hold without decoding them. Every call releases the GIL while it codes.

Importing vorl registers the compression "vorl", of files named *.vorled,
with fsspec (when it is installed); vorl.distributed codes one file across a
Dask cluster.
"""

from typing import Any, NamedTuple, Optional

from . import _vorl
from ._blocks import BlockInfo, list_blocks
from ._codec import VorlCompressor, VorlDecompressor, compress, content_size, decompress
from ._file import VorlFile, open
from ._vorl import (
    VorlArgumentError,
    VorlCancelledError,
    VorlDataError,
    VorlError,
    VorlMemoryError,
    VorlOrderLimitError,
)

__version__ = _vorl.LIBRARY_VERSION

__all__ = [
    "BlockInfo",
    "Header",
    "VorlArgumentError",
    "VorlCancelledError",
    "VorlCompressor",
    "VorlDataError",
    "VorlDecompressor",
    "VorlError",
    "VorlFile",
    "VorlMemoryError",
    "VorlOrderLimitError",
    "compress",
    "content_size",
    "decompress",
    "list_blocks",
    "open",
    "read_header",
]


class Header(NamedTuple):
    """What the header at the start of packed bytes states."""

    format: str  #: "blocks" or "single"
    version: int  #: the block format's, 1 or 2; 0 for the single stream
    original_length: Optional[int]  #: None when not stated (a stream written from a pipe)
    max_order: int  #: the model's (a block-format stream's first option set; 0 in version 1)
    max_path_order: int
    sparse_order: int
    memory_limit_mb: int
    path_compression: bool
    header_bytes: int
    block_size: int  #: the block format's most literal bytes in a block
    window: int  #: how far back its copies reach
    option_sets: int
    decode_memory: int  #: what a decoder needs with one block in flight


def read_header(data: Any) -> Header:
    """The header at the start of packed `data` (bytes-like), of either
    format, without decoding anything; VorlDataError when there is none."""
    return Header(**_vorl.read_header(data))


from . import _fsspec  # noqa: E402,F401  (registers the compression with fsspec)
