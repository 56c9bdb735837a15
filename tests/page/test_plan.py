"""The back end's plan in the confirmations: its warnings worded by their code in both languages, each
with the choice that would reach the copy that runs, the npm prefix the task acts on, and the
uninstall method the plan takes when none is chosen."""

import unittest

import fixtures
from harness import BridgeTest

NOTES_JS = """return [...document.querySelectorAll(arguments[0] + ' li')].map(li => [li.dataset.code,
  li.querySelector('span').textContent, li.querySelector('button') ? li.querySelector('button').textContent : null])"""

RUNS = {"path": "/home/u/.nvm/versions/node/v20.20.2/bin/codex", "resolved": None, "version": "0.46.0",
        "source": "npm", "runs": True, "prefix": "/home/u/.nvm/versions/node/v20.20.2"}
PREFIX = RUNS["prefix"]


def warning(code, values, method_index=None, version=None):
    return {"code": code, "message": "The back end's English for " + code, "values": values,
            "method_index": method_index, "version": version}


def plan(kind, method_index, script, warnings=(), env=None):
    """plan_task's answer, members in the back end's order."""
    return {"tool_id": "codex-cli", "kind": kind, "method_index": method_index, "shell": "sh", "script": script,
            "env": env or {}, "version": None, "running": RUNS,
            "acts_on": {"source": "script", "path": None, "prefix": None}, "expected": "hidden",
            "warnings": list(warnings)}


OTHER_COPY = warning("other_copy", {"path": RUNS["path"], "source": "npm", "method_source": "script"}, method_index=1)
SETTINGS = warning("settings_deleted", {"path": RUNS["path"]}, method_index=1)


class PlanInConfirmationsTest(BridgeTest):
    def notes(self, selector):
        return [tuple(n) for n in self.js(NOTES_JS, selector)]

    def plans(self, **args):
        return [c["args"] for c in self.calls("plan_task") if all(c["args"].get(k) == v for k, v in args.items())]

    def test_the_uninstall_confirmation_warns_by_code_and_its_choice_takes_the_method_that_would(self):
        cases = [
            ("zh", [("other_copy", "此方法不会删除正在运行的副本 %s（npm）：它作用于 script 的副本。" % RUNS["path"], "改用方法 2"),
                    ("settings_deleted", "此方法会删除此工具的配置文件夹（配置与登录信息），而正在运行的副本 %s 仍会保留。"
                     % RUNS["path"], "改用方法 2")]),
            ("en", [("other_copy", "This method will not remove the copy that runs, %s (npm): it acts on the script copy."
                     % RUNS["path"], "Use method 2 instead"),
                    ("settings_deleted", "This method deletes the tool’s settings folder (your settings and sign-in) "
                     "while the copy that runs, %s, stays." % RUNS["path"], "Use method 2 instead")]),
        ]
        for language, notes in cases:
            with self.subTest(language=language):
                self.open_page(fixtures.bilingual_bridge(language=language, plan_task={"byTool": {"codex-cli": {
                    "ok": plan("uninstall", 0, fixtures.CODEX_LINUX_UNINSTALL, [OTHER_COPY, SETTINGS])}}}))
                self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                self.open_card("codex-cli")
                self.js("document.getElementById('uninstall-method').value = '0';"
                        "document.getElementById('uninstall-method').dispatchEvent(new Event('change'))")
                self.click("btn-uninstall")
                self.wait_until(lambda: self.modal_open("uninstall-confirm-modal"), "the confirmation")
                self.wait_until(lambda: self.el("uninstall-confirm-notes").get_attribute("aria-busy") == "false", "the plan")
                self.assertEqual(self.plans(kind="uninstall", methodIndex=0), [
                    {"toolId": "codex-cli", "kind": "uninstall", "methodIndex": 0}])
                self.assertEqual(self.notes("#uninstall-confirm-notes"), notes)
                if language == "zh":
                    self.shot("uninstall-confirm-plan-warnings")
                # The choice takes npm's uninstall, whose plan warns of nothing.
                self.set_response("plan_task", {"ok": plan("uninstall", 1, fixtures.CODEX_NPM_UNINSTALL)})
                self.js("document.querySelector('#uninstall-confirm-notes li button').click()")
                self.wait_until(lambda: self.notes("#uninstall-confirm-notes") == [], "the new method's plan")
                self.assertEqual(self.el("uninstall-method").get_property("value"), "1")
                self.assertEqual(self.text("uninstall-confirm-script"), fixtures.CODEX_NPM_UNINSTALL)
                self.assertTrue(self.has_class("uninstall-confirm-notes", "hidden"))
                self.assertTrue(self.has_class("uninstall-confirm-prefix", "hidden"))
                self.click("btn-uninstall-confirm")
                self.wait_until(lambda: self.calls("start_uninstall"), "the start")
                self.assertEqual(self.calls("start_uninstall")[-1]["args"], {"toolId": "codex-cli", "methodIndex": 1})

    def test_the_install_confirmation_shows_the_plan_and_the_npm_prefix(self):
        other = warning("other_copy", {"path": RUNS["path"], "source": "npm", "method_source": "script"}, method_index=1)
        npm_plan = plan("install", 1, fixtures.CODEX_LINUX_B, env={"npm_config_prefix": PREFIX})
        self.load(plan_task={"byTool": {"codex-cli": {"ok": plan("install", 0, fixtures.CODEX_LINUX_A, [other])}}})
        self.open_card("codex-cli")
        self.click("btn-install")
        self.wait_until(lambda: self.modal_open("install-confirm-modal"), "the confirmation")
        self.assertEqual(self.calls("start_install"), [], "the install started before it was confirmed")
        self.assertEqual(self.notes("#install-confirm-list"), [
            ("other_copy", "此方法作用于另一个副本（script），而终端运行的是 %s（npm）：它可能不会生效。" % RUNS["path"], "改用方法 2")])
        self.set_response("plan_task", {"ok": npm_plan})
        self.js("document.querySelector('#install-confirm-list li button').click()")
        prefix_note = "npm 将作用于前缀 %s 中的副本（npm_config_prefix=%s），即正在运行的那个。" % (PREFIX, PREFIX)
        # The choice keeps the confirmation open with npm's plan: no warning, the prefix beside the script.
        self.wait_until(lambda: self.text("install-confirm-prefix") == prefix_note, "npm's plan")
        self.assertEqual(self.notes("#install-confirm-list"), [])
        self.assertTrue(self.modal_open("install-confirm-modal"))
        self.assertEqual(self.el("install-method").get_property("value"), "1")
        self.assertEqual(self.text("install-script"), fixtures.CODEX_LINUX_B)
        self.shot("install-confirm-npm-prefix")
        self.click("btn-install-confirm")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.assertEqual(self.calls("start_install")[-1]["args"], {"toolId": "codex-cli", "methodIndex": 1})

    def test_a_plan_without_warnings_starts_at_once(self):
        self.load(plan_task={"byTool": {"codex-cli": {"ok": plan("install", 0, fixtures.CODEX_LINUX_A)}}})
        self.open_card("codex-cli")
        self.click("btn-install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.assertFalse(self.modal_open("install-confirm-modal"))


class UninstallPreselectTest(BridgeTest):
    def test_the_plan_picks_the_uninstall_method_or_says_none_removes_the_copy_that_runs(self):
        cases = [
            # (plan_task's answer, the selected method, the note)
            ({"ok": plan("uninstall", 1, fixtures.CODEX_NPM_UNINSTALL)}, "1", ""),
            ({"err": "No uninstall method removes the copy that runs", "code": "no_matching_method"}, "0",
             "没有能删除正在运行的副本的卸载方法：已选择第一个方法，卸载前请确认它删除的是什么。"),
            # Another refusal says nothing here: the confirmation will.
            ({"err": "Tool not found", "code": "tool_not_found"}, "0", ""),
        ]
        for answer, selected, note in cases:
            with self.subTest(answer=answer):
                self.load(plan_task=answer)
                self.open_card("codex-cli")
                self.wait_until(lambda: self.calls("plan_task"), "the plan")
                self.wait_until(lambda: self.el("uninstall-method").get_property("value") == selected, "the choice")
                self.wait_until(lambda: self.text("uninstall-plan-note") == note, "the note")
                self.assertEqual(self.has_class("uninstall-plan-note", "hidden"), note == "")
                self.assertEqual(self.calls("plan_task")[0]["args"], {"toolId": "codex-cli", "kind": "uninstall"})


if __name__ == "__main__":
    unittest.main()
