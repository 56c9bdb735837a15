#!/usr/bin/env python3
"""The core's rooms, lowest first: a file may include its own room and the
rooms below it, never one above (the floors' rule, one level further in).
The front door (core/backend.*) stands above every room. No core header has
JSON in it: the core speaks types, and JSON stays in the files that read and
write the core's own files.

Usage: check_rooms.py [source root]   (default: this checkout's src/)
Prints each fault and exits 1 when there is one."""
import pathlib
import re
import sys

# Rooms of one rank may include each other: the tasks run in the
# application's context (app/), which owns their table and their group.
RANKS = [["common"], ["versions"], ["catalog"], ["inspect"], ["records"], ["app", "tasks"],
         ["updates"], ["doctor"], ["bundles"]]
ROOMS = [room for rank in RANKS for room in rank]
TOP = len(RANKS)  # files directly in core/: the front door

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def level(relative):
    """The room's rank of a path below core/, or None for a room not known."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) == 1:
        return TOP
    for rank, rooms in enumerate(RANKS):
        if parts[0] in rooms:
            return rank
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    core = src / "core"
    faults = []
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".inc"):
            continue
        relative = path.relative_to(core).as_posix()
        own = level(relative)
        if own is None:
            faults.append(f"{relative}: in no room of the core ({', '.join(ROOMS)})")
            continue
        text = path.read_text(encoding="utf-8")
        for included in INCLUDE.findall(text):
            if included.startswith("nlohmann/") and path.suffix == ".hpp":
                faults.append(f"{relative}: a core header includes {included}")
            if not included.startswith("core/"):
                continue
            other = level(included[len("core/"):])
            if other is None:
                faults.append(f"{relative}: includes {included}, in no room")
            elif other > own:
                faults.append(f"{relative}: includes {included}, a room above its own")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
