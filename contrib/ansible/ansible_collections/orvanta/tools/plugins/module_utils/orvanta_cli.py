# -*- coding: utf-8 -*-
# Copyright: 2026 The Orvanta developers
# MIT License (see the collection's README.md)
"""orvanta-cli, driven through --json: its replies and task events as JSON lines on standard
output, its messages on standard error, and its exit statuses. The modules keep no state of
their own and implement nothing of the back end: every answer comes from orvanta-cli."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import re

# The first version written in a tool's own --version answer ("codex-cli 0.177.3" gives
# "0.177.3"), read as the back end reads it.
_VERSION = re.compile(r"(?:^|[^0-9A-Za-z.])v?(\d+(?:\.\d+)+(?:-[0-9A-Za-z.-]+)?)")


def version_in(text):
    match = _VERSION.search(text or "")
    return match.group(1) if match else None


class Run(object):
    """One orvanta-cli run: its exit status, messages, replies and task events."""

    def __init__(self, rc, out, err):
        self.rc = rc
        self.err = (err or "").strip()
        self.replies = []
        self.events = []
        for line in (out or "").splitlines():
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if isinstance(value, dict) and "event" in value:
                self.events.append(value)
            elif isinstance(value, dict) and "id" in value:
                self.replies.append(value)

    def answer(self, index=0):
        """The answer of the run's `index`-th call, or None when it failed."""
        if index >= len(self.replies):
            return None
        return self.replies[index].get("ok")

    def task_end(self):
        """The payload of the task's complete event, when one came: its `outcome` is the core's
        one verdict, which the modules word and never decide again."""
        for event in self.events:
            name = event.get("event", "")
            if name.startswith("install:complete:") or name.startswith("uninstall:complete:"):
                return event.get("payload") or {}
        return None

    def plan(self):
        """The plans of the run's --dry-run, as plan_task answers them, in order."""
        return [reply["ok"] for reply in self.replies
                if isinstance(reply.get("ok"), dict) and "expected" in reply["ok"] and "acts_on" in reply["ok"]]

    def message(self):
        """What orvanta-cli said of a failure, or the refusal of the back end."""
        if self.err:
            return self.err
        for reply in self.replies:
            if "err" in reply:
                return reply["err"]
        return "orvanta-cli failed with exit status %d" % self.rc


class OrvantaCli(object):
    def __init__(self, module, executable):
        self.module = module
        self.path = executable if "/" in executable else module.get_bin_path(executable, required=True)

    def run(self, *args):
        rc, out, err = self.module.run_command([self.path, "--json"] + list(args),
                                               environ_update={"NO_COLOR": "1"})
        return Run(rc, out, err)

    def fail(self, run, **extra):
        """Fails the module with orvanta-cli's message and, for a task, the task's own exit
        status (orvanta-cli's otherwise)."""
        end = run.task_end()
        rc = run.rc
        if end is not None and isinstance(end.get("exit_code"), int) and end.get("exit_code") != 0:
            rc = end["exit_code"]
        self.module.fail_json(msg=run.message(), rc=rc, cli_rc=run.rc, **extra)

    def tools(self):
        """Every tool as `list` reports it: {id: {"installed", "version", "source",
        "offered_version", "error", "checked"}}."""
        run = self.run("list")
        if run.rc != 0:
            self.fail(run)
        verified, checks = {}, {}
        for reply in run.replies:
            answer = reply.get("ok")
            if not isinstance(answer, list):
                continue
            for row in answer:
                if isinstance(row, list) and len(row) == 2 and isinstance(row[1], dict):
                    verified[row[0]] = row[1]
                elif isinstance(row, dict) and "tool_id" in row:
                    checks[row["tool_id"]] = row
        tools = {}
        for tool_id, verification in verified.items():
            check = checks.get(tool_id, {})
            version = check.get("installed_version") or version_in(verification.get("version"))
            installed = bool(verification.get("installed")) or bool(check.get("installed_version"))
            unknown = not installed and bool(verification.get("timed_out"))
            tools[tool_id] = {
                "status": "unknown" if unknown else ("installed" if installed else "not installed"),
                "installed": installed,
                "version": version if installed else None,
                "source": check.get("source"),
                "offered_version": check.get("offered_version"),
                "update_error": check.get("error"),
            }
        return tools
