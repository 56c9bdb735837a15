"""Start-up, dashboard cards and statuses, refresh, with the fake bridge."""

import unittest

from selenium.webdriver.common.action_chains import ActionChains

import fixtures
from harness import PageTest


class StartupTest(PageTest):
    def test_startup_loads_in_order_and_draws_one_card_per_tool(self):
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.wait_until(lambda: len(self.calls()) >= 7, "the start-up's calls")
        self.assertEqual([c["cmd"] for c in self.calls()],
                         ["get_settings", "get_app_info", "get_os_type", "get_all_tools", "verify_all_tools",
                          "check_updates", "get_background_checks"])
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
                self.wait_until(lambda: any(c["cmd"] in overrides for c in self.calls()), "the failing call")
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
                         ["get_os_type", "get_all_tools", "verify_all_tools", "verify_all_tools", "check_updates"])
        # Statuses the new answer does not mention stay as they were.
        self.assertEqual(self.badge("claude-code"), "已安装")
        self.assertEqual(self.badge("codex-cli"), "未安装")

    def test_refresh_repaints_the_cards_in_place(self):
        self.js("for (const c of document.querySelectorAll('.tool-card')) c.__kept = true")
        self.set_response("verify_all_tools", {"ok": [["claude-code", fixtures.NOT_FOUND],
                                                      ["opencode", fixtures.found("1.0")]]})
        self.click("btn-refresh")
        self.wait_until(lambda: self.badge("opencode") == "已安装", "new status")
        self.assertEqual([c[2:] for c in self.cards()][:4], [
            ("未安装", "status-badge missing"), ("未安装", "status-badge missing"),
            ("未检测", "status-badge unknown"), ("已安装", "status-badge installed")])
        self.assertTrue(self.js("return [...document.querySelectorAll('.tool-card')].every(c => c.__kept)"))

    def test_click_during_a_refresh_opens_the_tool(self):
        self.js("__fake.hold.add('verify_all_tools')")
        self.click("btn-refresh")
        card = self.driver.find_element("css selector", '.tool-card[data-tool-id="qwen-code"]')
        self.js("addEventListener('mousedown', (e) => { window.__pressed = [e.target, ...e.target.childNodes]; }, true)")
        # Pressed before the statuses answer and released after both verifications have.
        ActionChains(self.driver).click_and_hold(card).perform()
        self.settle("verify_all_tools", ok=[["qwen-code", fixtures.found("0.0.14")]])
        self.settle("verify_all_tools", ok=[["qwen-code", fixtures.found("0.0.14")]])
        self.wait_until(lambda: self.badge("qwen-code") == "已安装", "new status")
        # WebKit clicks only when the node pressed (an element, or the text in it) is still there.
        self.assertTrue(self.js("return window.__pressed.every((n) => n.isConnected)"), "the pressed card was redrawn")
        ActionChains(self.driver).release().perform()
        self.wait_until(lambda: self.has_class("view-detail", "view-active"), "the detail view")
        self.assertEqual(self.text("detail-title"), "Qwen Code")

    def test_check_that_did_not_answer_says_so(self):
        self.set_response("verify_all_tools", {"ok": [["qwen-code", fixtures.TIMED_OUT],
                                                      ["codex-cli", fixtures.NOT_FOUND]]})
        self.click("btn-refresh")
        self.wait_until(lambda: self.badge("codex-cli") == "未安装" and len(self.calls("verify_all_tools")) == 3,
                        "the refresh")
        # Apart from a tool never checked.
        self.assertEqual([c[2:] for c in self.cards() if c[0] == "qwen-code"],
                         [("无响应", "status-badge no-answer")])
        self.open_card("qwen-code")
        self.assertEqual((self.js("return document.getElementById('verify-result').className"),
                          self.text("verify-result")),
                         ("verify-result unknown", "⚠ 未检测 — " + fixtures.NO_ANSWER))
        self.click("btn-back")
        self.open_card("codex-cli")
        self.assertTrue(self.has_class("verify-result", "hidden"))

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
