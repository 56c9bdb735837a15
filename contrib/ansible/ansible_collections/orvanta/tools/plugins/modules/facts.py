# -*- coding: utf-8 -*-
# Copyright: 2026 The Orvanta developers
# MIT License (see the collection's README.md)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: facts
short_description: The AI coding assistants of a machine, as facts
description:
  - Reads what C(orvanta-cli list) reports of every tool it knows (its status, version, where it
    came from and the update its policy offers) into the fact C(orvanta_tools).
  - Changes nothing; supports check mode.
version_added: 0.2.0
author:
  - The Orvanta developers
options:
  executable:
    description:
      - The orvanta-cli program.
    type: str
    default: orvanta-cli
notes:
  - Needs orvanta-cli on the managed machine (the Debian package C(orvanta-cli)).
'''

EXAMPLES = r'''
- name: What each machine has
  orvanta.tools.facts:

- name: Say which machines have an update to take
  ansible.builtin.debug:
    msg: "Codex CLI {{ orvanta_tools['codex-cli'].version }} -> {{ orvanta_tools['codex-cli'].offered_version }}"
  when: orvanta_tools['codex-cli'].offered_version
'''

RETURN = r'''
ansible_facts:
  description: The facts.
  returned: always
  type: dict
  contains:
    orvanta_tools:
      description:
        - Each tool by its id, with C(status) (C(installed), C(not installed), or C(unknown) when its
          own command did not answer), C(installed), C(version), C(source) (C(npm), C(script),
          C(git), C(unknown) or null), C(offered_version) (the update its policy offers, or null)
          and C(update_error) (why it could not be checked or nothing is offered, or null).
      type: dict
      sample:
        codex-cli:
          status: installed
          installed: true
          version: 0.170.0
          source: npm
          offered_version: 0.177.3
          update_error: null
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orvanta.tools.plugins.module_utils.orvanta_cli import OrvantaCli


def main():
    module = AnsibleModule(argument_spec=dict(executable=dict(type="str", default="orvanta-cli")),
                           supports_check_mode=True)
    tools = OrvantaCli(module, module.params["executable"]).tools()
    module.exit_json(changed=False, ansible_facts={"orvanta_tools": tools})


if __name__ == "__main__":
    main()
