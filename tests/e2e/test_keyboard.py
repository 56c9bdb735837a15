"""The real window from the keyboard alone, under an English and a Chinese system language: open a
tool, install, cancel, and open and close every dialog, with no Chinese on the English window
(scripts and the tools' own output aside) and the Chinese texts on the Chinese one."""
import os
import pathlib
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import support
from test_app import AppCase

# The same probe as the page tests': the page's own Chinese texts that are shown or named.
CHINESE_SHOWN = (pathlib.Path(support.ROOT) / "tests" / "page" / "language.js").read_text(encoding="utf-8")
FOCUSED = """const e = document.activeElement;
  if (!e || e === document.body) return [null, null];
  return [e.id || (e.dataset.toolId ? 'card:' + e.dataset.toolId : e.className),
          e.closest('.modal') ? e.closest('.modal').id : null];"""
PAUSE = "293"  # seconds; only a cancel ends the install within the test's patience


class KeyboardFlow:
    """Mixed into an AppCase: the app is started under LANG and nothing else of the locale."""

    LANG = None
    TEXTS = None  # what the flow expects to read, in the window's language

    @classmethod
    def setUpClass(cls):
        saved = {k: v for k, v in os.environ.items() if k.startswith("LC_") or k in ("LANG", "LANGUAGE")}
        for k in saved:
            del os.environ[k]
        os.environ["LANG"] = cls.LANG
        try:
            super().setUpClass()
        finally:
            os.environ.pop("LANG", None)
            os.environ.update(saved)

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def focused(self):
        return self.js(FOCUSED)

    def tab_to(self, target, backwards=False, limit=40):
        """Presses Tab (Shift+Tab backwards) until `target` has the focus."""
        for _ in range(limit):
            if self.focused()[0] == target:
                return
            if backwards:
                ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
            else:
                self.keys(Keys.TAB)
        self.fail("Tab never reached %s (stopped on %s)" % (target, self.focused()[0]))

    def test_the_page_is_told_its_language_before_it_loads(self):
        # The bridge carries the language at document start, so the first frame speaks it; a
        # change of language is what the next load is told.
        own, other = ("en", "zh") if self.LANG.startswith("en") else ("zh", "en")
        self.assertEqual(self.js("return window.__ORVANTA__.language"), own)
        self.addCleanup(self.reload_and_wait)
        self.addCleanup(support.invoke, self.driver, "set_settings", {"language": None})
        self.assertEqual(support.invoke(self.driver, "set_settings", {"language": other})[0], "ok")
        self.reload_and_wait()
        told = self.js("return [window.__ORVANTA__.language, document.documentElement.lang]")
        self.assertEqual(told, [other, "en" if other == "en" else "zh-CN"])
        # The families of other systems are not searched for on this desktop.
        self.assertEqual(self.js("return getComputedStyle(document.body).fontFamily"), "sans-serif")

    def reload_and_wait(self):
        self.driver.refresh()
        support.wait_until(lambda: len(self.cards()) == 5 and all(c[3] != "checking" for c in self.cards()),
                           what="the five cards after a reload")

    def assert_language(self, where):
        if self.LANG.startswith("en"):
            self.assertEqual(self.js(CHINESE_SHOWN), [], where)
        else:
            self.assertTrue(self.js(CHINESE_SHOWN), where)

    def test_keyboard_only_flow(self):
        self.assertEqual(self.js("return document.documentElement.lang"), self.TEXTS["lang"])
        # The web view's own languages follow the page's, whatever locales are installed.
        self.assertEqual(self.js("return navigator.language"), self.TEXTS["navigator"])
        self.assertEqual(self.badge("claude-code"), self.TEXTS["missing"])
        self.assert_language("dashboard")
        self.set_user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=%s\n" % PAUSE)

        # Open a tool: Tab to its card, Enter.
        self.js("document.activeElement && document.activeElement.blur()")
        self.tab_to("card:claude-code")
        self.keys(Keys.ENTER)
        self.wait_filled()
        self.assertEqual(self.text_of("detail-title"), "Claude Code")
        self.assertEqual(self.focused()[0], "btn-back")
        self.assert_language("detail")

        # Install, then cancel: the focus follows from Install to Cancel and back.
        self.tab_to("btn-install")
        self.keys(Keys.ENTER)
        self.wait_line("Installing Claude Code...", "stdout")
        support.wait_until(lambda: self.focused()[0] == "btn-cancel", what="the focus on Cancel")
        self.keys(Keys.ENTER)
        self.wait_line(self.TEXTS["cancelled"], "system")
        support.wait_until(lambda: self.focused()[0] == "btn-install", what="the focus back on Install")
        self.assert_language("console")
        self.shot("keyboard-%s-cancelled" % self.LANG[:2])

        # Every dialog: the focus goes in, stays in, Escape closes, the focus comes back.
        # Uninstall lies ahead of Install; the header's buttons behind it, the nearest first.
        for opener, modal in (("btn-uninstall", "uninstall-confirm-modal"), ("btn-about", "about-modal"),
                              ("btn-history", "history-modal"), ("btn-env-check", "env-modal")):
            with self.subTest(dialog=modal):
                self.tab_to(opener, backwards=opener != "btn-uninstall")
                self.keys(Keys.ENTER)
                support.wait_until(lambda: self.focused()[1] == modal, what="the focus in " + modal)
                for _ in range(5):
                    self.keys(Keys.TAB)
                    self.assertEqual(self.focused()[1], modal)
                self.assert_language(modal)
                self.keys(Keys.ESCAPE)
                support.wait_until(lambda: not self.is_open(modal), what="Escape to close " + modal)
                self.assertEqual(self.focused()[0], opener)
        self.assertEqual(self.badge("claude-code"), self.TEXTS["missing"])


class EnglishKeyboard(KeyboardFlow, AppCase):
    LANG = "en_US.UTF-8"
    TEXTS = {"lang": "en", "navigator": "en-US", "missing": "Not installed", "cancelled": "⏹ Cancel signal sent"}


class ChineseKeyboard(KeyboardFlow, AppCase):
    LANG = "zh_CN.UTF-8"
    TEXTS = {"lang": "zh-CN", "navigator": "zh-CN", "missing": "未安装", "cancelled": "⏹ 已发送取消信号"}


if __name__ == "__main__":
    unittest.main()
