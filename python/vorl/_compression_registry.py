"""The compression "vorl" (files *.vorled) in fsspec, registered on import."""

from typing import Any, BinaryIO


def open_packed(infile: BinaryIO, mode: str = "rb", **kwargs: Any) -> Any:
    """fsspec's compression callback: the packed file object `infile` as a VorlFile."""
    from ._file import VorlFile

    return VorlFile(infile, mode=mode, **kwargs)


try:
    import fsspec.compression
except ImportError:  # fsspec is optional
    pass
else:
    fsspec.compression.register_compression("vorl", open_packed, "vorled", force=True)
