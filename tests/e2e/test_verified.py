"""Statuses after a task come from the back end's own check of the tool once the script exits 0.

Every test here reads the check that the complete event carries (`verified`), and the checks that
report a `--version` which did not answer in time (`timed_out`).
"""
import os
import signal
import unittest

import support
from test_app import AppCase, CLAUDE_VERSION_LINE

INSTALL_ENDED = "✗ 安装脚本已结束 (exit 0)，"
UNINSTALL_ENDED = "✗ 卸载脚本已结束 (exit 0)，"


class Verified(AppCase):
    def run_task(self, tool_id, name, kind):
        """Runs the tool's task from its detail view; returns the line its end wrote (output lines
        may still follow it)."""
        self.open_tool(tool_id, name)
        ends_before = len([line for line in self.lines() if line[0] in ("success", "error")])
        if kind == "install":
            self.click("btn-install")
        else:
            self.click("btn-uninstall")
            self.confirm_uninstall()
        # The task plans before it starts, so the buttons may still read idle just after the
        # click: its end is the line the end writes, with the buttons free again.
        def ended():
            ends = [line for line in self.lines() if line[0] in ("success", "error")]
            return ends[-1] if len(ends) > ends_before and self.buttons() == [True, False, True, True] else None
        return support.wait_until(ended, what="the end of the task")

    def program(self, binary):
        path = os.path.join(self.home, ".local", "bin", binary)
        self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        return path

    def test_install_found_shows_its_version(self):
        self.remove_claude()
        self.refresh_until("claude-code", "未安装")
        end = self.run_task("claude-code", "Claude Code", "install")
        self.assertEqual(end, ["success", "✓ 安装完成 (exit 0) — " + CLAUDE_VERSION_LINE])
        self.assertEqual(self.badge("claude-code"), "已安装")

    def test_install_offline_ends_not_installed(self):
        # Offline, the installer's download fails inside `bash -c "$(curl …)"`, which still exits 0.
        self.set_user_env("50-offline.conf", "ORVANTA_FAKE_OFFLINE=1\n")
        self.refresh_until("qwen-code", "未安装")
        kind, text = self.run_task("qwen-code", "Qwen Code", "install")
        self.wait_line("curl: (6) Could not resolve host: qwen-code-assets.oss-cn-hangzhou.aliyuncs.com", "stderr")
        self.assertEqual(self.texts("success"), [])
        self.assertEqual(kind, "error")
        self.assertTrue(text.startswith(INSTALL_ENDED + "但找不到 qwen 命令，请查看上方输出"), text)
        self.assertEqual(self.badge("qwen-code"), "未安装")

    def test_uninstall_that_removes_the_tool_leaves_it_missing(self):
        self.machine.tool("claude", 'echo "%s"' % CLAUDE_VERSION_LINE)
        self.refresh_until("claude-code", "已安装")
        end = self.run_task("claude-code", "Claude Code", "uninstall")
        self.assertEqual(end, ["success", "✓ 卸载完成 (exit 0)"])
        self.assertEqual(self.badge("claude-code"), "未安装")

    def test_uninstall_that_leaves_the_tool_says_so(self):
        # The catalog's Hermes Agent uninstall only prints what to delete by hand.
        self.program("hermes")
        self.machine.tool("hermes", 'echo "hermes 0.3.0"')
        self.refresh_until("hermes-agent", "已安装")
        end = self.run_task("hermes-agent", "Hermes Agent", "uninstall")
        self.assertEqual(end, ["error", UNINSTALL_ENDED + "但仍能找到 hermes 命令 — 版本 hermes 0.3.0"])
        self.assertEqual(self.badge("hermes-agent"), "已安装")

    def test_version_that_does_not_answer_says_so(self):
        self.program("qwen")
        self.machine.tool("qwen", "exec sleep 3601")
        # The back end gives up on the check; the program it started is this test's to end.
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in self.leftover(["sleep", "3601"])])
        self.dashboard()
        self.click("btn-refresh")
        # Each check waits for the back end's time limit; a refresh makes two.
        support.wait_until(lambda: self.badge("qwen-code") == "无响应", timeout=150, what="qwen-code no answer")
        # The reason shows at once; the rest of the view may wait behind the second check.
        self.open_tool("qwen-code", "Qwen Code", wait=False)
        box = self.driver.find_element("id", "verify-result")
        self.assertTrue(box.is_displayed())
        self.assertEqual(box.get_attribute("class").split(), ["verify-result", "unknown"])
        self.assertTrue(self.text_of("verify-result").startswith("⚠ 未检测 — "), self.text_of("verify-result"))
        self.shot("app-detail-check-timed-out")


if __name__ == "__main__":
    unittest.main()
