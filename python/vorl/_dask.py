"""The hook through which every Dask process registers vorl with fsspec.

Dask loads the "dask.sizeof" entry points in every process that imports it,
workers included; this package names this module there, so that loading it
imports vorl, which registers the compression "vorl" with fsspec. Workers
then read and write *.vorled files through fsspec without any set-up.
"""

from typing import Any


def register_sizeof(sizeof: Any) -> None:
    """Dask's call on loading the entry point: vorl's objects need no sizes of
    their own (Dask's default fits them), and importing vorl did the rest."""
