"""Tasks through the fake bridge: what their end says and sets, and tasks of tools that are not open."""

import unittest

import fixtures
from fixtures import complete, found, output
from harness import BUSY, OPENED, READY, BridgeTest

EVENT_NAMES = ["%s:%s:" % (kind, event) for kind in ("install", "uninstall")
               for event in ("start", "output", "error", "complete")]
TOOL_IDS = [t["id"] for t in fixtures.TOOLS]
NOT_FOUND_TEXT = fixtures.NOT_FOUND["error"]


class CompletionTest(BridgeTest):
    """The line and the status a task's end leaves, by the check the back end made after exit 0.

    At load claude-code is installed, codex-cli missing and qwen-code unknown.
    """

    def test_status_comes_from_the_check_after_exit_0(self):
        install_ended = "✗ 安装脚本已结束 (exit 0)，"
        uninstall_ended = "✗ 卸载脚本已结束 (exit 0)，"
        cases = [
            # (tool, kind, payload members beyond the exit code, line kind, line text, badge afterwards)
            ("qwen-code", "install", {"verified": found("0.0.14")}, "success", "✓ 安装完成 (exit 0) — 0.0.14", "已安装"),
            ("qwen-code", "install", {"verified": found(None)}, "success", "✓ 安装完成 (exit 0)", "已安装"),
            # The back end's verdict decides; the check only gives the words their details.
            ("qwen-code", "install", {"verified": fixtures.NOT_FOUND, "outcome": "not_found"}, "error",
             install_ended + "但找不到 qwen 命令，请查看上方输出 — " + NOT_FOUND_TEXT, "未安装"),
            ("codex-cli", "install", {"verified": fixtures.TIMED_OUT}, "error",
             "⚠ 安装脚本已结束 (exit 0)，但无法确认 codex 是否已安装 — " + fixtures.NO_ANSWER, "无响应"),
            ("claude-code", "uninstall", {"verified": fixtures.NOT_FOUND}, "success", "✓ 卸载完成 (exit 0)", "未安装"),
            ("codex-cli", "uninstall", {"verified": found("codex-cli 0.46.0"), "outcome": "unchanged", "kind": "uninstall"},
             "error",
             uninstall_ended + "但仍能找到 codex 命令 — 版本 codex-cli 0.46.0", "已安装"),
            ("codex-cli", "uninstall", {"verified": found(""), "outcome": "hidden", "kind": "uninstall"}, "error",
             uninstall_ended + "但仍能找到 codex 命令",
             "已安装"),
            ("claude-code", "uninstall", {"verified": fixtures.TIMED_OUT}, "error",
             "⚠ 卸载脚本已结束 (exit 0)，但无法确认 claude 是否已卸载 — " + fixtures.NO_ANSWER, "无响应"),
            # An older back end sends no check: a success counts as before.
            ("codex-cli", "install", {}, "success", "✓ 安装完成 (exit 0)", "已安装"),
            ("codex-cli", "install", {"verified": None}, "success", "✓ 安装完成 (exit 0)", "已安装"),
            ("claude-code", "uninstall", {}, "success", "✓ 卸载完成 (exit 0)", "未检测"),
        ]
        for tool_id, kind, members, line_kind, text, badge in cases:
            with self.subTest(tool=tool_id, kind=kind, members=members):
                self.load()
                self.open_card(tool_id)
                self.start(kind)
                self.wait_until(lambda: self.calls("start_" + kind), "the start")
                task = fixtures.bridge()["responses"]["start_" + kind]["ok"]
                self.emit("%s:complete:%s" % (kind, tool_id), complete(tool_id, task, 0, **members))
                self.assertEqual(self.terminal()[-1], (line_kind, text))
                self.assertEqual(self.buttons(), READY)
                self.assertEqual(self.badge(tool_id), badge, "the card is current while the view is open")
                self.click("btn-back")
                self.assertEqual(self.badge(tool_id), badge)

    def test_failed_task_keeps_the_status(self):
        for kind, exit_code, line in (("install", 3, "✗ 安装失败"), ("uninstall", None, "✗ 卸载失败")):
            with self.subTest(kind=kind, exit_code=exit_code):
                self.load()
                self.open_card("codex-cli")
                self.start(kind)
                self.wait_until(lambda: self.calls("start_" + kind), "the start")
                task = fixtures.bridge()["responses"]["start_" + kind]["ok"]
                self.emit("%s:complete:codex-cli" % kind, complete("codex-cli", task, exit_code, verified=None))
                self.assertEqual(self.terminal()[-1], ("error", line))
                self.assertEqual(self.badge("codex-cli"), "未安装")

    def test_timed_out_check_is_explained_in_the_detail_view(self):
        self.open_card("claude-code")
        self.start("uninstall")
        self.wait_until(lambda: self.calls("start_uninstall"), "the start")
        self.emit("uninstall:complete:claude-code", complete("claude-code", 2, 0, verified=fixtures.TIMED_OUT))
        self.reopen("claude-code")
        self.assertEqual((self.js("return document.getElementById('verify-result').className"),
                          self.text("verify-result")),
                         ("verify-result unknown", "⚠ 未检测 — " + fixtures.NO_ANSWER))
        self.shot("detail-check-timed-out")
        # A later check that tells replaces the reason.
        self.set_response("verify_all_tools", {"ok": [["claude-code", fixtures.NOT_FOUND]]})
        self.click("btn-refresh")
        self.wait_until(lambda: self.badge("claude-code") == "未安装", "the new status")
        self.reopen("claude-code")
        self.assertTrue(self.has_class("verify-result", "hidden"))


class OtherToolTaskTest(BridgeTest):
    """Tasks keep running while other tools are open; their tools stay reachable and current."""

    bridge_overrides = {"hold": ["start_install", "start_uninstall"]}

    def out(self, tool_id, task, line):
        self.emit("install:output:" + tool_id, output(tool_id, task, line))

    def test_every_tool_is_subscribed_once(self):
        self.assertEqual([[self.listeners(n + t) for n in EVENT_NAMES] for t in TOOL_IDS], [[1] * 8] * 5)
        self.open_card("claude-code")
        self.reopen("claude-code")
        self.reopen("codex-cli")
        self.click("btn-refresh")
        self.wait_until(lambda: len(self.calls("verify_all_tools")) == 3, "the refresh")
        self.assertEqual([[self.listeners(n + t) for n in EVENT_NAMES] for t in TOOL_IDS], [[1] * 8] * 5)
        self.out("codex-cli", 1, "only once")
        self.assertEqual(self.terminal_texts(), ["only once"])

    def test_reopening_a_tool_shows_its_running_task(self):
        self.open_card("claude-code")
        self.start("install")
        self.emit("install:start:claude-code", {"taskId": 7, "toolId": "claude-code"})
        self.out("claude-code", 7, "before leaving")
        self.reopen("codex-cli")
        # The reply with the task id arrives while another tool is open.
        self.settle("start_install", ok=7)
        self.out("claude-code", 7, "while away")
        self.assertTrue(self.placeholder_only())
        self.assertEqual(self.buttons(), OPENED)

        self.reopen("claude-code")
        self.assertEqual(self.buttons(), BUSY)
        self.out("claude-code", 7, "after coming back")
        self.assertEqual(self.terminal_texts(), ["▶ 启动安装: Claude Code (方法 1)",
                                                 "官方安装脚本 (Linux/WSL)：" + fixtures.CLAUDE_LINUX_INSTALL,
                                                 "▶ claude-code 安装开始 (task 7)",
                                                 "before leaving", "while away", "after coming back"])
        self.shot("detail-running-task-reopened")
        # Opening the same tool again keeps the task's console too.
        self.reopen("claude-code")
        self.assertEqual(self.terminal_texts()[-1], "after coming back")
        # No second install beside the running one.
        self.click("btn-install")
        self.assertEqual(len(self.calls("start_install")), 1)

        self.click("btn-cancel")
        self.wait_terminal("⏹ 已发送取消信号")
        self.assertEqual([c["args"] for c in self.calls("cancel_install")], [{"taskId": 7}])
        self.assertEqual(self.buttons(), BUSY)
        self.emit("install:complete:claude-code", complete("claude-code", 7, None, verified=None))
        self.assertEqual(self.terminal()[-1], ("error", "✗ 安装失败"))
        self.assertEqual(self.buttons(), READY)

    def test_tasks_that_end_while_their_tool_is_closed(self):
        for tool_id, task in (("claude-code", 7), ("codex-cli", 8)):
            self.reopen(tool_id)
            self.start("install")
            self.settle("start_install", ok=task)
            self.out(tool_id, task, "line of " + tool_id)
            self.assertEqual(self.buttons(), BUSY)
        self.reopen("hermes-agent")
        self.assertEqual(self.buttons(), OPENED)
        # They end in the other order, one of them not found after all.
        self.emit("install:complete:codex-cli", complete("codex-cli", 8, 0, verified=found("codex-cli 0.46.0")))
        self.emit("install:complete:claude-code", complete("claude-code", 7, 0, outcome="not_found",
                                                                   verified=fixtures.NOT_FOUND))
        self.assertTrue(self.placeholder_only(), "lines of other tools in the open tool's console")
        self.assertEqual(self.buttons(), OPENED)
        self.assertEqual([self.badge(t) for t in ("claude-code", "codex-cli")], ["未安装", "已安装"])
        # Ended tasks leave nothing running: their tools open ready for the next task, showing the
        # output of the task once; the opening after that starts a fresh console.
        ends = {"claude-code": "✗ 安装脚本已结束 (exit 0)，但找不到 claude 命令，请查看上方输出 — " + NOT_FOUND_TEXT,
                "codex-cli": "✓ 安装完成 (exit 0) — codex-cli 0.46.0"}
        for tool_id, end in ends.items():
            self.reopen(tool_id)
            self.assertEqual(self.terminal_texts()[-2:], ["line of " + tool_id, end])
            self.assertEqual(self.buttons(), OPENED)
            self.reopen(tool_id)
            self.assertTrue(self.placeholder_only())
            self.assertEqual(self.buttons(), OPENED)
        self.click("btn-back")
        self.assertEqual([self.badge(t) for t in ("claude-code", "codex-cli")], ["未安装", "已安装"])

    def test_back_keeps_the_console_and_the_buttons_of_the_last_tool(self):
        self.open_card("claude-code")
        self.start("install")
        self.settle("start_install", ok=1)
        self.click("btn-back")
        self.out("claude-code", 1, "written while hidden")
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0))
        self.assertEqual(self.terminal_texts()[-2:], ["written while hidden", "✓ 安装完成 (exit 0)"])
        self.assertEqual(self.buttons(), READY)

    def test_cancel_pressed_before_the_start_answers(self):
        waiting = "⏹ 任务启动后将立即取消"
        cases = [
            # (name, what happens after the presses, presses, cancel calls, last console lines)
            ("reply", [("reply", 5)], 1, [{"taskId": 5}], [waiting, "⏹ 已发送取消信号"]),
            ("pressed twice", [("reply", 5)], 2, [{"taskId": 5}], [waiting, "⏹ 已发送取消信号"]),
            ("start fails", [("fail", "Tool not found")], 1, [], [waiting, "✗ 启动失败: Tool not found"]),
            ("ended first", [("complete", 5), ("reply", 5)], 1, [], [waiting, "✓ 安装完成 (exit 0)"]),
        ]
        for name, events, presses, cancels, lines in cases:
            with self.subTest(case=name):
                self.load()
                self.open_card("hermes-agent")
                self.start("install")
                for _ in range(presses):
                    self.click("btn-cancel")
                self.assertEqual(self.terminal_texts()[-1], waiting)
                self.assertEqual(self.calls("cancel_install"), [])
                for event, value in events:
                    if event == "reply":
                        self.settle("start_install", ok=value)
                    elif event == "fail":
                        self.settle("start_install", err=value)
                    else:
                        self.emit("install:complete:hermes-agent", complete("hermes-agent", value, 0))
                self.wait_terminal(lines[-1])
                self.assertEqual([c["args"] for c in self.calls("cancel_install")], cancels)
                self.assertEqual(self.terminal_texts()[-2:], lines)


if __name__ == "__main__":
    unittest.main()
