"""Start-up, dashboard cards and statuses, refresh, with the fake bridge."""

import unittest

import fixtures
from harness import PageTest


class StartupTest(PageTest):
    def test_startup_loads_in_order_and_draws_one_card_per_tool(self):
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual([c["cmd"] for c in self.calls()],
                         ["get_app_info", "get_os_type", "get_all_tools", "verify_all_tools"])
        self.assertEqual([c[:3] for c in self.cards()], [
            ("claude-code", "Claude Code", "已安装"),
            ("codex-cli", "Codex CLI", "未安装"),
            ("qwen-code", "Qwen Code", "未检测"),
            ("opencode", "OpenCode", "未检测"),
            ("hermes-agent", "Hermes Agent", "未检测"),
        ])
        self.assertEqual([c[3] for c in self.cards()[:3]],
                         ["status-badge installed", "status-badge missing", "status-badge unknown"])
        self.assertEqual(self.js("return [...document.querySelectorAll('.tool-card-bin')].map(b => b.textContent)"),
                         ["claude", "codex", "qwen", "opencode", "hermes"])
        broken = self.js("""return [...document.querySelectorAll('.tool-card-icon')]
                              .filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src)""")
        self.assertEqual(broken, [], "icons that did not load")
        self.shot("dashboard")

    def test_failed_loads_are_only_logged(self):
        cases = [
            # (response overrides, cards expected, console message expected)
            ({"get_all_tools": {"err": "boom"}}, [], "Failed to load initial data"),
            ({"get_os_type": {"err": "boom"}}, [], "Failed to load initial data"),
            ({"verify_all_tools": {"err": "boom"}}, ["未检测"] * 5, "verify_all_tools failed"),
        ]
        for overrides, badges, message in cases:
            with self.subTest(failing=list(overrides)[0]):
                self.open_page(fixtures.bridge(**overrides))
                self.wait_until(lambda: self.calls()[-1]["cmd"] in overrides, "the failing call")
                self.wait_until(lambda: self.js("return __probe.consoleErrors.length") > 0, "the log line")
                self.assertEqual([c[2] for c in self.cards()], badges)
                self.assertIn(message, self.js("return __probe.consoleErrors.join('\\n')"))
                self.assertIn("boom", self.js("return __probe.consoleErrors.join('\\n')"))
                self.assertEqual(self.text("tool-grid").count("boom"), 0)

        # The refresh button retries and, once the back end answers, shows the cards.
        self.open_page(fixtures.bridge(get_all_tools={"err": "boom"}))
        self.wait_until(lambda: self.js("return __probe.consoleErrors.length") > 0, "the log line")
        self.set_response("get_all_tools", {"ok": fixtures.TOOLS})
        self.click("btn-refresh")
        self.wait_until(lambda: len(self.cards()) == 5, "cards after refresh")
        self.assertEqual(self.badge("claude-code"), "已安装")


class RefreshTest(PageTest):
    def setUp(self):
        super().setUp()
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")

    def test_refresh_reloads_and_verifies_twice(self):
        self.set_response("verify_all_tools", {"ok": [["opencode", {"installed": True, "version": "1", "error": None}]]})
        before = len(self.calls())
        self.click("btn-refresh")
        self.wait_until(lambda: self.badge("opencode") == "已安装", "new status")
        self.assertEqual([c["cmd"] for c in self.calls()[before:]],
                         ["get_os_type", "get_all_tools", "verify_all_tools", "verify_all_tools"])
        # Statuses the new answer does not mention stay as they were.
        self.assertEqual(self.badge("claude-code"), "已安装")
        self.assertEqual(self.badge("codex-cli"), "未安装")

    def test_refresh_in_detail_view_redraws_only_the_hidden_grid(self):
        self.open_card("hermes-agent")
        self.set_response("verify_all_tools", {"ok": [["hermes-agent", {"installed": True, "version": None, "error": None}]]})
        self.click("btn-refresh")
        self.wait_until(lambda: self.badge("hermes-agent") == "已安装", "hidden grid redrawn")
        self.assertTrue(self.has_class("view-detail", "view-active"))
        self.assertFalse(self.has_class("view-dashboard", "view-active"))
        self.assertEqual(self.text("detail-title"), "Hermes Agent")
        self.click("btn-back")
        self.assertEqual(self.badge("hermes-agent"), "已安装")


if __name__ == "__main__":
    unittest.main()
