"""Keyword arguments into the parameters of a library context."""

from __future__ import annotations

import operator
from typing import Any, Callable, Mapping, Optional, Union

from . import _vorl

#: ``progress(stats)`` is called while a run codes, with the run's figures so
#: far (``original_bytes``, ``total_bytes``, ``packed_bytes``, ...); a true
#: result stops the run with VorlCancelledError, and an exception it raises
#: stops the run and is raised in its place.
Progress = Callable[[Mapping[str, Any]], Optional[bool]]

FORMATS = {"blocks": _vorl.FORMAT_BLOCKS, "single": _vorl.FORMAT_SINGLE_STREAM}

#: The keywords that set up encoding, and those that set up decoding.
ENCODING = ("level", "threads", "format", "block_size", "window_kb", "memory_limit_mb", "memory_budget_mb",
            "max_order", "max_path_order", "sparse_order", "path_compression", "content_size")
DECODING = ("threads", "memory_budget_mb", "order_limit", "path_order_limit")


def _number(name: str, value: Any) -> int:
    if name == "format":
        try:
            return FORMATS[value]
        except (KeyError, TypeError):
            raise _vorl.VorlArgumentError(f"format={value!r}: 'blocks' or 'single'") from None
    if name == "path_compression":
        return 1 if value else 0
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def context(allowed: tuple, settings: Mapping[str, Any], progress: Union[Progress, None]) -> _vorl.Context:
    """A context with `settings` (None values left at their defaults).

    order_limit may be a pair (order, path order), as the command line's
    --order-limit gives them.
    """
    ctx = _vorl.Context()
    for name, value in settings.items():
        if name not in allowed:
            raise TypeError(f"unexpected keyword argument {name!r}")
        if value is None:
            continue
        if name == "order_limit" and isinstance(value, tuple):
            value, path_order = value
            ctx.set(_vorl.PARAMS["path_order_limit"], _number("path_order_limit", path_order), "path_order_limit")
        ctx.set(_vorl.PARAMS[name], _number(name, value), name)
    if progress is not None:
        ctx.set_progress(progress)
    return ctx


def encoder(settings: Mapping[str, Any], progress: Union[Progress, None] = None) -> _vorl.Context:
    return context(ENCODING, settings, progress)


def decoder(settings: Mapping[str, Any], progress: Union[Progress, None] = None) -> _vorl.Context:
    return context(DECODING, settings, progress)
