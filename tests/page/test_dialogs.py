"""Environment check and About dialogs with the fake bridge."""

import unittest

from selenium.common.exceptions import ElementClickInterceptedException

import fixtures
from harness import DANGER_RGB, SUCCESS_RGB, PageTest


class EnvironmentCheckTest(PageTest):
    def setUp(self):
        super().setUp()
        self.open_page(fixtures.bridge(hold=["check_prerequisites"]))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")

    def rows(self):
        return self.js("""return [...document.querySelectorAll('#env-list .env-item')].map(r => [
            r.querySelector('.env-item-name').textContent,
            r.querySelector('.env-item-required').textContent,
            r.querySelector('.env-item-value').className,
            r.querySelector('.env-item-value').textContent,
            getComputedStyle(r.querySelector('.env-item-value')).color])""")

    def test_rows_in_order_with_verdicts(self):
        self.click("btn-env-check")
        self.assertTrue(self.modal_open("env-modal"))
        self.assertEqual(self.text("env-list"), "检测中…")
        self.settle("check_prerequisites", ok=fixtures.PREREQ_ROWS)
        self.wait_until(lambda: len(self.rows()) == 3, "three rows")
        self.assertEqual(self.rows(), [
            ["Node.js", "要求 18+", "env-item-value miss", "16.20.2 ✗", DANGER_RGB],
            ["Python", "要求 3.9+", "env-item-value miss", "未找到 ✗", DANGER_RGB],
            ["Git", "要求 2.30+", "env-item-value ok", "2.39.5 ✓", SUCCESS_RGB],
        ])
        self.shot("env-modal")

        # Every opening runs the check again and shows the waiting text at once.
        self.driver.find_element("css selector", "#env-modal .modal-close").click()
        self.assertFalse(self.modal_open("env-modal"))
        self.click("btn-env-check")
        self.assertEqual(self.text("env-list"), "检测中…")
        self.settle("check_prerequisites", ok=[{"name": "Node.js", "required": "18+", "found": "", "satisfied": False}])
        self.wait_until(lambda: len(self.rows()) == 1, "one row")
        self.assertEqual(self.rows()[0][3], "未找到 ✗")
        self.assertEqual(len(self.calls("check_prerequisites")), 2)

    def test_failure_is_shown_in_the_dialog(self):
        self.click("btn-env-check")
        self.settle("check_prerequisites", err="worker gone")
        self.wait_until(lambda: self.text("env-list") != "检测中…", "failure text")
        hint = self.driver.find_element("css selector", "#env-list > .hint")
        self.assertEqual(hint.text, "检测失败: worker gone")
        self.assertEqual(self.color(hint), DANGER_RGB)


class AboutTest(PageTest):
    def open_about(self):
        self.click("btn-about")
        self.wait_until(lambda: self.modal_open("about-modal"), "about dialog")
        return [self.text(i) for i in ("about-version", "about-copyright", "about-license", "about-desc")]

    def test_shows_the_cached_app_info(self):
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.text("about-version"), "v0.0.0")
        info = fixtures.APP_INFO
        self.assertEqual(self.open_about(), ["v0.2.0", info["copyright"], info["license"], info["description"]])
        self.shot("about-modal")
        # The open dialog's backdrop covers everything behind it.
        with self.assertRaises(ElementClickInterceptedException):
            self.click("btn-refresh")
        self.driver.find_element("css selector", "#about-modal .modal-close").click()
        self.assertFalse(self.modal_open("about-modal"))
        self.open_about()
        self.assertEqual(len(self.calls("get_app_info")), 1, "app info fetched more than once")

    def test_falls_back_when_app_info_fails(self):
        self.open_page(fixtures.bridge(get_app_info={"err": "no"}))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.assertEqual(self.open_about(), ["v?", "—", "—", "一键安装 5 款主流 AI 编码 CLI 工具的桌面应用"])


if __name__ == "__main__":
    unittest.main()
