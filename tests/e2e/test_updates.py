"""Updating a tool in the real window: installed through the fixture npm at an old version, offered
on its card, updated from its detail view, and no longer offered afterwards."""
import datetime
import json
import os
import subprocess
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import support
from test_app import AppCase

PACKAGE = "@anthropic-ai/claude-code"
UPDATE_BADGE_JS = """return Object.fromEntries([...document.querySelectorAll('#tool-grid .tool-card')]
    .map((c) => [c.dataset.toolId, c.querySelector('.update-badge')])
    .filter(([, b]) => !b.classList.contains('hidden')).map(([id, b]) => [id, b.textContent]));"""


def published(days_ago):
    """As the registry writes publish times: recent ones with "+00:00", older ones with ".000Z"."""
    when = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=days_ago)
    return when.strftime("%Y-%m-%dT%H:%M:%S" + ("+00:00" if days_ago <= 30 else ".000Z"))


def on_day(version, days_ago):
    """A version with the day the registry says it was published, as the page writes it."""
    day = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=days_ago)).astimezone()
    return "%s（%d年%d月%d日 发布）" % (version, day.year, day.month, day.day)


class RegistryCase(AppCase):
    """Claude Code installed with npm at 2.1.0, and a registry of our own that lists its versions."""

    def setUp(self):
        # npm's global folder is the user prefix ~/.local, whose bin the app puts on PATH.
        self.registry = os.path.join(self.home, "registry")
        self.npm_log = os.path.join(self.home, "npm.log")
        os.makedirs(self.registry, exist_ok=True)
        # The registry of our own, on 127.0.0.1, that the app asks for the package's versions.
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(support.ROOT, "tests", "fixtures", "registry.py"),
                                   self.registry], stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        port = server.stdout.readline().strip()
        npm_env = {"ORVANTA_FAKE_NPM_REGISTRY": self.registry,
                   "ORVANTA_FAKE_NPM_REGISTRY_URL": "http://127.0.0.1:%s/" % port,
                   "ORVANTA_FAKE_NPM_PREFIX": os.path.join(self.home, ".local"),
                   "ORVANTA_FAKE_NPM_LOG": self.npm_log}
        self.set_user_env("70-npm.conf", "".join("%s=%s\n" % item for item in npm_env.items()))
        versions = {"2.1.0": 90, "2.1.5": 3, "2.2.0-beta.1": 1}
        answer = {"_id": PACKAGE, "name": PACKAGE, "dist-tags": {"latest": "2.1.5", "next": "2.2.0-beta.1"},
                  "time": {"created": published(400), "modified": published(1),
                           **{v: published(days) for v, days in versions.items()}},
                  "versions": {v: {"name": PACKAGE, "version": v, "engines": {"node": ">=18.0.0"}} for v in versions}}
        with open(os.path.join(self.registry, PACKAGE.replace("/", "_") + ".json"), "w") as f:
            json.dump(answer, f)
        # Installed an older version from a terminal, before the app looks.
        subprocess.run(["npm", "install", "-g", PACKAGE + "@2.1.0"], check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, **npm_env})

    def update_badges(self):
        return self.js(UPDATE_BADGE_JS)

    def facts(self):
        return [self.text_of(i) for i in ("update-installed", "update-source", "update-latest", "update-offered")]

    def npm_calls(self):
        with open(self.npm_log) as f:
            return f.read().splitlines()


class Update(RegistryCase):
    def test_update_from_the_detail_view(self):
        self.dashboard()
        self.click("btn-refresh")
        support.wait_until(lambda: self.update_badges().get("claude-code"), what="the offer on the card")
        self.assertEqual(self.update_badges(), {"claude-code": "可更新 2.1.0 → 2.1.5"})
        self.assertEqual(self.badge("claude-code"), "已安装")
        self.shot("app-dashboard-update-offered")

        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.facts(), [on_day("2.1.0", 90), "npm", on_day("2.1.5", 3), on_day("2.1.5", 3)])
        self.click("btn-update")
        support.wait_until(lambda: "✓ 更新完成 (exit 0) — 2.1.5 (Claude Code)" in self.texts("success"),
                           what="the update's end")
        self.assertEqual(self.texts()[0], "▶ 启动更新: Claude Code (2.1.0 → 2.1.5)")
        self.assertIn("added 1 package in 1s", self.texts("stdout"))
        self.assertIn("install -g %s@2.1.5" % PACKAGE, self.npm_calls())
        # The check that follows the update offers nothing more.
        support.wait_until(lambda: self.facts() == [on_day("2.1.5", 3), "npm", on_day("2.1.5", 3), "无"],
                           what="the check after the update")
        self.assertFalse(self.driver.find_element("id", "btn-update").is_enabled())
        self.shot("app-detail-updated")
        self.dashboard()
        self.assertEqual(self.update_badges(), {})
        self.assertEqual(self.badge("claude-code"), "已安装")


class ChooseAndRollBack(RegistryCase):
    def setUp(self):
        super().setUp()
        # An old version that needs a newer Node.js than the machine's (the fixture's 20.11.0).
        path = os.path.join(self.registry, PACKAGE.replace("/", "_") + ".json")
        with open(path) as f:
            answer = json.load(f)
        answer["time"]["2.0.0"] = published(200)
        answer["versions"]["2.0.0"] = {"name": PACKAGE, "version": "2.0.0", "engines": {"node": ">=22"}}
        with open(path, "w") as f:
            json.dump(answer, f)

    def options(self):
        return self.js("return [...document.querySelectorAll('#version-picker option')]"
                       ".map((o) => [o.value, o.textContent]);")

    def choose(self, version):
        Select(self.driver.find_element(By.ID, "version-picker")).select_by_value(version)

    def enabled(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_enabled()

    def click_shown(self, element_id):
        """As a user does: scrolled to where it can be seen whole, then clicked."""
        self.js("document.getElementById(arguments[0]).scrollIntoView({block: 'center'})", element_id)
        self.click(element_id)

    def shown(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()

    def wait_success(self, version_line):
        """The console starts afresh with each task: a success line that names this version."""
        try:
            support.wait_until(lambda: any(version_line in t for t in self.texts("success")),
                               what="a success line with " + version_line)
        except AssertionError:
            raise AssertionError("no success line with %s in %r" % (version_line, self.lines())) from None

    def test_roll_back_an_update_then_install_a_chosen_version(self):
        self.dashboard()
        self.click("btn-refresh")
        support.wait_until(lambda: self.update_badges().get("claude-code"), what="the offer on the card")
        self.open_tool("claude-code", "Claude Code")
        support.wait_until(lambda: len(self.options()) > 1, what="the version list")
        values = [v for v, _ in self.options()]
        self.assertEqual(values, ["", "2.2.0-beta.1", "2.1.5", "2.1.0", "2.0.0"])
        shown = dict(self.options())
        self.assertEqual(shown["2.1.0"], on_day("2.1.0", 90) + " · 已安装")
        self.assertEqual(shown["2.2.0-beta.1"], on_day("2.2.0-beta.1", 1) + " · 预发布")
        self.assertEqual(shown["2.0.0"], on_day("2.0.0", 200) + " · 需要更新的 Node.js（>=22）")
        # Nothing to undo before an update.
        self.assertFalse(self.shown("btn-rollback"))
        self.choose("2.0.0")
        self.assertFalse(self.enabled("btn-install-version"))
        self.assertIn(">=22", self.text_of("version-hint"))

        self.click("btn-update")
        self.wait_success("2.1.5 (Claude Code)")
        support.wait_until(lambda: self.shown("btn-rollback") and self.enabled("btn-rollback"),
                           what="the roll-back button")
        self.assertEqual(self.text_of("btn-rollback"), "回滚到 2.1.0")
        self.shot("app-detail-rollback-offered")

        self.click_shown("btn-rollback")
        self.wait_success("2.1.0 (Claude Code)")
        self.assertEqual(self.texts()[0], "▶ 启动回滚: Claude Code (2.1.5 → 2.1.0)")
        self.assertIn("install -g %s@2.1.0" % PACKAGE, self.npm_calls())
        # The version left behind is skipped, and the policy controls say so.
        support.wait_until(lambda: "2.1.5" in self.text_of("policy-skipped-text"), what="the skipped version")
        support.wait_until(lambda: self.facts() == [on_day("2.1.0", 90), "npm", on_day("2.1.5", 3), "无"],
                           what="the check after the roll back")
        support.wait_until(lambda: shown_installed(self.options()) == "2.1.0", what="the list read again")

        self.choose("2.2.0-beta.1")
        support.wait_until(lambda: self.enabled("btn-install-version"), what="安装此版本")
        self.shot("app-detail-version-chosen")
        self.click_shown("btn-install-version")
        self.wait_success("2.2.0-beta.1 (Claude Code)")
        self.assertIn("install -g %s@2.2.0-beta.1" % PACKAGE, self.npm_calls())
        support.wait_until(lambda: shown_installed(self.options()) == "2.2.0-beta.1", what="the list read again")


def shown_installed(options):
    marked = [v for v, text in options if "已安装" in text.split(" · ")]
    return marked[0] if len(marked) == 1 else None


if __name__ == "__main__":
    unittest.main()
