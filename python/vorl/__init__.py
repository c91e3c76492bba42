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

from . import _vorl
from ._blocks import BlockInfo, list_blocks
from ._codec import VorlCompressor, VorlDecompressor, compress, content_size, decompress
from ._file import VorlFile, open
from ._header import Header, read_header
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


from . import _compression_registry  # noqa: E402,F401  (registers the compression with fsspec)
