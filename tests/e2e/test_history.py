"""The task history in the real window: an install made through the window is listed under 历史 as
succeeded, and its log shows the installer's own lines."""
import os
import subprocess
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
        # The result is the back end's verdict, in a word.
        self.assertEqual([tool, kind, outcome, colour], ["Claude Code", "安装", "已安装", SUCCESS_RGB])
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


class ChangesFromOutside(AppCase):
    """orvanta-cli installs and uninstalls a tool (with npm) while the window is open: the window
    reads what the history gained and shows the tool's new status without a press of 刷新."""

    def cli(self, *args):
        env = dict(os.environ,
                   ORVANTA_FAKE_NPM_REGISTRY=os.path.join(support.ROOT, "tests", "fixtures", "registry-answers"),
                   ORVANTA_FAKE_NPM_PREFIX=os.path.join(self.home, ".local"))
        run = subprocess.run([os.path.join(support.BUILD, "orvanta-cli"), *args], env=env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_the_dashboard_and_the_detail_view_follow_what_orvanta_cli_changed(self):
        self.dashboard()
        self.assertEqual(self.badge("qwen-code"), "未安装")
        self.cli("install", "qwen-code", "--method", "2")
        support.wait_until(lambda: self.badge("qwen-code") == "已安装", timeout=15,
                           what="the card of the tool orvanta-cli installed")

        self.open_tool("qwen-code", "Qwen Code")
        support.wait_until(lambda: self.text_of("detail-state").startswith("已安装"), what="the installed state")
        self.cli("uninstall", "qwen-code")
        support.wait_until(lambda: self.text_of("detail-state") == "未安装", timeout=15,
                           what="the detail view of the tool orvanta-cli uninstalled")
        # The line of the tool's last task is that of the uninstall.
        support.wait_until(lambda: self.text_of("detail-last-text").startswith("上次：卸载 · 成功"),
                           what="the last task's line")
        self.dashboard()
        self.assertEqual(self.badge("qwen-code"), "未安装")


if __name__ == "__main__":
    unittest.main()
