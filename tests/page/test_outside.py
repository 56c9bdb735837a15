"""What the window tells the page beside the tasks: that tasks of another process (orvanta-cli,
Ansible) have ended, so their tools are checked again without a press of 刷新, and that the user
chose a notice's action, so the page opens the notice's tool."""

import unittest

import fixtures
from harness import BridgeTest


class OutsideChangesTest(BridgeTest):
    # At load claude-code is installed, codex-cli missing, the others unknown.
    bridge_overrides = {"hold": ["verify_install"]}

    def test_the_tools_another_process_changed_are_checked_again(self):
        self.assertEqual([self.badge(t) for t in ("claude-code", "codex-cli", "qwen-code")], ["已安装", "未安装", "未检测"])
        updates_before = len(self.calls("check_updates"))
        # Ids of no tool of the catalog, and members of another type, are left alone.
        self.emit("history:changed", {"tool_ids": ["codex-cli", "claude-code", "retired-tool", 7]})
        self.assertEqual(sorted((c["args"] or {}).get("toolId") for c in self.calls("verify_install")),
                         ["claude-code", "codex-cli"])
        self.settle("verify_install", ok=fixtures.found("codex-cli 0.47.0"), tool="codex-cli")
        self.settle("verify_install", ok=fixtures.NOT_FOUND, tool="claude-code")
        self.wait_until(lambda: self.badge("codex-cli") == "已安装" and self.badge("claude-code") == "未安装",
                        "the new statuses")
        # What is installed has changed, and with it what can be updated.
        self.wait_until(lambda: len(self.calls("check_updates")) > updates_before, "a new update check")

    def test_the_open_tool_shows_its_new_state_and_last_task(self):
        self.open_card("codex-cli")
        history_before = len(self.calls("get_history"))
        self.emit("history:changed", {"tool_ids": ["codex-cli"]})
        self.settle("verify_install", ok=fixtures.found("codex-cli 0.47.0"), tool="codex-cli")
        self.wait_until(lambda: self.text("detail-state").startswith("已安装"), "the installed state")
        # The line of the tool's last task is asked for again.
        self.wait_until(lambda: len(self.calls("get_history")) > history_before, "the history read again")

    def test_a_tool_with_a_task_of_this_page_is_left_to_that_task(self):
        self.open_card("qwen-code")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("history:changed", {"tool_ids": ["qwen-code"]})
        self.painted()
        self.assertEqual(self.calls("verify_install"), [])

    def test_a_notices_tool_is_opened_over_whatever_was_shown(self):
        self.click("btn-history")
        self.assertTrue(self.modal_open("history-modal"))
        self.emit("window:show-tool", {"tool_id": "qwen-code"})
        self.wait_filled("qwen-code")
        self.assertTrue(self.has_class("view-detail", "view-active"))
        self.assertEqual(self.text("detail-title"), "Qwen Code")
        self.assertFalse(self.modal_open("history-modal"))
        # From the detail view of another tool, too; a tool the catalog lacks opens nothing.
        self.emit("window:show-tool", {"tool_id": "opencode"})
        self.wait_until(lambda: self.text("detail-title") == "OpenCode", "the second tool")
        self.emit("window:show-tool", {"tool_id": "retired-tool"})
        self.emit("window:show-tool", {"tool_id": None})
        self.painted()
        self.assertEqual(self.text("detail-title"), "OpenCode")


if __name__ == "__main__":
    unittest.main()
