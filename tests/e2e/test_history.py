"""The task history in the real window: an install made through the window is listed under 历史 as
succeeded, and its log shows the installer's own lines."""
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from test_app import DANGER_RGB, SUCCESS_RGB, AppCase

ROWS_JS = """return [...document.querySelectorAll('#history-list .history-row[data-record-id]')].map((r) => {
    const o = r.querySelector('.history-outcome');
    return [r.dataset.recordId, r.querySelector('.history-tool').textContent,
            r.querySelector('.history-kind').textContent, o.textContent, getComputedStyle(o).color,
            r.querySelector('.history-duration').textContent];
  });"""
LOG_JS = """return [...document.querySelectorAll('#history-log .terminal-line')].map((l) => [
    l.className.replace('terminal-line', '').trim(), l.textContent.replace(/\\n$/, ''), getComputedStyle(l).color]);"""


class History(AppCase):
    def test_an_install_is_listed_with_its_log(self):
        self.open_tool("claude-code", "Claude Code")
        self.click("btn-install")
        self.wait_installed_line()

        self.click("btn-history")
        self.assertTrue(self.is_open("history-modal"))
        rows = support.wait_until(lambda: self.js(ROWS_JS), what="the history rows")
        record_id, tool, kind, outcome, colour, duration = rows[0]
        self.assertEqual([tool, kind, outcome, colour], ["Claude Code", "安装", "成功", SUCCESS_RGB])
        self.assertRegex(duration, r"^(<1|\d+) 秒$")
        # The history lives in the temporary HOME's state folder, never in the user's.
        state = os.path.join(self.home, ".local", "state", "orvanta")
        self.assertTrue(os.path.isdir(state) and os.listdir(state), "no history in " + state)
        self.shot("app-history-list")

        self.driver.find_element(By.CSS_SELECTOR, '.history-row[data-record-id="%s"]' % record_id).click()
        support.wait_until(lambda: len(self.js(LOG_JS)) >= 4, what="the install's log")
        lines = self.js(LOG_JS)
        self.assertIn(["stdout", "Installing Claude Code...", "rgb(201, 209, 217)"], lines)
        self.assertIn(["stderr", "downloading 10%", DANGER_RGB], lines)
        self.assertIn(["stdout", "Claude Code installed to %s/.local/bin/claude" % self.home,
                       "rgb(201, 209, 217)"], lines)
        self.assertFalse(self.is_open("history-log-note"), self.text_of("history-log-note"))
        self.shot("app-history-log")

        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        support.wait_until(lambda: not self.is_open("history-modal"), what="Escape to close the dialog")
        self.assertEqual(self.js("return document.activeElement.id"), "btn-history")


if __name__ == "__main__":
    unittest.main()
