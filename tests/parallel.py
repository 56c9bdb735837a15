#!/usr/bin/python3
"""Runs the test classes of unittest modules side by side, each in a process of its own with a
HOME and a temporary folder of its own and, with --display, an X server (Xvfb, on a display number
it picks itself, so two runs never take the same one) and a session bus of its own. A class's
output is kept and printed whole once it ends, so outputs never interleave; each says how long it
took. Exits 1 when any class failed.

    parallel.py [--jobs N] [--display] MODULE...   (run from the modules' folder)

Classes with the most tests start first: the long ones do not end up alone at the end."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCREEN = "1280x1024x24"


def start_display(scratch):
    """An Xvfb that picks a free display and writes its number to a pipe; (process, ":n")."""
    read_end, write_end = os.pipe()
    log = open(os.path.join(scratch, "xvfb.log"), "wb")
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.wait()
        raise RuntimeError("Xvfb did not start: see %s" % log.name)
    return server, ":" + number


def run_module(module, display, keep):
    # Short: Chromium's socket inside it must fit a socket path's 108 bytes.
    scratch = tempfile.mkdtemp(prefix="orvt-")
    home, tmp = os.path.join(scratch, "home"), os.path.join(scratch, "tmp")
    os.makedirs(home)
    os.makedirs(tmp)
    env = dict(os.environ, HOME=home, TMPDIR=tmp)
    command = [sys.executable, "-m", "unittest", "-v", module]
    server = None
    started = time.monotonic()
    try:
        if display:
            server, env["DISPLAY"] = start_display(scratch)
            env.pop("XAUTHORITY", None)
            env.pop("WAYLAND_DISPLAY", None)
            command = ["dbus-run-session", "--"] + command
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace"), time.monotonic() - started
    except (OSError, RuntimeError) as e:
        return 1, "%s could not start: %s\n" % (module, e), time.monotonic() - started
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)


def iter_tests(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from iter_tests(item)
        elif isinstance(item, unittest.loader._FailedTest):
            raise SystemExit("cannot load %s: %s" % (item.id(), item._exception))
        else:
            yield item


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=max(2, (os.cpu_count() or 2) // 3))
    parser.add_argument("--display", action="store_true")
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    sys.path.insert(0, os.getcwd())
    counts = {}
    for module in args.modules:
        for test in iter_tests(unittest.defaultTestLoader.loadTestsFromName(module)):
            name = "%s.%s" % (module, type(test).__qualname__)
            counts[name] = counts.get(name, 0) + 1
    modules = sorted(counts, key=lambda name: -counts[name])
    keep = os.environ.get("ORVANTA_KEEP_SCRATCH") == "1"

    lock = threading.Lock()
    queue = list(modules)
    failed = []

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                module = queue.pop(0)
            status, output, took = run_module(module, args.display, keep)
            with lock:
                verdict = "passed" if status == 0 else "FAILED (exit %d)" % status
                sys.stdout.write("---- %s: %s in %.0f s\n%s" % (module, verdict, took, output))
                sys.stdout.flush()
                if status != 0:
                    failed.append(module)

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed:
        print("failed: %s" % " ".join(sorted(failed)))
        return 1
    print("all %d test classes passed" % len(modules))
    return 0


if __name__ == "__main__":
    sys.exit(main())
