"""What the start of packed bytes tells: the format, and a header's fields."""

from __future__ import annotations

from typing import Any, NamedTuple, Optional

from . import _vorl

#: The first bytes of every block-format stream. Read as a single stream's
#: length, its first four give more than 2 GiB, which no single stream holds.
BLOCK_MAGIC = b"\xab\x76\x62\xdf\x0d\x0a\x1a\x0a"

#: A single stream's header, and the longest block-format stream header
#: (16 option sets).
SINGLE_HEADER_BYTES = 17
HEADER_MAX = 36 + 12 * 16 + 4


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
