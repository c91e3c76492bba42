#!/usr/bin/env python3
"""Holds the includes under src/ to the order of the layers.

Each folder of src/ is a room on a floor; a file may include its own room's
headers and those of rooms on lower floors, never a higher one or another
room of its own floor. The two command lines each have a room of their own
inside src/cli/, which shares what both use: neither includes the other's.
The public header include/vorl.h belongs with the library's calls, and the
tool's main(), which only chooses between the two command lines, stands
above them.

Usage: check_layers.py [SRC_DIR]  (default: the src/ beside this script's
folder). Prints each include against the order and exits 1 if there is any.
"""
import pathlib
import re
import sys

# From the top floor down; rooms of one floor do not include each other.
FLOORS = [
    ["program"],
    ["cli/slash", "cli/conventional"],
    ["cli"],
    ["api"],
    ["blocks"],
    ["frame", "repeats", "run", "filters"],
    ["coder"],
    ["context"],
    ["alloc"],
    ["common"],
    ["platform"],
]
FLOOR = {room: level for level, rooms in enumerate(FLOORS) for room in rooms}
PUBLIC_HEADER = "vorl.h"
PROGRAM = "cli/main.cpp"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    """The room of a path below src/: its deepest folder that is a room."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for n in range(len(parts), 0, -1):
        room = "/".join(parts[:n])
        if room in FLOOR:
            return room
    return None


def faults(src):
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".c"):
            continue
        relative = file.relative_to(src).as_posix()
        room = "program" if relative == PROGRAM else room_of(relative)
        if room is None:
            found.append(f"{relative}: not in any room of the order")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m is None:
                continue
            target = m.group(1)
            if target == PUBLIC_HEADER:
                target_room = "api"
            elif "/" not in target:
                continue  # a header beside the file, in its own folder
            else:
                target_room = room_of(target)
            if target_room is None:
                found.append(f"{relative}:{number}: includes {target}, which is in no room")
            elif target_room != room and FLOOR[target_room] <= FLOOR[room]:
                found.append(f"{relative}:{number}: {room} includes {target} of {target_room}, "
                             f"which is not below it")
    return found


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    found = faults(src)
    for f in found:
        print(f)
    if found:
        print(f"{len(found)} include(s) against the order of the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
