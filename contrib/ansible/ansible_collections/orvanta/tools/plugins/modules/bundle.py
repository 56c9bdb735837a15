# -*- coding: utf-8 -*-
# Copyright: 2026 The Orvanta developers
# MIT License (see the collection's README.md)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: bundle
short_description: Make a machine's AI coding assistants match a bundle file
description:
  - Applies a bundle that C(orvanta-cli export) wrote (each tool's id, version, source and update
    policy) with C(orvanta-cli apply) - tools that are missing are installed, versions that differ
    are changed (with npm, to exactly the bundle's version), tools that match are left alone, and
    each tool's update policy is set as the bundle has it.
  - The file is read strictly; one that is not a bundle (a wrong type, something that is not a
    version, an unknown tool or member, too large) fails the task with orvanta-cli's words and
    changes nothing.
  - Idempotent - it first reads the plan (C(--dry-run)) and runs nothing when the plan changes
    nothing. Supports check mode, in which it reports that plan and runs nothing.
  - The vendor's script of a tool installs its newest version, not the bundle's; such a
    difference is reported in I(differences), not failed.
version_added: 0.3.0
author:
  - The Orvanta developers
options:
  src:
    description:
      - The bundle file on the managed machine.
    type: path
    required: true
  executable:
    description:
      - The orvanta-cli program.
    type: str
    default: orvanta-cli
notes:
  - Needs orvanta-cli on the managed machine (the Debian package C(orvanta-cli)).
  - Copy the bundle there first, for example with M(ansible.builtin.copy).
'''

EXAMPLES = r'''
- name: The team's tools
  ansible.builtin.copy:
    src: team-tools.json
    dest: /tmp/team-tools.json
    mode: "0644"

- name: This machine has them
  orvanta.tools.bundle:
    src: /tmp/team-tools.json
'''

RETURN = r'''
steps:
  description:
    - The plan of each tool of the bundle, as C(plan_bundle) answers it - C(tool_id), C(action)
      (C(install), C(change), C(keep) or C(leave)), C(version), C(installed_version),
      C(policy_differs), C(plan), C(error).
  returned: always
  type: list
  elements: dict
outcomes:
  description: The verdict of each task that ran, by tool id (C(installed), C(updated), ...).
  returned: when tasks ran
  type: dict
differences:
  description:
    - By tool id, the version that runs where it is not the bundle's after the task (a vendor's
      script installs its newest version).
  returned: always
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvanta.tools.plugins.module_utils.orvanta_cli import OrvantaCli


def bundle_plan(run):
    for reply in run.replies:
        answer = reply.get("ok")
        if isinstance(answer, dict) and "steps" in answer and "changes" in answer:
            return answer
    return None


def main():
    module = AnsibleModule(
        argument_spec=dict(src=dict(type="path", required=True),
                           executable=dict(type="str", default="orvanta-cli")),
        supports_check_mode=True,
    )
    src = module.params["src"]
    cli = OrvantaCli(module, module.params["executable"])

    dry = cli.run("apply", src, "--dry-run")
    plan = bundle_plan(dry)
    if dry.rc != 0 or plan is None:
        cli.fail(dry)
    steps = plan["steps"]
    refused = [s for s in steps if s.get("error") and s.get("action") != "leave"]
    if refused:
        module.fail_json(msg="; ".join("%s: %s" % (s["tool_id"], s["error"]) for s in refused),
                         rc=1, steps=steps)
    if not plan["changes"]:
        module.exit_json(changed=False, msg="the machine matches %s" % src, steps=steps, differences={})
    if module.check_mode:
        would = [s["tool_id"] for s in steps if s.get("plan") or s.get("policy_differs")]
        module.exit_json(changed=True, msg="would have changed %s" % ", ".join(would), steps=steps,
                         differences={})

    run = cli.run("apply", src)
    outcomes = {}
    differences = {}
    for event in run.events:
        name = event.get("event", "")
        if name.startswith("install:complete:"):
            payload = event.get("payload") or {}
            outcomes[payload.get("tool_id")] = payload.get("outcome")
            after = [c for c in payload.get("copies_after") or [] if c.get("runs")]
            for step in steps:
                if step["tool_id"] == payload.get("tool_id") and not step.get("exact"):
                    now = after[0].get("version") if after else None
                    if now != step["version"]:
                        differences[step["tool_id"]] = now
    if run.rc != 0:
        cli.fail(run, steps=steps, outcomes=outcomes)
    module.exit_json(changed=True, msg="applied %s" % src, steps=steps, outcomes=outcomes,
                     differences=differences)


if __name__ == "__main__":
    main()
