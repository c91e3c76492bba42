#!/usr/bin/env python3
"""Block-format seeds for the fuzzer's corpus.

    fuzz/block_seeds.py VORL SEEDS

packs a few small inputs into the block format with the tool VORL (with and
without copies, one block and several, stored blocks, blocks of machine code
through their branch filter, runs that cross blocks, short matches with other
blocks, random stretches kept verbatim beside a model, an empty input, two
streams one after the other), adds the files of
earlier versions kept in tests/fixtures (version 1, and version 2 with a copy
list of fixed entries), and writes them all to the directory SEEDS, with
copies of the files whose first block copies from itself in which a copy is
stated wrongly. In the compact copy list of today's encoder: a source beyond
the window, a distance of 0, one before the stream's start, a length past the
block's end, a position past its literal bytes, an integer in a longer form
than it needs, a byte after the last copy, a run whose pattern lies in bytes
an earlier copy restores; in the fixed list of version 2: a source
overlapping its destination; in a stretch list: a count of 0, stretches that
touch, one past the block's end, a count in a longer form. Their lengths, index and checksums are made
right again (XXH3-64 through the system's libxxhash), so that the decoder's
checks of the copies, not those of the checksums, refuse them. Field offsets
as in the README.
"""
import ctypes
import os
import random
import struct
import subprocess
import sys
import tempfile

RECORD = 64  # block record (version 2)
ENTRY = 20  # copy entry of the fixed coding
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")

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


def blocks(packed):
    """(offset, kind, coding, copies, list length, payload length) of each block of the first stream."""
    at = header_size(packed)
    while packed[at] != 0xFF:
        kind, _, _, coding, _, _, _, payload, copies, listed = struct.unpack_from("<BBBBIQQQIQ", packed, at)
        yield at, kind, coding, copies, listed, payload
        at += RECORD + listed + payload


def copy_kinds(packed):
    """The codings of the copy lists of the first stream's blocks."""
    return {coding for _, kind, coding, copies, _, _ in blocks(packed) if kind in (2, 4)}


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append(v & 0x7F | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def compact_list(entries):
    """A compact list of (position step, length, distance change) entries."""
    return b"".join(varint(step) + varint(length - 1) + varint(change * 2 if change >= 0 else -change * 2 - 1)
                    for step, length, change in entries)


def read_varint(data, at):
    """The integer at data[at:] and the offset after it."""
    v = shift = 0
    while True:
        b = data[at]
        at += 1
        v |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return v, at


def parse_compact(data, count):
    """The (position step, length, distance change) entries of a compact list."""
    entries, at = [], 0
    for _ in range(count):
        fields = []
        for _ in range(3):
            v, at = read_varint(data, at)
            fields.append(v)
        step, length, z = fields
        entries.append((step, length + 1, z >> 1 if z % 2 == 0 else -(z >> 1) - 1))
    return entries


def with_first_list(packed, new_list):
    """The one-stream file with block 0's copy list replaced, its record's
    list length with it."""
    at, _, _, _, listed, payload = next(blocks(packed))
    body = at + RECORD
    data = bytearray(packed[:body]) + new_list + packed[body + listed:]
    delta = len(new_list) - listed
    struct.pack_into("<Q", data, at + 36, len(new_list))
    return resealed_first(data, at, len(new_list) + payload, delta)


def resealed_first(data, at, body_size, delta):
    """The one-stream file `data` whose block 0, at `at`, has a body of
    `body_size` bytes, `delta` more than before: its packed checksum, the
    index's packed size of the block and the footer's stream size follow,
    each record sealed again."""
    struct.pack_into("<Q", data, at + 52, checksum(data[at + RECORD:at + RECORD + body_size]))
    reseal(data, at, RECORD - 4)
    footer = len(data) - 24
    end_size, stream_size = struct.unpack_from("<QQ", data, footer)
    end = footer - end_size
    struct.pack_into("<Q", data, end + 24, struct.unpack_from("<Q", data, end + 24)[0] + delta)
    reseal(data, end, end_size - 4)
    struct.pack_into("<Q", data, footer + 8, stream_size + delta)
    reseal(data, footer, 16)
    return bytes(data)


def damaged_compact(packed):
    """Copies of a one-stream file whose first block has a compact copy list,
    each with a copy stated wrongly."""
    at, kind, coding, copies, listed, _ = next(blocks(packed))
    if kind not in (2, 4) or coding != 1 or copies < 2:
        sys.exit("block_seeds.py: the first block has no compact list of two copies")
    literal = struct.unpack_from("<I", packed, at + 4)[0]
    window = struct.unpack_from("<Q", packed, 20)[0]
    listed_bytes = packed[at + RECORD:at + RECORD + listed]
    entries = parse_compact(listed_bytes, copies)
    (step, length, distance), rest = entries[0], entries[1:]
    destination = step  # the first copy of the first block: no copied bytes before it

    def first(step_, length_, change):
        # The second copy's distance is kept: its change follows the first's.
        second = rest[0]
        return [(step_, length_, change), (second[0], second[1], second[2] + distance - change)] + rest[1:]

    cases = {
        "distance-0": compact_list(first(step, length, 0)),
        "before-start": compact_list(first(step, length, destination + 1)),
        "length-past-end": compact_list(first(step, length + 1, distance)),
        "position-past-literal": compact_list(first(literal + 1, length, distance)),
        "longer-form": varint(step)[:-1] + bytes([varint(step)[-1] | 0x80, 0]) + listed_bytes[len(varint(step)):],
        "byte-after-last": listed_bytes + b"\x00",
        # The second copy's pattern, its distance 1 before it, is the first copy's last byte.
        "run-from-copied-bytes": compact_list([entries[0], (0, rest[0][1], 1 - distance)] + rest[1:])
        if rest[0][0] == 0 else None,
    }
    for name, listed_new in cases.items():
        if listed_new is not None:
            yield name, with_first_list(packed, listed_new)
    data = bytearray(packed)
    if 0 < distance - 1 < window:
        struct.pack_into("<Q", data, 20, distance - 1)
        reseal(data, 0, header_size(packed) - 4)
        yield "beyond-window", bytes(data)


def with_first_stretches(packed, new_list):
    """The one-stream file with block 0's stretch list (at its payload's
    start) replaced, its record's payload length with it."""
    at, _, _, _, listed, payload = next(blocks(packed))
    start = at + RECORD + listed
    old_list = stretch_list(packed[start:start + payload])[1]
    data = bytearray(packed[:start]) + new_list + packed[start + old_list:]
    delta = len(new_list) - old_list
    struct.pack_into("<Q", data, at + 24, payload + delta)
    return resealed_first(data, at, listed + payload + delta, delta)


def stretch_list(payload):
    """The (gap, length) stretches at a payload's start, and the list's length."""
    values, at = [], 0
    while len(values) < 1 + 2 * (values[0] if values else 0):
        v, at = read_varint(payload, at)
        values.append(v)
    return [(values[1 + 2 * i], values[2 + 2 * i] + 1) for i in range(values[0])], at


def coded_stretches(stretches):
    return varint(len(stretches)) + b"".join(varint(gap) + varint(length - 1) for gap, length in stretches)


def damaged_verbatim(packed):
    """Copies of a one-stream file whose first block keeps two stretches
    verbatim, each with its stretch list stated wrongly."""
    at, kind, _, _, listed, payload = next(blocks(packed))
    start = at + RECORD + listed
    stretches, size = stretch_list(packed[start:start + payload])
    if kind not in (5, 6) or len(stretches) < 2:
        sys.exit("block_seeds.py: the first block keeps no two stretches verbatim")
    literal = struct.unpack_from("<I", packed, at + 4)[0]
    length, second = stretches[0][1], stretches[1]
    cases = {
        "count-0": varint(0),
        "touching": coded_stretches([stretches[0], (0, second[1])] + stretches[2:]),
        "past-end": coded_stretches([(literal, length)] + stretches[1:]),
        "longer-form": bytes([len(stretches) | 0x80, 0]) + packed[start + 1:start + size],
    }
    for name, new_list in cases.items():
        yield name, with_first_stretches(packed, new_list)


def damaged_fixed(packed):
    """Copies of a one-stream file of fixed copy lists whose last block copies
    from its own stream, its first copy overlapping its destination."""
    at, kind, coding, copies, listed, payload = list(blocks(packed))[-1]
    if kind not in (2, 4) or coding != 0:
        sys.exit("block_seeds.py: the fixture's last block has no fixed copy list")
    position, length, source = struct.unpack_from("<IQQ", packed, at + RECORD)
    offset = sum(struct.unpack_from("<Q", packed, b + 16)[0] for b, *_ in list(blocks(packed))[:-1])
    destination = offset + position
    data = bytearray(packed)
    struct.pack_into("<IQQ", data, at + RECORD, position, length, destination - length + 1)
    struct.pack_into("<Q", data, at + 52, checksum(data[at + RECORD:at + RECORD + listed + payload]))
    reseal(data, at, RECORD - 4)
    yield "overlapping", bytes(data)


def main():
    vorl, seeds = sys.argv[1], sys.argv[2]
    os.makedirs(seeds, exist_ok=True)
    rng = random.Random(7)
    text = b"".join(rng.choice([b"abra", b"cad", b"abra ", b"kadabra\n", b"ca"]) for _ in range(700))
    novel = bytes(rng.randrange(256) for _ in range(5000))
    # Novel bytes with short repeats of earlier stretches: matches across blocks.
    matched = bytearray(novel)
    for i in range(20):
        matched += bytes(rng.randrange(256) for _ in range(300)) + novel[100 * i:100 * i + 40 + i]
    mixed = text[:1200] + novel[:2048] + text[1200:2400] + novel[2048:4096] + text[2400:]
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
            # A run of one byte cut by the blocks' ends, each block after the
            # first beginning with the byte again; and a run of a pattern.
            "runs": pack(vorl, work, "runs", novel[:1000] + bytes(20000) + novel[1000:2000], ["/k1", "/w16", "/o4"]),
            "pattern-run": pack(vorl, work, "pattern", novel[:500] + b"\x01\x02\x03\x04" * 3000, ["/k4", "/o4"]),
            # Short repeats of earlier blocks.
            "matches": pack(vorl, work, "matches", bytes(matched), ["/k1", "/w16", "/o4"]),
            # Random stretches among text, kept verbatim beside one model, and
            # beside a copy of one of them.
            "verbatim": pack(vorl, work, "verbatim", mixed, ["/k16", "/w0", "/o4"]),
            "verbatim-copies": pack(vorl, work, "verbatimcopies", mixed + novel[:2048], ["/k16", "/w16", "/o4"]),
        }
        for name in ("copies-inside", "copies-across", "runs", "pattern-run", "matches"):
            if copy_kinds(files[name]) != {1}:
                sys.exit("block_seeds.py: the seed " + name + " has no compact copy list")
        files["two-streams"] = files["three-blocks"] + files["copies-across"]
        for name, packed in damaged_compact(files["copies-inside"]):
            files["wrong-copy-" + name] = packed
        for name, packed in damaged_verbatim(files["verbatim"]):
            files["wrong-stretch-" + name] = packed
        # The files of earlier versions that every reader still takes.
        for name in ("v1-copies", "v1-two-streams", "v2-copies"):
            with open(os.path.join(FIXTURES, name + ".vorled"), "rb") as f:
                files["fixture-" + name] = f.read()
        for name, packed in damaged_fixed(files["fixture-v2-copies"]):
            files["wrong-fixed-" + name] = packed
    for name, packed in files.items():
        with open(os.path.join(seeds, "blocks-" + name + ".vorled"), "wb") as f:
            f.write(packed)


if __name__ == "__main__":
    main()
