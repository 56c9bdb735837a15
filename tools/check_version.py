#!/usr/bin/env python3
"""Fails when a file that states the application's version by hand states
another one than the project's (CMakeLists.txt). The code, the Windows
resources and the manifest are written from the project's version by the
build; the files below (the metainfo, the man pages, the Ansible collection's
galaxy.yml) are read by other programs as they are, so they are checked
instead.

Usage: python3 tools/check_version.py VERSION
"""
import os
import re
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))


def main():
    version = sys.argv[1]
    wrong = []
    with open(os.path.join(REPO, "data/com.orvanta.app.metainfo.xml"), encoding="utf-8") as f:
        release = re.search(r'<release version="([^"]+)"', f.read())
    if not release or release.group(1) != version:
        wrong.append("data/com.orvanta.app.metainfo.xml: newest release %s"
                     % (release.group(1) if release else "missing"))
    galaxy = os.path.join(REPO, "contrib/ansible/ansible_collections/orvanta/tools/galaxy.yml")
    with open(galaxy, encoding="utf-8") as f:
        stated = re.search(r"^version: *(\S+)", f.read(), re.M)
    if not stated or stated.group(1) != version:
        wrong.append("galaxy.yml: version %s" % (stated.group(1) if stated else "missing"))
    man = os.path.join(REPO, "data/man")
    for name in sorted(os.listdir(man)):
        with open(os.path.join(man, name), encoding="utf-8") as f:
            header = next((line for line in f if line.startswith(".TH ")), "")
        if '"Orvanta %s"' % version not in header:
            wrong.append("data/man/%s: %s" % (name, header.strip() or "no .TH line"))
    for line in wrong:
        print("not version %s: %s" % (version, line))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
