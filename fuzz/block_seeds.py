#!/usr/bin/env python3
"""Block-format seeds for the fuzzer's corpus.

    fuzz/block_seeds.py VORL SEEDS

packs a few small inputs into the block format with the tool VORL (with and
without copies, one block and several, stored blocks, blocks of machine code
through their branch filter, an empty input, two streams one after the other) and writes them to the directory SEEDS, with copies of the file
whose block copies from itself in which one copy entry is stated wrongly: a
source beyond the window, at or after its destination, overlapping it, before
the stream's start, a length past the block's end, a position past its literal
bytes. Their checksums are made right again (XXH3-64 through the system's
libxxhash), so that the decoder's checks of the copies, not those of the
checksums, refuse them. Field offsets as in the README.
"""
import ctypes
import os
import random
import struct
import subprocess
import sys
import tempfile

RECORD = 64  # block record (version 2)
ENTRY = 20  # copy entry

xxhash = ctypes.CDLL("libxxhash.so.0")
xxhash.XXH3_64bits.restype = ctypes.c_uint64
xxhash.XXH3_64bits.argtypes = [ctypes.c_char_p, ctypes.c_size_t]


def checksum(data):
    return xxhash.XXH3_64bits(bytes(data), len(data))


def reseal(data, start, size_before):
    """Writes the record checksum of data[start:start + size_before] after it."""
    data[start + size_before:start + size_before + 4] = struct.pack(
        "<I", checksum(data[start:start + size_before]) & 0xFFFFFFFF)


def pack(vorl, work, name, data, options):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run([vorl, "/ts"] + options + ["--", path, path + ".vorled"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(path + ".vorled", "rb") as f:
        return f.read()


def header_size(packed):
    """The size of the stream header at the file's start: 36 bytes, 12 per
    option set (their count at offset 18) and the checksum."""
    return 36 + 12 * struct.unpack_from("<H", packed, 18)[0] + 4


def has_copies(packed):
    """Whether a block of the file's first stream has copies."""
    at = header_size(packed)
    while packed[at] != 0xFF:
        kind, _, _, _, _, payload, copies, listed = struct.unpack_from("<BB2xIQQQIQ", packed, at)
        if kind in (2, 4):  # a model's block or a stored one, with a copy list
            return True
        at += RECORD + listed + payload
    return False


def damaged_copies(packed):
    """Copies of a one-stream file whose first block has copies, each with
    one copy entry changed and its checksums made right."""
    HEADER = header_size(packed)
    kind, _, literal, _, original, payload, copies, _ = struct.unpack_from("<BB2xIQQQIQ", packed, HEADER)
    if kind not in (2, 4):
        sys.exit("block_seeds.py: the first block has no copies")
    entry = HEADER + RECORD  # the first copy entry
    position, length, source = struct.unpack_from("<IQQ", packed, entry)
    destination = position  # the first copy of the first block: no copied bytes before it
    window = struct.unpack_from("<Q", packed, 20)[0]
    cases = {
        "beyond-window": ("window", destination - source - 1),
        "source-at-destination": ("entry", (position, length, destination)),
        "overlapping": ("entry", (position, length, destination - length + 1)),
        "before-start": ("entry", (position, length, 2**64 - 1)),
        "length-past-end": ("entry", (position, length + 1, source)),
        "position-past-literal": ("entry", (literal + 1, length, source)),
    }
    body = entry
    body_end = body + copies * ENTRY + payload
    for name, (what, value) in cases.items():
        data = bytearray(packed)
        if what == "window":
            if value >= window or value == 0:
                continue
            struct.pack_into("<Q", data, 20, value)
            reseal(data, 0, HEADER - 4)
        else:
            struct.pack_into("<IQQ", data, entry, *value)
            struct.pack_into("<Q", data, HEADER + 52, checksum(data[body:body_end]))
            reseal(data, HEADER, RECORD - 4)
        yield name, bytes(data)


def main():
    vorl, seeds = sys.argv[1], sys.argv[2]
    os.makedirs(seeds, exist_ok=True)
    rng = random.Random(7)
    text = b"".join(rng.choice([b"abra", b"cad", b"abra ", b"kadabra\n", b"ca"]) for _ in range(700))
    novel = bytes(rng.randrange(256) for _ in range(5000))
    with tempfile.TemporaryDirectory() as work:
        files = {
            "empty": pack(vorl, work, "empty", b"", ["/k1"]),
            "one-block": pack(vorl, work, "one", text[:480], ["/k1", "/w0"]),
            "three-blocks": pack(vorl, work, "three", text[:3000], ["/k1", "/w0", "/o8"]),
            # Repeats within one block, and a repeat of earlier blocks.
            "copies-inside": pack(vorl, work, "inside", novel * 3, ["/k16", "/w16", "/o4"]),
            "copies-across": pack(vorl, work, "across", novel * 3, ["/k2", "/w16", "/o4"]),
            # Bytes no model packs: stored blocks, one of them beside copies.
            "stored": pack(vorl, work, "stored", novel[:3000], ["/k4", "/w0"]),
            "stored-copies": pack(vorl, work, "storedcopies", novel * 2, ["/k8", "/w16"]),
            # Machine code, which goes through its branch filter.
            "filtered": pack(vorl, work, "code", open(vorl, "rb").read()[:40000], ["/k16", "/w0", "/o4"]),
        }
        for name in ("copies-inside", "copies-across"):
            if not has_copies(files[name]):
                sys.exit("block_seeds.py: the seed " + name + " has no copies")
        files["two-streams"] = files["three-blocks"] + files["copies-across"]
        for name, packed in damaged_copies(files["copies-inside"]):
            files["wrong-copy-" + name] = packed
    for name, packed in files.items():
        with open(os.path.join(seeds, "blocks-" + name + ".vorled"), "wb") as f:
            f.write(packed)


if __name__ == "__main__":
    main()
