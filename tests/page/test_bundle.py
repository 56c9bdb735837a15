"""导出 and 导入 through the fake bridge: the file chooser is the shell's (choose_file), the plan is the
back end's (plan_bundle) with a box per tool, and the ticked tools run one after another in their
consoles (apply_bundle_tool), as 全部更新 runs its updates."""

import unittest

from fixtures import complete, found, output
from harness import BridgeTest
from test_updates import UpdatePage

PATH = "/home/user/tools.json"
POLICY = {"skipVersion": None, "ignoreUpdates": False, "minReleaseAgeDays": 0}


def step(tool_id, action, version, installed=None, exact=True, policy_differs=False, plan=True, error=None,
         error_code=None):
    return {"tool_id": tool_id, "action": action, "version": version, "source": "npm", "policy": POLICY,
            "installed_version": installed, "installed_source": "npm" if installed else None, "exact": exact,
            "policy_differs": policy_differs,
            "plan": {"tool_id": tool_id, "kind": "install", "acts_on": {"source": "npm"}} if plan else None,
            "error": error, "error_code": error_code}


PLAN = {"changes": True, "steps": [
    step("codex-cli", "install", "0.175.0"),
    step("claude-code", "keep", "2.1.0", installed="2.1.0", plan=False),
    step("qwen-code", "keep", "0.0.14", installed="0.0.14", plan=False, policy_differs=True),
    step("opencode", "change", "1.2.0", installed="1.3.0"),
    step("hermes-agent", "install", "0.4.0", plan=False, error="No update source for this tool",
         error_code="source_not_updatable"),
]}


class BundleDialog(UpdatePage, BridgeTest):
    bridge_overrides = {
        "choose_file": {"ok": PATH},
        "plan_bundle": {"ok": PLAN},
        "export_bundle": {"ok": {"bundle": {"schema": 1, "tools": [{}, {}]}, "left_out": []}},
        "apply_bundle_tool": {"byTool": {
            "codex-cli": {"ok": {"step": {}, "policy_set": False, "task_id": 21}},
            "qwen-code": {"ok": {"step": {}, "policy_set": True, "task_id": None}},
            "opencode": {"err": "A task for this tool is already running", "code": "tool_busy"}}},
        "hold": ["apply_bundle_tool"],
    }

    def rows(self):
        """[(name, what, ticked, can be ticked)] of the dialog's boxes."""
        return [tuple(r) for r in self.js("""
            return [...document.querySelectorAll('#bundle-steps .bundle-step')].map(r => [
              r.querySelector('.bundle-step-name').textContent,
              [...r.querySelectorAll('label > span:not(.bundle-step-name)')].map(s => s.textContent).join(' · '),
              r.querySelector('input').checked, !r.querySelector('input').disabled]);""")]

    def applied(self):
        return [c["args"]["toolId"] for c in self.calls("apply_bundle_tool")]

    def test_the_plan_shows_a_box_per_tool_and_runs_the_ticked_ones_in_turn(self):
        self.click("btn-import")
        self.wait_until(lambda: len(self.rows()) == 5, "the plan")
        self.assertTrue(self.modal_open("bundle-modal"))
        self.assertEqual(self.calls("choose_file")[0]["args"], {"mode": "open"})
        self.assertEqual(self.calls("plan_bundle")[0]["args"], {"path": PATH})
        self.assertEqual(self.text("bundle-file"), PATH)
        self.assertEqual(self.rows(), [
            ("Codex CLI", "安装 0.175.0（npm）", True, True),
            ("Claude Code", "2.1.0 已一致", False, False),
            ("Qwen Code", "0.0.14 已一致 · 设置更新策略", True, True),
            ("OpenCode", "1.3.0 → 1.2.0（npm）", True, True),
            ("Hermes Agent", "无法达到 0.4.0：此工具的安装来源无法在这里更新", False, False),
        ])
        self.shot("bundle-plan")
        # Qwen Code's policy is left as it is: its box is unticked.
        self.click("bundle-step-2")
        self.assertTrue(self.el("btn-bundle-apply").is_enabled())
        self.click("btn-bundle-apply")
        self.assertFalse(self.modal_open("bundle-modal"))
        self.assertEqual(self.shown_text("bundle-progress"), "正在应用清单：Codex CLI（1/2）…")
        self.settle("apply_bundle_tool", ok={"step": {}, "policy_set": False, "task_id": 21}, tool="codex-cli")
        self.emit("install:output:codex-cli", output("codex-cli", 21, "added 1 package"))
        self.painted()
        # Started, not ended: the next one waits.
        self.assertEqual(self.applied(), ["codex-cli"])
        self.emit("install:complete:codex-cli",
                  complete("codex-cli", 21, 0, outcome="installed", verified=found("0.175.0")))
        self.wait_until(lambda: len(self.applied()) == 2, "the second tool")
        self.assertEqual(self.shown_text("bundle-progress"), "正在应用清单：OpenCode（2/2）…")
        self.settle("apply_bundle_tool", err="A task for this tool is already running", code="tool_busy",
                    tool="opencode")
        self.wait_until(lambda: (self.shown_text("bundle-progress") or "").startswith("清单应用结束"), "the end")
        self.assertEqual(self.applied(), ["codex-cli", "opencode"])
        self.assertEqual(self.shown_text("bundle-progress"), "清单应用结束：1/2 个成功\nOpenCode: 此工具已有任务在运行")
        self.assertTrue(self.has_class("bundle-progress", "update-all-failed"))
        self.reopen("codex-cli")
        self.assertIn("added 1 package", self.terminal_texts())
        self.assertEqual(self.terminal_texts()[0], "按清单处理 Codex CLI（0.175.0）…")

    def test_a_file_that_is_no_bundle_is_said_and_nothing_can_run(self):
        self.set_response("plan_bundle", {
            "err": "The bundle has no version at tools[0].version: \"1.0.0; rm -rf ~\"", "code": "bundle_invalid"})
        self.click("btn-import")
        self.wait_until(lambda: self.shown_text("bundle-error") is not None, "the refusal")
        self.assertEqual(self.shown_text("bundle-error"),
                         "这不是可以应用的清单文件，未做任何更改（The bundle has no version at tools[0].version: "
                         "\"1.0.0; rm -rf ~\"）")
        self.assertEqual(self.rows(), [])
        self.assertFalse(self.el("btn-bundle-apply").is_enabled())
        self.assertEqual(self.applied(), [])

    def test_a_plan_with_nothing_to_do_says_so(self):
        self.set_response("plan_bundle", {"ok": {"changes": False, "steps": [PLAN["steps"][1]]}})
        self.click("btn-import")
        self.wait_until(lambda: self.shown_text("bundle-nothing") is not None, "the plan")
        self.assertEqual(self.shown_text("bundle-nothing"), "本机已与清单一致，无需更改。")
        self.assertFalse(self.el("btn-bundle-apply").is_enabled())

    def test_export_saves_where_the_chooser_says_and_a_cancel_does_nothing(self):
        self.click("btn-export")
        self.wait_until(lambda: self.shown_text("bundle-progress") is not None, "the export")
        self.assertEqual(self.calls("choose_file")[0]["args"], {"mode": "save"})
        self.assertEqual(self.calls("export_bundle")[0]["args"], {"path": PATH})
        self.assertEqual(self.shown_text("bundle-progress"), "已将 2 个工具导出到 " + PATH)
        self.set_response("choose_file", {"ok": None})
        self.click("btn-export")
        self.click("btn-import")
        self.wait_until(lambda: len(self.calls("choose_file")) == 3, "both choosers")
        self.painted()
        self.assertEqual(len(self.calls("export_bundle")), 1)
        self.assertEqual(len(self.calls("plan_bundle")), 0)
        self.assertFalse(self.modal_open("bundle-modal"))


if __name__ == "__main__":
    unittest.main()
