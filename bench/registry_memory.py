#!/usr/bin/env python3
"""Peak memory of `orvanta-cli list` against a registry whose answers parse
large: 63 MB of nested empty arrays in a member nobody reads, as a
compromised mirror or a tampering proxy on plain http could send. Reported
as a ratio against the same command in the same run against the same
registry serving small, ordinary answers (the floor), and against the goal
of 400 MB.

Usage: registry_memory.py BUILD_DIR   (where orvanta-cli was built)"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
PACKAGES = ["@anthropic-ai/claude-code", "@openai/codex", "@qwen-code/qwen-code", "opencode-ai"]
HOSTILE_BYTES = 63 << 20


def ordinary(name):
    return {"name": name, "dist-tags": {"latest": "1.0.0"},
            "time": {"1.0.0": "2026-01-01T00:00:00.000Z"},
            "versions": {"1.0.0": {"name": name, "version": "1.0.0", "engines": {"node": ">=18"}}}}


def write_documents(folder, hostile):
    for name in PACKAGES:
        path = os.path.join(folder, name.replace("/", "_") + ".json")
        text = json.dumps(ordinary(name))
        with open(path, "w", encoding="utf-8") as f:
            if hostile:
                depth = (HOSTILE_BYTES - len(text)) // 2
                f.write(text[:-1] + ',"readme":' + "[" * depth + "]" * depth + "}")
            else:
                f.write(text)


def peak_rss_mib(cli, env):
    child = subprocess.Popen([cli, "list"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    err = child.stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"orvanta-cli list failed: {err}")
    return usage.ru_maxrss / 1024, err


def main():
    cli = os.path.join(sys.argv[1] if len(sys.argv) > 1 else "build", "orvanta-cli")
    with tempfile.TemporaryDirectory() as home:
        registry = os.path.join(home, "registry")
        os.makedirs(registry)
        server = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "registry.py"), registry],
                                  stdout=subprocess.PIPE)
        try:
            port = server.stdout.readline().decode().strip()
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                       PATH=os.path.join(FIXTURES, "bin") + ":" + os.environ["PATH"],
                       ORVANTA_FAKE_NPM_REGISTRY_URL=f"http://127.0.0.1:{port}/",
                       ORVANTA_FAKE_NPM_REGISTRY=registry)
            write_documents(registry, hostile=False)
            floor, _ = peak_rss_mib(cli, env)
            write_documents(registry, hostile=True)
            hostile, err = peak_rss_mib(cli, env)
        finally:
            server.terminate()
            server.wait()
    print(f"orvanta-cli list, ordinary answers (floor): {floor:.1f} MiB peak RSS")
    print(f"orvanta-cli list, {len(PACKAGES)} answers of {HOSTILE_BYTES >> 20} MiB nested arrays: "
          f"{hostile:.1f} MiB peak RSS, {hostile / floor:.2f} x the floor "
          f"(goal: under 400 MB, {400e6 / 2**20 / floor:.1f} x the floor)")
    if "malformed" in err or "could not be checked" in err:
        print("  note: " + err.strip().splitlines()[0])
    return 0 if hostile * 2**20 < 400e6 else 1


if __name__ == "__main__":
    sys.exit(main())
