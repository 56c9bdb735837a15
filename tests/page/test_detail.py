"""The tool detail view and its console, driven through the fake bridge."""

import unittest

import fixtures
from harness import BUSY, DANGER_RGB, OPENED, OPENED_NO_UNINSTALL, READY, SUCCESS_RGB, BridgeTest


def options(test, select_id):
    return test.js("return [...document.getElementById(arguments[0]).options].map(o => [o.value, o.text])",
                   select_id)


class FillTest(BridgeTest):
    def test_fill_shows_record_methods_key_status_and_guide(self):
        self.assertEqual(self.text("detail-title"), "工具详情")
        self.open_card("claude-code")
        tool = fixtures.TOOLS[0]
        self.assertEqual(self.text("detail-title"), "Claude Code")
        self.assertEqual(self.text("detail-description"), tool["description"])
        link = self.el("detail-homepage")
        self.assertEqual((link.text, link.get_attribute("href"), link.get_attribute("target")),
                         (tool["homepage"], tool["homepage"], "_blank"))
        self.assertIn("noopener", link.get_attribute("rel").split())
        self.assertEqual(self.text("detail-prereqs"), "无特殊前置条件")
        self.assertEqual(options(self, "install-method"), [["0", "官方安装脚本 (Linux/WSL)"]])
        self.assertEqual(self.text("install-script"), fixtures.CLAUDE_LINUX_INSTALL)
        self.assertEqual(options(self, "uninstall-method"), [["0", "删除二进制和 ~/.claude 配置目录"]])
        self.assertEqual(self.text("uninstall-script"), fixtures.CLAUDE_LINUX_UNINSTALL)
        self.assertTrue(self.el("install-method").is_enabled() and self.el("uninstall-method").is_enabled())
        self.assertEqual(self.js("return [...document.getElementById('api-key-status').children].map(e => e.className)"),
                         ["dot set", "env-name", "masked"])
        self.assertEqual(self.key_shown(), ["dot set", "CLAUDE_API_KEY", "sk-a****wxyz"])
        self.assertEqual(self.text("config-guide"), tool["config_guide"])
        self.assertTrue(self.has_class("verify-result", "hidden"))
        self.assertTrue(self.placeholder_only())
        self.assertEqual(self.buttons(), OPENED)
        # The uninstall's plan follows the diagnosis, whenever that answers.
        self.assertEqual([(c["cmd"], c["args"]) for c in self.calls()[5:] if c["cmd"] not in ("check_updates", "plan_task", "get_background_checks")],
                         [("get_update_policy", {"toolId": "claude-code"}),
                          ("list_versions", {"toolId": "claude-code"}),
                          ("diagnose_tool", {"toolId": "claude-code"}),
                          # The newest record of the tool, for the line of its last task.
                          ("get_history", {}),
                          ("get_config", {"toolId": "claude-code", "lang": "zh"}),
                          ("get_api_key_status", {"toolId": "claude-code", "lang": "zh"})])
        self.wait_until(lambda: self.calls("plan_task"), "the uninstall's plan")
        self.assertEqual([c["args"] for c in self.calls("plan_task")], [{"toolId": "claude-code", "kind": "uninstall"}])

        self.reopen("hermes-agent")
        prereqs = self.js("""return [...document.querySelectorAll('#detail-prereqs li')]
                               .map(li => [...li.children].map(c => c.textContent))""")
        self.assertEqual(prereqs, [["Python", "≥ 3.9"], ["Node.js", "≥ 18"], ["Git", "≥ 2.30"]])
        self.assertEqual(self.color(self.driver.find_element("css selector", "#detail-prereqs li span:last-child")),
                         "rgb(141, 150, 160)")
        self.assertEqual(self.key_shown(), ["dot unset", "HERMES_API_KEY", "未设置"])

    def test_tool_without_methods_for_this_system(self):
        self.open_card("opencode")
        for select, empty_text in (("install-method", "当前操作系统暂不支持"),
                                   ("uninstall-method", "当前操作系统暂不支持卸载")):
            self.assertEqual(options(self, select), [["", empty_text]])
            self.assertFalse(self.el(select).is_enabled())
        self.assertEqual((self.text("install-script"), self.text("uninstall-script")), ("", ""))
        self.assertEqual(self.buttons(), OPENED_NO_UNINSTALL)
        self.click("btn-install")
        self.assertEqual(self.terminal(), [("error", "当前操作系统没有可用的安装方法")])
        self.assertEqual(self.calls("start_install"), [])

    def test_method_choice_sets_script_and_method_index(self):
        self.open_card("codex-cli")
        # Only the Linux methods, numbered by their place among the Linux methods.
        self.assertEqual(options(self, "install-method"), [["0", "官方安装脚本 (Linux)"], ["1", "npm 全局安装"]])
        self.assertEqual(self.text("install-script"), fixtures.CODEX_LINUX_A)
        self.driver.find_element("css selector", '#install-method option[value="1"]').click()
        self.assertEqual(self.text("install-script"), fixtures.CODEX_LINUX_B)
        self.click("btn-install")
        self.wait_until(lambda: self.calls("start_install"), "start_install")
        self.assertEqual(self.calls("start_install")[0]["args"], {"toolId": "codex-cli", "methodIndex": 1})
        self.assertEqual(self.terminal()[0], ("system", "▶ 启动安装: Codex CLI (方法 2)"))

    def test_failed_config_calls_leave_nothing_of_the_earlier_tool(self):
        hermes_guide = fixtures.TOOLS[4]["config_guide"]
        hermes_key = ["dot unset", "HERMES_API_KEY", "未设置"]
        cases = [
            # (failing command, guide shown afterwards, key status shown afterwards)
            ("get_config", "", []),
            ("get_api_key_status", hermes_guide, []),
            (None, hermes_guide, hermes_key),
        ]
        for failing, guide, key in cases:
            with self.subTest(failing=failing):
                overrides = {}
                if failing:
                    answers = fixtures.bridge()["responses"][failing]
                    answers["byTool"]["hermes-agent"] = {"err": "Tool not found"}
                    overrides[failing] = answers
                self.load(**overrides)
                self.open_card("claude-code")
                self.assertEqual(self.key_shown(), ["dot set", "CLAUDE_API_KEY", "sk-a****wxyz"])
                self.reopen("hermes-agent")
                self.assertEqual(self.text("detail-title"), "Hermes Agent")
                self.assertEqual(self.text("config-guide"), guide)
                self.assertEqual(self.key_shown(), key)
                self.assertEqual("Tool not found" in self.js("return __probe.consoleErrors.join(' ')"), bool(failing))
                # The rest of the fill still happens.
                self.assertTrue(self.placeholder_only())
                self.assertEqual(self.buttons(), OPENED)


CLAUDE_INSTALL_LINE = ("app", "官方安装脚本 (Linux/WSL)：" + fixtures.CLAUDE_LINUX_INSTALL)
CLAUDE_UNINSTALL_LINE = ("app", "删除二进制和 ~/.claude 配置目录：" + fixtures.CLAUDE_LINUX_UNINSTALL)


class TaskFlowTest(BridgeTest):
    bridge_overrides = {"hold": ["start_install", "start_uninstall"]}

    def test_install_then_uninstall(self):
        self.open_card("claude-code")
        self.click("btn-install")
        # The page's own lines: what starts, and the method with the script it runs.
        self.assertEqual(self.terminal(), [("system", "▶ 启动安装: Claude Code (方法 1)"), CLAUDE_INSTALL_LINE])
        self.assertEqual(self.buttons(), BUSY)
        # The start event may overtake the reply with the task id.
        self.emit("install:start:claude-code", {"taskId": 7, "toolId": "claude-code"})
        self.settle("start_install", ok=7)
        self.assertEqual(self.calls("start_install")[0]["args"], {"toolId": "claude-code", "methodIndex": 0})
        for stream, line in (("stdout", "Downloading claude…"), ("stderr", "warning: slow mirror"), ("stdout", "")):
            self.emit("install:output:claude-code",
                      {"tool_id": "claude-code", "task_id": 7, "line": line, "stream": stream})
        self.assertEqual(self.buttons(), BUSY)
        self.emit("install:complete:claude-code",
                  {"tool_id": "claude-code", "task_id": 7, "success": True, "exit_code": 0})
        self.assertEqual(self.terminal(), [
            ("system", "▶ 启动安装: Claude Code (方法 1)"),
            CLAUDE_INSTALL_LINE,
            ("system", "▶ claude-code 安装开始 (task 7)"),
            ("stdout", "Downloading claude…"),
            ("stderr", "warning: slow mirror"),
            ("stdout", ""),
            ("success", "✓ 安装完成 (exit 0)"),
        ])
        lines = self.driver.find_elements("css selector", "#terminal .terminal-line")
        self.assertGreater(lines[5].size["height"], 0, "an empty output line takes no height")
        self.assertEqual([self.color(lines[i]) for i in (3, 4, 6)],
                         ["rgb(201, 209, 217)", DANGER_RGB, SUCCESS_RGB])
        self.assertEqual(self.buttons(), READY)
        self.shot("detail-console")
        self.click("btn-back")
        self.assertEqual(self.badge("claude-code"), "已安装")

        self.open_card("claude-code")
        self.click("btn-uninstall")
        self.assertTrue(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.text("uninstall-confirm-text"), "即将对「Claude Code」执行以下卸载命令，操作不可撤销：")
        self.assertEqual(self.text("uninstall-confirm-script"), fixtures.CLAUDE_LINUX_UNINSTALL)
        self.assertTrue(self.placeholder_only(), "the request alone writes nothing")
        self.shot("uninstall-confirm-modal")
        self.click("btn-uninstall-confirm")
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.terminal(), [("system", "▶ 启动卸载: Claude Code (方法 1)"), CLAUDE_UNINSTALL_LINE])
        self.assertEqual(self.buttons(), BUSY)
        self.settle("start_uninstall", ok=8)
        self.assertEqual(self.calls("start_uninstall")[0]["args"], {"toolId": "claude-code", "methodIndex": 0})
        self.emit("uninstall:start:claude-code", {"taskId": 8, "toolId": "claude-code"})
        self.emit("uninstall:output:claude-code",
                  {"tool_id": "claude-code", "task_id": 8, "line": "已卸载 claude-code", "stream": "stdout"})
        self.emit("uninstall:complete:claude-code",
                  {"tool_id": "claude-code", "task_id": 8, "success": True, "exit_code": 0})
        self.assertEqual(self.terminal_texts()[2:], ["▶ claude-code 卸载开始 (task 8)", "已卸载 claude-code",
                                                     "✓ 卸载完成 (exit 0)"])
        self.assertEqual(self.buttons(), READY)
        self.click("btn-back")
        self.assertEqual(self.badge("claude-code"), "未检测")

    def test_failed_completion_frees_buttons_and_keeps_status(self):
        for kind, button, last_line in (("install", "btn-install", "✗ 安装失败"),
                                        ("uninstall", "btn-uninstall", "✗ 卸载失败")):
            with self.subTest(kind=kind):
                self.load()
                self.open_card("claude-code")
                self.click(button)
                if kind == "uninstall":
                    self.click("btn-uninstall-confirm")
                self.settle("start_" + kind, ok=3)
                self.emit("%s:complete:claude-code" % kind,
                          {"tool_id": "claude-code", "task_id": 3, "success": False, "exit_code": 3})
                self.assertEqual(self.terminal()[-1], ("error", last_line))
                self.assertEqual(self.buttons(), READY)
                self.click("btn-back")
                self.assertEqual(self.badge("claude-code"), "已安装")

    def test_failed_start(self):
        cases = [
            # (tool, button, command, error text, console lines)
            ("claude-code", "btn-install", "start_install", "Install method not found for this OS",
             ["▶ 启动安装: Claude Code (方法 1)", CLAUDE_INSTALL_LINE[1], "✗ 错误: Failed to start process",
              "✗ 启动失败: Install method not found for this OS"]),
            ("claude-code", "btn-uninstall", "start_uninstall", "Unsupported shell 'pwsh' for OS Linux",
             ["▶ 启动卸载: Claude Code (方法 1)", CLAUDE_UNINSTALL_LINE[1], "✗ 错误: Failed to start process",
              "✗ 启动卸载失败: Unsupported shell 'pwsh' for OS Linux"]),
        ]
        for tool_id, button, command, message, lines in cases:
            with self.subTest(command=command):
                self.load()
                self.open_card(tool_id)
                self.click(button)
                if button == "btn-uninstall":
                    self.click("btn-uninstall-confirm")
                kind = command.split("_")[1]
                # An error event changes nothing but the console; only the failed reply frees the buttons.
                self.emit("%s:error:%s" % (kind, tool_id),
                          {"tool_id": tool_id, "task_id": 1, "message": "Failed to start process"})
                self.assertEqual(self.buttons(), BUSY)
                self.settle(command, err=message)
                self.wait_terminal(lines[-1])
                self.assertEqual(self.terminal_texts(), lines)
                self.assertEqual([k for k, _ in self.terminal()], ["system", "app", "error", "error"])
                self.assertEqual(self.buttons(), READY)

    def test_ready_state_enables_uninstall_without_a_method(self):
        self.open_card("qwen-code")
        self.assertEqual(self.buttons(), OPENED_NO_UNINSTALL)
        self.click("btn-install")
        self.settle("start_install", err="Tool not found")
        self.wait_until(lambda: self.buttons() == READY, "ready buttons")
        self.click("btn-uninstall")
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.terminal()[-1], ("error", "当前操作系统没有可用的卸载方法"))

    def test_cancel(self):
        self.open_card("hermes-agent")
        self.click("btn-install")
        self.settle("start_install", ok=5)
        self.click("btn-cancel")
        self.wait_terminal("⏹ 已发送取消信号")
        self.assertEqual(self.calls("cancel_install")[0]["args"], {"taskId": 5})
        self.assertEqual(self.buttons(), BUSY)
        self.emit("install:complete:hermes-agent",
                  {"tool_id": "hermes-agent", "task_id": 5, "success": False, "exit_code": None})
        self.assertEqual(self.terminal()[-1], ("error", "✗ 安装失败"))
        self.assertEqual(self.buttons(), READY)

        self.set_response("cancel_install", {"err": "No running install found"})
        self.click("btn-install")
        self.settle("start_install", ok=6)
        self.click("btn-cancel")
        self.wait_terminal("✗ 取消失败: No running install found")
        self.assertEqual(self.calls("cancel_install")[1]["args"], {"taskId": 6})
        self.assertEqual(self.buttons(), BUSY)

    def test_dismissing_the_confirmation_starts_nothing(self):
        self.open_card("claude-code")
        closers = [
            ("取消", lambda: self.driver.find_element(
                "css selector", "#uninstall-confirm-modal .action-row .btn-ghost").click()),
            ("✕", lambda: self.driver.find_element("css selector", "#uninstall-confirm-modal .modal-close").click()),
            ("backdrop", lambda: self.click_backdrop("uninstall-confirm-modal")),
        ]
        for name, close in closers:
            with self.subTest(closer=name):
                self.click("btn-uninstall")
                self.assertTrue(self.modal_open("uninstall-confirm-modal"))
                close()
                self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.calls("start_uninstall"), [])
        self.assertTrue(self.placeholder_only())
        self.assertEqual(self.buttons(), OPENED)

    def click_backdrop(self, modal_id):
        from selenium.webdriver.common.action_chains import ActionChains
        backdrop = self.driver.find_element("css selector", "#%s .modal-backdrop" % modal_id)
        size = backdrop.size
        # Near the top-left corner: the centre is covered by the dialog itself.
        ActionChains(self.driver).move_to_element_with_offset(
            backdrop, -size["width"] // 2 + 10, -size["height"] // 2 + 10).click().perform()


class VerifyTest(BridgeTest):
    def verify(self, response):
        self.set_response("verify_install", {"byTool": {"qwen-code": response}})
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "verify result")
        return (self.js("return document.getElementById('verify-result').className"),
                self.text("verify-result"))

    def test_verify_texts_and_status(self):
        self.open_card("qwen-code")
        cases = [
            # (answer, classes, text, badge afterwards)
            ({"ok": {"installed": False, "version": None, "error": "exit=1 | stderr: qwen: not found"}},
             "verify-result fail", "✗ 未安装 — exit=1 | stderr: qwen: not found", "未检测"),
            ({"ok": {"installed": True, "version": "", "error": None}}, "verify-result ok", "✓ 已安装", "已安装"),
            ({"ok": {"installed": True, "version": None, "error": None}}, "verify-result ok", "✓ 已安装", "已安装"),
            # A failed verification does not take the status back.
            ({"ok": {"installed": False, "version": None, "error": ""}}, "verify-result fail", "✗ 未安装", "已安装"),
            ({"ok": {"installed": True, "version": "v0.9.1", "error": None}}, "verify-result ok",
             "✓ 已安装 — v0.9.1", "已安装"),
            ({"err": "Tool not found"}, "verify-result fail", "✗ 验证失败: Tool not found", "已安装"),
            # A check that did not answer in time cannot tell: the card says so, the view says why.
            ({"ok": fixtures.TIMED_OUT}, "verify-result unknown", "⚠ 未检测 — " + fixtures.NO_ANSWER, "无响应"),
            ({"ok": fixtures.found("0.0.14")}, "verify-result ok", "✓ 已安装 — 0.0.14", "已安装"),
        ]
        colours = {"ok": SUCCESS_RGB, "fail": DANGER_RGB, "unknown": "rgb(157, 167, 179)"}
        for response, classes, text, badge in cases:
            with self.subTest(text=text, badge=badge):
                self.assertEqual(self.verify(response), (classes, text))
                self.assertEqual(self.color(self.el("verify-result")), colours[classes.split()[-1]])
                self.assertEqual(self.buttons(), OPENED_NO_UNINSTALL, "verify does not touch the buttons")
                self.assertEqual(self.badge("qwen-code"), badge, "the hidden card is current")
                # Reopened, the view shows a result only for the check that could not tell.
                self.reopen("qwen-code")
                if classes.endswith("unknown"):
                    self.assertEqual(self.text("verify-result"), text)
                else:
                    self.assertTrue(self.has_class("verify-result", "hidden"))
                self.click("btn-back")
                self.assertEqual(self.badge("qwen-code"), badge)
                self.open_card("qwen-code")
        self.assertEqual(self.calls("verify_install")[0]["args"], {"toolId": "qwen-code"})

    def test_result_is_hidden_while_verifying(self):
        self.load(hold=["verify_install"])
        self.open_card("qwen-code")
        self.set_response("verify_install", {"byTool": {"qwen-code": {"ok": fixtures.NOT_FOUND}}})
        self.js("__fake.hold.delete('verify_install')")
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "first result")
        self.js("__fake.hold.add('verify_install')")
        self.click("btn-verify")
        self.assertTrue(self.has_class("verify-result", "hidden"))
        self.settle("verify_install", ok={"installed": True, "version": "1", "error": None})
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "second result")
        self.assertEqual(self.text("verify-result"), "✓ 已安装 — 1")


class CopyTest(BridgeTest):
    def wait_feedback_over(self):
        self.wait_until(lambda: self.js("return __probe.pendingTimers") == 0, "end of the copy feedback")

    def test_copy_through_the_clipboard_interface(self):
        self.load(clipboard="record")
        self.open_card("claude-code")
        self.click("btn-copy-script")
        self.assertEqual(self.js("return __fake.clipboardWrites"), [fixtures.CLAUDE_LINUX_INSTALL])
        self.assertEqual(self.text("btn-copy-script"), "已复制")
        self.assertTrue(self.has_class("btn-copy-script", "copied"))
        # Buttons ease their colour changes, so wait for the end colour.
        self.wait_until(lambda: self.color(self.el("btn-copy-script")) == SUCCESS_RGB, "success colour")
        self.wait_feedback_over()
        self.assertEqual(self.text("btn-copy-script"), "复制")
        self.assertFalse(self.has_class("btn-copy-script", "copied"))

        self.click("btn-copy-uninstall")
        self.assertEqual(self.js("return __fake.clipboardWrites")[1:], [fixtures.CLAUDE_LINUX_UNINSTALL])
        self.assertEqual(self.text("btn-copy-uninstall"), "已复制")
        self.wait_feedback_over()
        self.assertEqual(self.text("btn-copy-uninstall"), "复制")

        # Two copies in quick succession: each has its own period, the label ends as "复制".
        self.click("btn-copy-script")
        self.click("btn-copy-script")
        self.wait_feedback_over()
        self.assertEqual(self.text("btn-copy-script"), "复制")
        self.assertFalse(self.has_class("btn-copy-script", "copied"))

        # An empty box copies nothing and gives no feedback.
        self.reopen("opencode")
        self.click("btn-copy-script")
        self.assertEqual(len(self.js("return __fake.clipboardWrites")), 4)
        self.assertEqual(self.text("btn-copy-script"), "复制")
        self.assertEqual(self.js("return __probe.pendingTimers"), 0)

    def test_copy_falls_back_to_the_copy_command(self):
        self.load(clipboard="reject")
        self.open_card("hermes-agent")
        self.click("btn-copy-script")
        self.wait_until(lambda: self.text("btn-copy-script") == "已复制", "feedback")
        self.assertEqual(self.js("return __fake.copiedSelections"), [fixtures.TOOLS[4]["install_commands"][0]["script"]])
        self.assertEqual(self.js("return String(getSelection())"), "", "selection left behind")
        self.wait_feedback_over()
        self.assertEqual(self.text("btn-copy-script"), "复制")


if __name__ == "__main__":
    unittest.main()
