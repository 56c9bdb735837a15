"""Updating a tool in the real window: installed through the fixture npm at an old version, offered
on its card, updated from its detail view, and no longer offered afterwards."""
import datetime
import json
import os
import subprocess
import unittest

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


class Update(AppCase):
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
        with open(self.npm_log) as f:
            self.assertIn("install -g %s@2.1.5" % PACKAGE, f.read().splitlines())
        # The check that follows the update offers nothing more.
        support.wait_until(lambda: self.facts() == [on_day("2.1.5", 3), "npm", on_day("2.1.5", 3), "无"],
                           what="the check after the update")
        self.assertFalse(self.driver.find_element("id", "btn-update").is_enabled())
        self.shot("app-detail-updated")
        self.dashboard()
        self.assertEqual(self.update_badges(), {})
        self.assertEqual(self.badge("claude-code"), "已安装")


if __name__ == "__main__":
    unittest.main()
