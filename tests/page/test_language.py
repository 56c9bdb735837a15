"""The page in English and in Chinese: what decides the language, the switch, the catalog asked in
the page's language, and no Chinese left on an English view (scripts and tool output aside)."""

import unittest

from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import complete, output
from harness import LANGUAGE_JS, PageTest

CATALOG_COMMANDS = ("get_all_tools", "get_config", "get_api_key_status", "get_app_info")


class Tour:
    """Goes through every view and dialog of the page with a task's lines of every kind, and calls
    `seen(name)` at each stop."""

    def tour(self, seen):
        self.wait_until(lambda: self.js("return !document.querySelector('.update-badge').classList.contains('hidden')"),
                        "the update offer")
        seen("dashboard")

        self.open_card("claude-code")
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "the verification")
        self.wait_until(lambda: self.text("policy-skipped-text"), "the skipped version")
        seen("detail")

        # Each task starts a fresh console: one stop per task.
        self.click("btn-install")
        self.emit("install:start:claude-code", {"taskId": 1, "toolId": "claude-code"})
        self.emit("install:output:claude-code", output("claude-code", 1, "正在下载 (tool output)"))
        self.emit("install:output:claude-code", output("claude-code", 1, "警告", "stderr"))
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0, verified=fixtures.NOT_FOUND))
        self.wait_until(lambda: len(self.terminal()) == 6, "the install's lines")
        seen("console of an install")
        self.click("btn-install")
        self.click("btn-cancel")
        self.emit("install:error:claude-code", {"tool_id": "claude-code", "task_id": 1, "message": "Tool not found"})
        self.emit("install:complete:claude-code", complete("claude-code", 1, 1))
        self.wait_until(lambda: len(self.terminal()) == 5, "the cancelled install's lines")
        seen("console of a cancel")
        self.click("btn-install")
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0, verified=fixtures.TIMED_OUT))
        self.wait_until(lambda: len(self.terminal()) == 3, "the unconfirmed install's lines")
        seen("console of an unconfirmed install")
        self.click("btn-update")
        self.emit("install:complete:claude-code", complete("claude-code", 3, 0, verified=fixtures.found("2.1.5")))
        self.wait_until(lambda: len(self.terminal()) == 2, "the update's lines")
        seen("console of an update")

        self.click("btn-uninstall")
        seen("uninstall dialog")
        self.click("btn-uninstall-confirm")
        self.emit("uninstall:complete:claude-code", complete("claude-code", 2, 0, outcome="unchanged", kind="uninstall",
                                                                   verified=fixtures.found("2.1.0")))
        self.wait_until(lambda: len(self.terminal()) == 3, "the uninstall's lines")
        seen("console of an uninstall")

        self.click("btn-back")
        self.open_card("opencode")
        self.click("btn-install")
        seen("detail without methods")

        self.click("btn-env-check")
        self.wait_until(lambda: self.js("return document.querySelectorAll('.env-item').length") == 3, "the rows")
        seen("environment dialog")
        self.click_close("env-modal")

        self.click("btn-about")
        self.wait_until(lambda: self.modal_open("about-modal"), "the about dialog")
        seen("about dialog")
        self.click_close("about-modal")

        self.click("btn-history")
        self.wait_until(lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length") == 3,
                        "the history rows")
        self.click("btn-open-log-folder")
        self.wait_until(lambda: self.text("history-folder-note"), "the folder note")
        seen("history dialog")
        self.driver.find_element("css selector", ".history-row[data-record-id]").click()
        self.wait_until(lambda: self.js("return document.querySelectorAll('#history-log .terminal-line').length"),
                        "the log")
        seen("history log")
        self.click_close("history-modal")

    def click_close(self, modal_id):
        self.driver.find_element("css selector", "#%s .modal-close" % modal_id).click()

    def tour_bridge(self, **kw):
        history = [
            fixtures.record("r3", "claude-code", "update", "failed", "2026-12-15T09:00:00Z", "2026-12-15T09:03:05Z", 1),
            fixtures.record("r2", "codex-cli", "uninstall", "cancelled", "2026-12-15T08:00:00Z", "2026-12-15T08:00:00.5Z"),
            fixtures.record("r1", "qwen-code", "install", "interrupted", "2026-12-15T07:00:00Z"),
        ]
        answers = {"get_update_policy": {"ok": fixtures.policy(skip="2.1.4")}, "get_history": {"ok": history},
                   "open_log_folder": {"err": "No file manager"}}
        return fixtures.bilingual_bridge(**{**answers, **kw})


class EnglishViewTest(Tour, PageTest):
    def test_english_system_gives_an_english_page_everywhere(self):
        self.open_page(self.tour_bridge(system="en"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.js("return document.documentElement.lang"), "en")
        self.assertEqual(self.cards()[0][1:3], ("Claude Code", "Installed"))
        self.assertEqual(self.js("return document.querySelector('.tool-card-desc').textContent"),
                         fixtures.TOOLS_EN[0]["description"])

        lines = []

        def seen(name):
            lines.extend(self.terminal_texts())
            with self.subTest(view=name):
                self.assertEqual(self.chinese_shown(), [])
                self.shot("english-" + name.replace(" ", "-"))

        self.tour(seen)
        # Every catalog command was asked in English, and only in English.
        for cmd in CATALOG_COMMANDS:
            with self.subTest(command=cmd):
                asked = [c["args"].get("lang") for c in self.calls(cmd)]
                self.assertTrue(asked)
                self.assertEqual(set(asked), {"en"})
        for line in ("✓ Update finished (exit 0) — 2.1.5", "⏹ Cancel signal sent", "✗ Error: Tool not found",
                     "✗ The uninstall script ended (exit 0), but the claude command is still found — version 2.1.0",
                     "⚠ The install script ended (exit 0), but whether claude is installed could not be confirmed"
                     " — " + fixtures.NO_ANSWER):
            self.assertIn(line, lines)

    def test_the_chinese_view_says_the_chinese_texts(self):
        # The same tour in Chinese writes the Chinese texts; a few of each kind, exactly.
        self.open_page(self.tour_bridge(system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.js("return document.documentElement.lang"), "zh-CN")
        lines = []

        def seen(name):
            lines.extend(self.terminal_texts())
            # The probe of the English views finds the page's Chinese wherever it is shown.
            self.assertTrue(self.chinese_shown(), name)

        self.tour(seen)
        for line in ("✓ 更新完成 (exit 0) — 2.1.5", "✗ 卸载脚本已结束 (exit 0)，但仍能找到 claude 命令 — 版本 2.1.0"):
            self.assertIn(line, lines)
        for cmd in CATALOG_COMMANDS:
            self.assertEqual({c["args"].get("lang") for c in self.calls(cmd)}, {"zh"}, cmd)


# Runs before the page's modules: on every frame until the page has started (its test hooks are
# set), the page's Chinese that the frame shows.
EARLY_FRAMES_JS = """
window.__earlyFrames = [];
const chineseShown = () => { %s };
const frame = () => {
  if (window.__orvantaTest) return;
  if (document.body) window.__earlyFrames.push(chineseShown());
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
""" % LANGUAGE_JS


class FirstFramesTest(PageTest):
    def test_an_english_page_draws_no_chinese_while_its_modules_load(self):
        # The markup is written in Chinese; told English by the shell, the page draws none of it,
        # however long its modules take to come.
        bridge = dict(fixtures.bilingual_bridge(system="en"), language="en")
        self.open_page(bridge, early=[EARLY_FRAMES_JS], slow={"main.js": 0.6})
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        frames = self.js("return window.__earlyFrames")
        self.assertTrue(frames, "no frame was drawn before the page started")
        self.assertEqual([f for f in frames if f], [])
        self.assertEqual(self.text("btn-refresh"), "Refresh")
        self.assertEqual(self.chinese_shown(), [])


class SwitchTest(Tour, PageTest):
    def snapshot(self):
        """What a reader meets, texts and names, in document order."""
        return self.js("""return [document.body.innerText, document.title, document.documentElement.lang,
            ...[...document.querySelectorAll('[aria-label], [title]')].map(e => e.getAttribute('aria-label') + '|' + e.title)]""")

    def choose(self, value):
        Select(self.el("lang-select")).select_by_value(value)

    def test_switch_keeps_the_choice_and_says_everything_again(self):
        self.open_page(fixtures.bilingual_bridge(system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.el("lang-select").get_attribute("value"), "")
        self.open_card("claude-code")
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "the verification")
        self.click("btn-install")
        self.emit("install:output:claude-code", output("claude-code", 1, "正在下载"))
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0, verified=fixtures.found("2.1.0")))
        self.wait_until(lambda: len(self.terminal()) == 4, "the task lines")
        chinese = self.snapshot()
        asked = len(self.calls("get_all_tools"))

        self.choose("en")
        self.wait_until(lambda: self.js("return document.documentElement.lang") == "en", "the English page")
        self.assertEqual([c["args"] for c in self.calls("set_settings")], [{"language": "en"}])
        self.wait_until(lambda: self.text("detail-description") == fixtures.TOOLS_EN[0]["description"],
                        "the English catalog")
        self.assertEqual(self.calls("get_all_tools")[asked]["args"], {"lang": "en"})
        self.assertEqual(self.terminal(), [("system", "▶ Starting install: Claude Code (method 1)"),
                                           ("app", fixtures.TOOLS_EN[0]["install_commands"][1]["description"] + ": "
                                            + fixtures.CLAUDE_LINUX_INSTALL),
                                           ("stdout", "正在下载"),
                                           ("success", "✓ Install finished (exit 0) — 2.1.0")])
        self.assertEqual(self.text("verify-result"), "✗ Not installed — Command failed: program not found")
        self.wait_until(lambda: self.text("config-guide") == fixtures.TOOLS_EN[0]["config_guide"], "the English guide")
        self.assertEqual(self.chinese_shown(), [])

        # The choice is the back end's to keep: a new page opens in English.
        self.open_page(fixtures.bilingual_bridge(language="en", system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.el("lang-select").get_attribute("value"), "en")
        self.assertEqual(self.badge("claude-code"), "Installed")

        # Back to the system's language: every text is again exactly what it was.
        self.open_page(fixtures.bilingual_bridge(language="en", system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.choose("")
        self.wait_until(lambda: self.js("return document.documentElement.lang") == "zh-CN", "the Chinese page")
        self.assertEqual(self.calls("set_settings")[-1]["args"], {"language": None})
        self.wait_until(lambda: self.badge("claude-code") == "已安装", "the Chinese badges")
        self.open_card("claude-code")
        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "the verification")
        self.click("btn-install")
        self.emit("install:output:claude-code", output("claude-code", 1, "正在下载"))
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0, verified=fixtures.found("2.1.0")))
        self.wait_until(lambda: len(self.terminal()) == 4, "the task lines")
        self.assertEqual(self.snapshot(), chinese)

    def test_open_dialogs_follow_the_switch(self):
        self.open_page(self.tour_bridge(system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        for opener, modal, ready in (
                ("btn-about", "about-modal", lambda: self.text("about-desc")),
                ("btn-env-check", "env-modal", lambda: self.js("return document.querySelectorAll('.env-item').length")),
                ("btn-history", "history-modal",
                 lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length"))):
            with self.subTest(dialog=modal):
                self.choose("zh")
                self.wait_until(lambda: self.js("return document.documentElement.lang") == "zh-CN", "Chinese")
                self.click(opener)
                self.wait_until(ready, "the dialog's content")
                # The switch is reached from the open dialog by script: the dialog keeps the focus.
                self.js("const s = document.getElementById('lang-select'); s.value = 'en';"
                        "s.dispatchEvent(new Event('change'))")
                self.wait_until(lambda: self.js("return document.documentElement.lang") == "en", "English")
                self.wait_until(lambda: self.chinese_shown() == [], "no Chinese in the open dialog")
                self.click_close(modal)

    def test_an_older_back_end_leaves_the_language_to_the_browser(self):
        for browser, expected in (("en-US", "Not checked"), ("zh-CN", "未检测")):
            with self.subTest(browser=browser):
                self.session.set_browser_language(browser)
                try:
                    self.open_page(fixtures.bilingual_bridge(get_settings={"err": "Unknown command: get_settings"},
                                                             set_settings={"err": "Unknown command: set_settings"}))
                    self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                finally:
                    self.session.set_browser_language("zh-CN")
                self.assertEqual(self.badge("opencode"), expected)
        # The switch still works for the page it is in, without asking a back end that cannot keep it.
        self.choose("en")
        self.wait_until(lambda: self.badge("opencode") == "Not checked", "the English page")
        self.assertEqual(self.calls("set_settings"), [])
        self.assertIn("get_settings failed", self.js("return __probe.consoleErrors.join('\\n')"))


class DevModeLanguageTest(PageTest):
    def tearDown(self):
        self.js("localStorage.clear()")
        self.session.set_browser_language("zh-CN")
        super().tearDown()

    def test_browser_language_and_a_switch_kept_by_the_page(self):
        self.session.set_browser_language("en-US")
        self.open_page()
        self.wait_until(lambda: self.cards(), "the development card")
        self.assertEqual(self.cards()[0][2], "Not checked")
        self.assertIn("(browser dev mode)", self.js("return document.querySelector('.tool-card-desc').textContent"))
        self.open_card("claude-code")
        self.click("btn-install")
        self.click("btn-verify")
        self.assertEqual(self.terminal_texts(), ["No install method for this operating system",
                                                 "(dev mode) verification skipped"])
        self.assertEqual(self.chinese_shown(), [])

        Select(self.el("lang-select")).select_by_value("zh")
        self.wait_until(lambda: self.js("return document.documentElement.lang") == "zh-CN", "the Chinese page")
        self.assertEqual(self.terminal_texts(), ["当前操作系统没有可用的安装方法", "（dev 模式）跳过实际验证"])
        self.open_page()
        self.wait_until(lambda: self.cards(), "the development card")
        self.assertEqual(self.cards()[0][2], "未检测")
        self.assertEqual(self.el("lang-select").get_attribute("value"), "zh")


if __name__ == "__main__":
    unittest.main()
