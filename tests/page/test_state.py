"""The detail view's head: the tool's state under its title, what applies to a tool that is not
installed, the last task's line with its log, the console that takes room only once used, the busy
sign, the method kept after a task, the ways back, and the cooldown's day, in both languages."""

import datetime
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import fixtures
from fixtures import complete, diagnosis, tool_copy
from harness import HERE, BridgeTest, session

LAYOUT_JS = (HERE / "layout.js").read_text(encoding="utf-8")
SIZES = [(850, 650), (1400, 900)]
THIS_YEAR = datetime.datetime.now(datetime.timezone.utc).year

STATE = {
    "zh": {"claude-code": ["已安装 2.1.0", "运行的副本：npm · /usr/local/bin/claude", "可更新到 2.1.5"],
           "codex-cli": ["未安装"]},
    "en": {"claude-code": ["Installed 2.1.0", "Runs: npm · /usr/local/bin/claude", "Update to 2.1.5"],
           "codex-cli": ["Not installed"]},
}
# What a tool that is not installed has none of.
INSTALLED_ONLY = ["btn-update", "btn-skip-version", "policy-ignore", "policy-min-age", "update-offered"]

ROLLBACK = dict(fixtures.record("r-back", "claude-code", "rollback", "succeeded", "2020-03-04T02:40:00.000Z",
                                "2020-03-04T02:42:10.000Z", 0), verdict="rolled_back")
UNCHANGED = dict(fixtures.record("r-same", "claude-code", "update", "unverified", "2020-03-04T02:40:00.000Z",
                                 "2020-03-04T02:42:10.000Z", 0), verdict="unchanged")
OTHER_TOOL = fixtures.record("r-other", "codex-cli", "install", "failed", "2021-01-01T00:00:00.000Z",
                             "2021-01-01T00:01:00.000Z", 1)
LAST = {
    # (the records, newest first) -> the line in each language
    "rollback": ([OTHER_TOOL, ROLLBACK], {"zh": "上次：回滚 · 成功 · 2020-03-04 02:42",
                                          "en": "Last: roll-back · Succeeded · 2020-03-04 02:42"}),
    "unchanged": ([UNCHANGED, ROLLBACK], {"zh": "上次：更新 · 没有变化 · 2020-03-04 02:42",
                                          "en": "Last: update · nothing changed · 2020-03-04 02:42"}),
}


def utc(zone):
    session().driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": zone})


class StateTest(BridgeTest):
    def setUp(self):
        utc("UTC")
        super().setUp()

    def tearDown(self):
        try:
            self.resize(900, 820)
            super().tearDown()
        finally:
            utc("")

    def resize(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.wait_until(lambda: self.js("return [innerWidth, innerHeight]") == [width, height], "the new size")

    def layout(self):
        return self.js("return (function () {%s})().detail()" % LAYOUT_JS)

    def load_in(self, language, **overrides):
        self.open_page(fixtures.bilingual_bridge(language=language, **overrides))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.wait_until(lambda: all("checking" not in c[3] for c in self.cards()), "the statuses")
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the update check")

    def state(self):
        return self.js("return [...document.querySelectorAll('#detail-state > span')].map(s => s.textContent)")

    def displayed(self, element_id):
        return self.js("return document.getElementById(arguments[0]).getClientRects().length > 0", element_id)

    def console_shown(self):
        return self.displayed("terminal")

    def wait_diagnosed(self, count):
        self.wait_until(lambda: len(self.calls("diagnose_tool")) >= count and not self.has_class("doctor-result", "hidden")
                        and self.js("return document.getElementById('doctor-block').getAttribute('aria-busy')") == "false",
                        "diagnosis %d" % count)

    def test_the_state_stands_under_the_title_and_the_view_fits(self):
        for language in ("zh", "en"):
            self.load_in(language)
            for width, height in SIZES:
                for tool_id, expected in STATE[language].items():
                    with self.subTest(language=language, size=(width, height), tool=tool_id):
                        self.resize(width, height)
                        self.reopen(tool_id)
                        self.wait_until(lambda: self.state() == expected, "the state of " + tool_id)
                        installed = tool_id == "claude-code"
                        self.assertEqual([self.displayed(e) for e in INSTALLED_ONLY], [installed] * len(INSTALLED_ONLY))
                        self.assertFalse(self.console_shown(), "an unused console takes no room")
                        self.assertEqual(self.layout()["problems"], [])
                        self.shot("state-%s-%s-%dx%d" % (tool_id, language, width, height))
                with self.subTest(language=language, size=(width, height), console="used"):
                    self.reopen("claude-code")
                    self.js("for (let i = 0; i < 300; i++) window.__appendTerminal('stdout', 'line ' + i)")
                    self.assertTrue(self.console_shown())
                    layout = self.layout()
                    self.assertEqual(layout["problems"], [])
                    self.assertIn("terminal", layout["scrolling"])
                    self.shot("state-console-%s-%dx%d" % (language, width, height))

    def test_a_tool_without_an_update_source_says_so_once_as_a_note(self):
        updates = [fixtures.update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5"),
                   dict(fixtures.update("hermes-agent", "0.3.0", "git", error="Source not updatable"),
                        error_code="source_not_updatable")]
        for language in ("zh", "en"):
            with self.subTest(language=language):
                self.load_in(language, check_updates={"ok": updates})
                self.open_card("hermes-agent")
                self.wait_until(lambda: not self.has_class("version-note", "hidden"), "the version note")
                notes = self.js("""return ['update-error', 'version-note'].map(id => document.getElementById(id))
                                     .filter(e => e.getClientRects().length > 0).map(e => e.id)""")
                self.assertEqual(notes, ["version-note"], "said once")
                warn = self.js("""const e = document.createElement('span'); e.style.color = 'var(--warn)';
                                  document.body.appendChild(e); const c = getComputedStyle(e).color; e.remove(); return c""")
                self.assertNotEqual(self.color(self.el("version-note")), warn)
                self.assertTrue(self.has_class("update-error", "update-none"))

    def test_the_last_task_has_a_line_of_its_own_that_opens_its_log(self):
        for case, (records, lines) in LAST.items():
            for language in ("zh", "en"):
                with self.subTest(case=case, language=language):
                    self.load_in(language, get_history={"ok": records})
                    self.open_card("claude-code")
                    self.wait_until(lambda: not self.has_class("detail-last", "hidden"), "the last task's line")
                    self.assertEqual(self.text("detail-last-text"), lines[language])
                    self.assertFalse(self.console_shown())
                    self.assertFalse(self.displayed("task-outcome"))
                    self.click("btn-last-log")
                    self.wait_until(lambda: self.calls("read_task_log"), "the log asked for")
                    newest = next(r for r in records if r["tool_id"] == "claude-code")
                    self.assertEqual(self.calls("read_task_log")[0]["args"]["recordId"], newest["record_id"])
                    self.assertTrue(self.modal_open("history-modal"))
                    self.assertTrue(self.displayed("history-log-view"))
                    self.keys(Keys.ESCAPE)
                    self.assertFalse(self.modal_open("history-modal"))
                    self.assertTrue(self.has_class("view-detail", "view-active"), "the dialog keeps Escape")
                    self.assertEqual(self.js("return document.activeElement.id"), "btn-last-log")

    def test_an_outcome_is_shown_only_with_its_lines(self):
        self.open_card("claude-code")
        self.click("btn-install")
        self.assertTrue(self.console_shown(), "a running task takes its room")
        self.wait_until(lambda: self.calls("start_install"), "start_install")
        self.emit("install:complete:claude-code", complete("claude-code", 1, 0, "installed",
                                                           copies_after=[tool_copy("/usr/local/bin/claude", "2.1.0",
                                                                                   "npm", runs=True)]))
        self.wait_until(lambda: self.displayed("task-outcome"), "the outcome")
        self.assertTrue(self.has_class("detail-last", "hidden"))
        self.click("btn-back")
        self.open_card("claude-code")
        self.wait_until(lambda: not self.has_class("detail-last", "hidden"), "the last task's line")
        self.assertFalse(self.displayed("task-outcome"), "no outcome above an empty console")
        self.assertFalse(self.console_shown())

    def test_a_running_task_shows_a_busy_sign_and_its_method_in_the_apps_face(self):
        self.load(hold=["start_install"])
        self.open_card("claude-code")
        self.assertFalse(self.displayed("task-busy"))
        self.click("btn-install")
        self.assertTrue(self.displayed("task-busy"))
        self.assertTrue(self.displayed("task-elapsed"))
        faces = self.js("""return ['app', 'stdout'].map(kind => {
            const line = document.createElement('span'); line.className = 'terminal-line ' + kind;
            document.getElementById('terminal').appendChild(line);
            const face = getComputedStyle(line).fontFamily; line.remove(); return face; })""")
        self.assertNotEqual(faces[0], faces[1])
        self.assertEqual(self.terminal()[1][0], "app")
        self.settle("start_install", ok=7)
        self.emit("install:complete:claude-code", complete("claude-code", 7, 0, "installed"))
        self.wait_until(lambda: not self.displayed("task-busy"), "the busy sign gone")

    def test_the_chosen_method_stays_after_a_task_until_the_tool_is_opened_again(self):
        diagnoses = {"codex-cli": {"ok": diagnosis(install=0)}}
        self.load(diagnose_tool={"byTool": {**{t["id"]: {"ok": diagnosis()} for t in fixtures.TOOLS}, **diagnoses}})
        self.open_card("codex-cli")
        self.wait_diagnosed(1)
        self.driver.find_element("css selector", '#install-method option[value="1"]').click()
        self.click("btn-install")
        self.wait_until(lambda: self.calls("start_install"), "start_install")
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 0, "installed"))
        self.wait_diagnosed(2)
        self.assertEqual(self.js("return document.getElementById('install-method').value"), "1")
        self.assertEqual(self.text("install-script"), fixtures.CODEX_LINUX_B)
        self.reopen("codex-cli")
        self.wait_diagnosed(3)
        self.assertEqual(self.js("return document.getElementById('install-method').value"), "0")

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def test_escape_and_alt_left_go_back_and_dialogs_keep_escape(self):
        for name, press in (("escape", lambda: self.keys(Keys.ESCAPE)),
                            ("alt+left", lambda: ActionChains(self.driver).key_down(Keys.ALT)
                             .send_keys(Keys.ARROW_LEFT).key_up(Keys.ALT).perform())):
            with self.subTest(key=name):
                self.open_card("claude-code")
                press()
                self.assertTrue(self.has_class("view-dashboard", "view-active"))
                self.assertEqual(self.js("return document.activeElement.dataset.toolId"), "claude-code")
        self.open_card("claude-code")
        self.click("btn-uninstall")
        self.keys(Keys.ESCAPE)
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertTrue(self.has_class("view-detail", "view-active"))

    def test_the_cooldown_names_its_day_with_the_year_when_it_is_another(self):
        cases = [
            ("%d-06-15T12:00:00Z" % THIS_YEAR, {"zh": "6月15日", "en": "Jun 15"}),
            ("%d-01-03T12:00:00Z" % (THIS_YEAR + 1), {"zh": "%d年1月3日" % (THIS_YEAR + 1), "en": "Jan 3, %d" % (THIS_YEAR + 1)}),
        ]
        for until, day in cases:
            held = {"version": "2.1.6", "reason": "min_release_age", "until": until}
            updates = [fixtures.update("claude-code", "2.1.0", "npm", "2.1.6", "2.1.5", held_back=held)]
            for language in ("zh", "en"):
                with self.subTest(until=until, language=language):
                    self.load_in(language, check_updates={"ok": updates})
                    self.open_card("claude-code")
                    expected = {"zh": "冷却期：2.1.6 将于 %s 后提供", "en": "Cooldown: 2.1.6 will be offered after %s"}
                    self.wait_until(lambda: self.text("update-held") == expected[language] % day[language],
                                    "the cooldown's note, not %r" % self.text("update-held"))


if __name__ == "__main__":
    unittest.main()
