"""The streams of a block-format file, found from its end by their footers.

Every stream ends in a 24-byte footer: the size of its end record (8 bytes),
the packed size of the stream (8), a checksum (4) and the magic DF 62 76 AB.
The end record, just before the footer, states the stream's original length
at its offset 16. So the last footer gives the last stream's start, where the
stream before it ends, and so on back to the start of the file.
"""

from __future__ import annotations

import struct
from typing import BinaryIO, List, NamedTuple, Optional

from ._header import BLOCK_MAGIC

FOOTER_MAGIC = b"\xdf\x62\x76\xab"
FOOTER_BYTES = 24
END_RECORD_MIN = 28  # without index entries
HEADER_MIN = 40


class StreamExtent(NamedTuple):
    packed_offset: int
    packed_length: int
    original_length: int


def stream_extents(fp: BinaryIO, size: int) -> Optional[List[StreamExtent]]:
    """The streams of seekable `fp` (of `size` bytes) in file order, or None
    when the footers do not walk back to the start of a file of block-format
    streams (the single-stream format, damage): the caller then decodes the
    file as a whole, and the decoder tells what is wrong. The checksums are
    not verified here; decoding each stream verifies them all."""
    extents: List[StreamExtent] = []
    end = size
    while end > 0:
        if end < HEADER_MIN + END_RECORD_MIN + FOOTER_BYTES:
            return None
        fp.seek(end - FOOTER_BYTES)
        footer = fp.read(FOOTER_BYTES)
        if len(footer) != FOOTER_BYTES or footer[20:] != FOOTER_MAGIC:
            return None
        end_record, packed = struct.unpack_from("<QQ", footer)
        start = end - packed
        if end_record < END_RECORD_MIN or packed < HEADER_MIN + end_record + FOOTER_BYTES or start < 0:
            return None
        fp.seek(end - FOOTER_BYTES - end_record + 16)
        total = fp.read(8)
        fp.seek(start)
        if len(total) != 8 or fp.read(len(BLOCK_MAGIC)) != BLOCK_MAGIC:
            return None
        extents.append(StreamExtent(start, packed, struct.unpack("<Q", total)[0]))
        end = start
    extents.reverse()
    return extents
