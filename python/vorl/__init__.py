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

from typing import Any, Dict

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


def read_header(data: Any) -> Dict[str, Any]:
    """The settings and length that the header at the start of packed `data` states.

    Keys: format ("blocks" or "single"), version, original_length (None when
    not stated), max_order, max_path_order, sparse_order, memory_limit_mb,
    path_compression, header_bytes, block_size, window, option_sets and
    decode_memory (what one block in flight needs to decode).
    """
    return _vorl.read_header(data)


from . import _fsspec  # noqa: E402,F401  (registers the compression with fsspec)
