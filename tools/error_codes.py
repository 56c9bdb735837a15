#!/usr/bin/env python3
"""Writes what the wire's documents say of the error codes from their one
table, src/base/error_codes.inc: the table under "## Error codes" in
src/protocol/contract.md (between its two marks, the rest of the document
kept as it is) and ui/assets/error_codes.js, the page's list of codes.

Usage: error_codes.py [OUT]   (default: this checkout; OUT gets the same
relative paths, as tools/check_generated.py asks)"""
import os
import re
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
TABLE = "src/base/error_codes.inc"
CONTRACT = "src/protocol/contract.md"
PAGE = "ui/assets/error_codes.js"

ROW = re.compile(r'^ORVANTA_ERROR_CODE\(\s*(\w+),\s*"(\w+)",\s*\(([^)]*)\),\s*R"row\((.*?)\)row"\s*\)',
                 re.M | re.S)
BEGIN = "<!-- The table of codes is written by tools/error_codes.py from src/base/error_codes.inc. -->\n"
END = "<!-- End of the written table. -->\n"


def codes():
    with open(os.path.join(REPO, TABLE), encoding="utf-8") as f:
        found = [(wire, words) for _, wire, _, words in ROW.findall(f.read())]
    if not found:
        raise SystemExit("%s: no ORVANTA_ERROR_CODE rows" % TABLE)
    return found


def contract(rows):
    with open(os.path.join(REPO, CONTRACT), encoding="utf-8") as f:
        text = f.read()
    if text.count(BEGIN) != 1 or text.count(END) != 1:
        raise SystemExit("%s: the marks around the table of codes are not there once each" % CONTRACT)
    before, rest = text.split(BEGIN)
    _, after = rest.split(END)
    table = "| Code | Message |\n| --- | --- |\n" + "".join(
        "| `%s` | %s |\n" % (wire, words) for wire, words in rows)
    return before + BEGIN + "\n" + table + "\n" + END + after


def page(rows):
    names = "".join("  '%s',\n" % wire for wire, _ in rows)
    return ("// Written by tools/error_codes.py from src/base/error_codes.inc: every code the back end\n"
            "// answers a refusal or a failure with.\n"
            "export const ERROR_CODES = Object.freeze([\n" + names + "]);\n")


def main(argv):
    out = argv[1] if len(argv) > 1 else REPO
    rows = codes()
    for relative, text in ((CONTRACT, contract(rows)), (PAGE, page(rows))):
        path = os.path.join(out, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
