"""Opening a tool while the back end is slow: nothing of the tool shown before stays or acts."""

import unittest

import fixtures
from harness import FILLING, OPENED, OPENED_NO_UNINSTALL, BridgeTest


def answer(cmd, tool_id):
    return fixtures.bridge()["responses"][cmd]["byTool"][tool_id]["ok"]


CODEX_KEY = ["dot unset", "OPENAI_API_KEY", "未设置"]


class OpeningTest(BridgeTest):
    def test_nothing_of_the_earlier_tool_shows_or_acts_while_the_next_fills(self):
        self.open_card("claude-code")
        self.set_response("verify_install", {"byTool": {"claude-code": {"ok": fixtures.found("2.1.0")}}})
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "the verify result")
        self.js("window.__appendTerminal('stdout', 'a line of claude-code')")

        self.js("__fake.hold.add('get_config')")
        self.click("btn-back")
        self.open_card("codex-cli", wait=False)
        self.assertTrue(self.filling())
        self.assertEqual([self.text(i) for i in ("detail-title", "install-script", "api-key-status", "config-guide")],
                         ["Codex CLI", fixtures.CODEX_LINUX_A, "", ""])
        self.assertTrue(self.has_class("verify-result", "hidden"))
        self.assertTrue(self.placeholder_only())
        self.assertEqual(self.buttons(), FILLING)
        self.shot("detail-filling")
        for button in ("btn-install", "btn-verify", "btn-uninstall", "btn-cancel"):
            self.click(button)
        self.assertEqual([len(self.calls(c)) for c in ("start_install", "verify_install", "cancel_install")],
                         [0, 1, 0])
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))

        self.settle("get_config", ok=answer("get_config", "codex-cli"))
        self.wait_filled("codex-cli")
        self.assertEqual(self.key_shown(), CODEX_KEY)
        self.assertEqual(self.text("config-guide"), fixtures.TOOLS[1]["config_guide"])
        self.assertEqual(self.buttons(), OPENED)
        self.click("btn-install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.assertEqual(self.calls("start_install")[0]["args"], {"toolId": "codex-cli", "methodIndex": 0})

    def test_answers_for_an_earlier_opening_are_dropped(self):
        # Steps: open a tool (without waiting for its fill), or answer a held call of one tool.
        cases = [
            ("config of the first, late", [("open", "claude-code"), ("open", "codex-cli"),
                                           ("get_config", "codex-cli"), ("get_api_key_status", "codex-cli"),
                                           ("get_config", "claude-code")]),
            ("config of the first, early", [("open", "claude-code"), ("open", "codex-cli"),
                                            ("get_config", "claude-code"), ("get_config", "codex-cli"),
                                            ("get_api_key_status", "codex-cli")]),
            ("key of the first, late", [("open", "claude-code"), ("get_config", "claude-code"),
                                        ("open", "codex-cli"), ("get_config", "codex-cli"),
                                        ("get_api_key_status", "codex-cli"), ("get_api_key_status", "claude-code")]),
            ("the same tool twice", [("open", "codex-cli"), ("get_config", "codex-cli"), ("open", "codex-cli"),
                                     ("get_api_key_status", "codex-cli"), ("get_config", "codex-cli"),
                                     ("get_api_key_status", "codex-cli")]),
        ]
        for name, steps in cases:
            with self.subTest(case=name):
                self.load(hold=["get_config", "get_api_key_status"])
                for step, tool_id in steps:
                    if step == "open":
                        self.reopen_without_waiting(tool_id)
                        self.assertEqual(self.key_shown(), [])
                    else:
                        self.settle(step, ok=answer(step, tool_id), tool=tool_id)
                self.wait_filled("codex-cli")
                self.assertEqual(self.text("detail-title"), "Codex CLI")
                self.assertEqual(self.text("config-guide"), fixtures.TOOLS[1]["config_guide"])
                self.assertEqual(self.key_shown(), CODEX_KEY)
                self.assertEqual(self.buttons(), OPENED)
                self.assertEqual(self.pending(), [])

    def reopen_without_waiting(self, tool_id):
        if self.has_class("view-detail", "view-active"):
            self.click("btn-back")
        self.open_card(tool_id, wait=False)
        self.assertEqual(self.buttons(), FILLING)

    def test_late_verification_sets_its_tool_status_but_not_the_view(self):
        for second in ("hermes-agent", "qwen-code"):
            with self.subTest(then=second):
                self.load(hold=["verify_install"])
                self.open_card("qwen-code")
                self.click("btn-verify")
                self.reopen(second)
                self.settle("verify_install", ok=fixtures.found("0.0.14"))
                self.wait_until(lambda: self.badge("qwen-code") == "已安装", "the status of qwen-code")
                self.assertTrue(self.has_class("verify-result", "hidden"))
                self.assertEqual(self.buttons(), OPENED_NO_UNINSTALL if second == "qwen-code" else OPENED)

    def test_info_column_opens_at_its_top(self):
        info = "document.querySelector('#view-detail .detail-info')"
        self.open_card("hermes-agent")
        self.js(info + ".scrollTop = 10000")
        self.assertGreater(self.js("return %s.scrollTop" % info), 0, "nothing to scroll at this size")
        for tool_id in ("claude-code", "hermes-agent"):
            with self.subTest(tool=tool_id):
                self.reopen(tool_id)
                self.assertEqual(self.js("return %s.scrollTop" % info), 0)
                self.js(info + ".scrollTop = 10000")


if __name__ == "__main__":
    unittest.main()
