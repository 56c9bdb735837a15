#!/usr/bin/env python3
"""Fails when a checked-in generated file is not what its generator writes
now: runs the named generator into a temporary folder and compares each of
its outputs with the repository's copy, byte for byte.

Usage: python3 tools/check_generated.py NAME    (one of the names below)
Exit status 0 when all agree, 1 when one differs, 77 when this Python
cannot reproduce the file (its Unicode data is of another version).
"""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

REPO = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
SKIP = 77

# name: (the generator and its arguments, "{out}" standing for the temporary
# folder; the files it writes there, relative to the repository)
GENERATORS = {
    "app_icon": (["tools/icons/app_icon.py", "{out}"],
                 ["data/com.orvanta.app.svg", "data/windows/orvanta.ico",
                  "src/shell/app_icon_png.inc"]),
    "hermes_icon": (["tools/icons/make_png.py", "{out}/ui/assets/icons/hermes-agent.png"],
                    ["ui/assets/icons/hermes-agent.png"]),
    "error_codes": (["tools/error_codes.py", "{out}"],
                    ["src/protocol/contract.md", "ui/assets/error_codes.js"]),
    "unicode_lower": (["tools/unicode/unicode_lower_table.py", "{out}"],
                      ["src/platform/unicode_lower_tables_win32.inc"]),
}


def unicode_version_of(path):
    with open(path, encoding="utf-8") as f:
        found = re.search(r"from Unicode (\S+);", f.readline())
    return found.group(1) if found else None


def main(argv):
    if len(argv) != 2 or argv[1] not in GENERATORS:
        sys.stderr.write("usage: check_generated.py {%s}\n" % ",".join(GENERATORS))
        return 2
    command, outputs = GENERATORS[argv[1]]
    if argv[1] == "unicode_lower":
        checked_in = unicode_version_of(os.path.join(REPO, outputs[0]))
        if checked_in != unicodedata.unidata_version:
            print("skipped: the tables are of Unicode %s, this Python has %s"
                  % (checked_in, unicodedata.unidata_version))
            return SKIP
    with tempfile.TemporaryDirectory() as out:
        for relative in outputs:
            os.makedirs(os.path.dirname(os.path.join(out, relative)), exist_ok=True)
        args = [arg.replace("{out}", out) for arg in command]
        subprocess.run([sys.executable, "-B", os.path.join(REPO, args[0])] + args[1:], check=True)
        differing = []
        for relative in outputs:
            with open(os.path.join(out, relative), "rb") as f:
                fresh = f.read()
            with open(os.path.join(REPO, relative), "rb") as f:
                kept = f.read()
            if fresh != kept:
                differing.append(relative)
    for relative in differing:
        print("%s differs from what %s writes; run it and commit the result"
              % (relative, command[0]))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
