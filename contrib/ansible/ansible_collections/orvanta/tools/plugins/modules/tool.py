# -*- coding: utf-8 -*-
# Copyright: 2026 The Orvanta developers
# MIT License (see the collection's README.md)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tool
short_description: Install, update or remove an AI coding assistant with orvanta-cli
description:
  - Makes one of the tools that orvanta-cli knows (Claude Code, Codex CLI, Qwen Code, OpenCode,
    Hermes Agent) present at any version, present at an exact version, present at the version its
    update policy offers, or absent.
  - Drives orvanta-cli through C(--json) and its exit statuses; the tasks run exactly as from a
    terminal, are recorded in the machine's task history and follow the tool's update policy
    (see C(orvanta-cli policy)).
  - Idempotent; supports check mode, in which it reads orvanta-cli's plan (C(--dry-run)) and says
    what would change, running nothing.
  - An uninstall without I(method) takes the method that removes the copy of the tool that runs;
    where none does, it fails with orvanta-cli's words, in check mode too, and deletes nothing.
version_added: 0.2.0
author:
  - The Orvanta developers
options:
  name:
    description:
      - The tool's id, as C(orvanta-cli list) shows it, for example C(claude-code).
    type: str
    required: true
  state:
    description:
      - C(present) installs the tool when it is missing (at I(version) when given, and a tool at
        another version is then changed to it).
      - C(latest) also updates an installed tool to the version its update policy offers (the
        update check's offered version, not npm's C(latest) tag).
      - C(absent) uninstalls it.
    type: str
    choices: [present, absent, latest]
    default: present
  version:
    description:
      - An exact version, one that C(orvanta-cli versions NAME) lists; installed with npm whatever
        the update policy says. Only with I(state=present).
    type: str
  method:
    description:
      - The install or uninstall method, counted from 1 as orvanta-cli and the window count them.
      - Without it an install takes the first method of the system and an uninstall the method that
        removes the copy that runs (one that deletes the settings folder only when that copy goes
        with it).
    type: int
  executable:
    description:
      - The orvanta-cli program.
    type: str
    default: orvanta-cli
notes:
  - Needs orvanta-cli on the managed machine (the Debian package C(orvanta-cli)).
'''

EXAMPLES = r'''
- name: Claude Code, with the vendor's script
  orvanta.tools.tool:
    name: claude-code

- name: Codex CLI at an exact version
  orvanta.tools.tool:
    name: codex-cli
    version: 0.170.0

- name: Qwen Code at the version its policy offers
  orvanta.tools.tool:
    name: qwen-code
    state: latest
    method: 2

- name: No OpenCode
  orvanta.tools.tool:
    name: opencode
    state: absent
'''

RETURN = r'''
version:
  description: The tool's version once the module has run (in check mode, the version it would have).
  returned: always
  type: str
  sample: 0.177.3
previous_version:
  description: The tool's version before; null when it was not installed.
  returned: always
  type: str
  sample: 0.170.0
msg:
  description: What was done, or what would be done in check mode.
  returned: always
  type: str
  sample: updated codex-cli from 0.170.0 to 0.177.3
outcome:
  description:
    - The task's verdict as orvanta-cli's complete event gives it (installed, updated, downgraded,
      reinstalled, rolled_back, uninstalled, unchanged, hidden, not_found, wrong_version, failed,
      cancelled); null when no task ran.
  returned: always
  type: str
  sample: updated
expected:
  description: In check mode, the outcome the plan expects; null when nothing would run.
  returned: check mode
  type: str
  sample: updated
plan:
  description: In check mode, the plan as orvanta-cli's C(--dry-run) gives it (see plan_task in the
    protocol); null when nothing would run.
  returned: check mode
  type: dict
rc:
  description: On failure, the task's own exit status (or orvanta-cli's when no task ran).
  returned: failed
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvanta.tools.plugins.module_utils.orvanta_cli import OrvantaCli

# The update check's reasons for offering nothing that are no failure of the check itself.
_NOTHING_OFFERED = ("No update offered for this tool", "Held back by the update policy",
                    "This tool's source cannot be updated here", "No update source for this tool")


# The words of the verdicts a task that succeeded can have.
_DONE = {"installed": "installed", "updated": "updated", "downgraded": "downgraded",
         "reinstalled": "reinstalled", "rolled_back": "rolled back", "uninstalled": "uninstalled"}


def _done(outcome, name, before, after):
    """What a task did, worded from its outcome code."""
    word = _DONE.get(outcome)
    if word is None:
        return None
    if outcome == "uninstalled":
        return "uninstalled %s" % name
    if outcome == "installed" or not before:
        return "installed %s" % name + (" %s" % after if after else "")
    return "%s %s from %s to %s" % (word, name, before, after)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            name=dict(type="str", required=True),
            state=dict(type="str", default="present", choices=["present", "absent", "latest"]),
            version=dict(type="str"),
            method=dict(type="int"),
            executable=dict(type="str", default="orvanta-cli"),
        ),
        mutually_exclusive=[["version", "method"]],
        supports_check_mode=True,
    )
    name, state, version, method = (module.params[k] for k in ("name", "state", "version", "method"))
    if version is not None and state != "present":
        module.fail_json(msg="version can only be given with state=present")
    cli = OrvantaCli(module, module.params["executable"])

    tools = cli.tools()
    if name not in tools:
        # orvanta-cli's own words for an unknown tool, and its status (3).
        cli.fail(cli.run("verify", name))
    tool = tools[name]
    before = tool["version"]
    if tool["status"] == "unknown":
        module.fail_json(msg="%s did not answer; whether it is installed is not known" % name, rc=1)

    args, msg = None, None
    if state == "absent":
        if tool["installed"]:
            args = ["uninstall", name] + (["--method", str(method)] if method else [])
            msg = "uninstalled %s" % name
    elif not tool["installed"]:
        args = ["install", name]
        if version:
            args += ["--version", version]
        elif method:
            args += ["--method", str(method)]
        msg = "installed %s" % name + (" %s" % version if version else "")
    elif version and version != before:
        args = ["install", name, "--version", version]
        msg = "changed %s from %s to %s" % (name, before, version)
    elif state == "latest":
        offered = tool["offered_version"]
        error = tool["update_error"]
        if offered:
            args = ["update", name]
            msg = "updated %s from %s to %s" % (name, before, offered)
        elif error and not error.startswith(_NOTHING_OFFERED):
            module.fail_json(msg="%s could not be checked for updates: %s" % (name, error), rc=1)

    if args is None:
        module.exit_json(changed=False, version=before, previous_version=before, outcome=None,
                         msg="%s is %s" % (name, "absent" if state == "absent" else "present" +
                                           (" at %s" % before if before else "")))
    if module.check_mode:
        # The plan is what the task would run: its refusal is the task's.
        run = cli.run(*(args + ["--dry-run"]))
        if run.rc != 0:
            cli.fail(run, previous_version=before)
        plans = run.plan()
        plan = plans[-1] if plans else None
        for warning in (plan or {}).get("warnings", []):
            module.warn(warning.get("message", ""))
        expected = plan.get("expected") if plan else None
        would = None if state == "absent" else (plan or {}).get("version") or before
        module.exit_json(changed=expected != "unchanged", version=would, previous_version=before,
                         outcome=None, expected=expected, plan=plan, msg="would have " + msg)

    run = cli.run(*args)
    end = run.task_end() or {}
    outcome = end.get("outcome")
    if run.rc != 0:
        cli.fail(run, previous_version=before, outcome=outcome)
    after = cli.tools().get(name, {}).get("version")
    module.exit_json(changed=True, version=after, previous_version=before, outcome=outcome,
                     msg=_done(outcome, name, before, after) or msg)


if __name__ == "__main__":
    main()
