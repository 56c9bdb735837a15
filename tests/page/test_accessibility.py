"""axe-core on every view and dialog of the page, in both languages: no violation of WCAG 2.0 and
2.1 at levels A and AA (contrast included), with the page's tasks in every state they show."""

import os
import pathlib
import unittest

from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import diagnosis
from harness import PageTest
from test_doctor import CODEX, QWEN_TOO_OLD, diagnoses
from test_language import Tour

AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, resultTypes: ['violations']})
  .then((r) => done(r.violations.map((v) => [v.id, v.help,
    v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary.replace(/\\s+/g, ' '))])))
  .catch((e) => done([['axe failed', String(e), []]]));
"""


def axe_source():
    path = os.environ.get("ORVANTA_AXE")
    if not path or not pathlib.Path(path).is_file():
        raise unittest.SkipTest("axe-core not found (tests/page/run.sh installs it with npm)")
    return pathlib.Path(path).read_text(encoding="utf-8")


class AxeTest(Tour, PageTest):
    @classmethod
    def setUpClass(cls):
        cls.axe = axe_source()

    def violations(self):
        # Evaluated by the debugger, outside the page's content policy, like the page's own module.
        if not self.js("return !!window.axe"):
            self.driver.execute_cdp_cmd("Runtime.evaluate", {"expression": self.axe})
        self.driver.set_script_timeout(60)
        # Colours are judged once the buttons' transitions have ended, as a reader sees them; the
        # ring of work under way turns for as long as the work, in the colour of its button's text.
        self.wait_until(lambda: self.js("return document.getAnimations()"
                                        ".filter(a => a.effect.getTiming().iterations !== Infinity).length") == 0,
                        "the transitions")
        return self.driver.execute_async_script(RUN_AXE, AXE_TAGS)

    def seen(self, language):
        def check(name):
            with self.subTest(language=language, view=name):
                self.assertEqual(self.violations(), [])
        return check

    def test_every_view_and_dialog_in_both_languages(self):
        for language in ("zh", "en"):
            self.open_page(self.tour_bridge(system=language))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.tour(self.seen(language))

    def test_states_the_tour_does_not_reach(self):
        for language in ("zh", "en"):
            check = self.seen(language)
            # A running task (Cancel enabled, Install disabled), an update check that failed, a
            # timed-out check, an empty and a failed history, the uninstall dialog of a tool.
            self.open_page(self.tour_bridge(system=language, check_updates={"err": "registry unreachable"},
                                            verify_all_tools={"ok": [["qwen-code", fixtures.TIMED_OUT]]},
                                            get_history={"err": "Permission denied"}))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.wait_until(lambda: not self.has_class("update-check-note", "hidden"), "the failed check")
            check("dashboard with a failed check")
            self.open_card("qwen-code")
            self.click("btn-install")
            check("detail with a running task")
            self.click("btn-history")
            self.wait_until(lambda: self.js("return !!document.querySelector('.history-failure')"), "the failure")
            check("history that failed")
            self.driver.find_element("css selector", "#history-modal .modal-close").click()

    def test_a_console_past_its_size_and_the_verdicts_of_the_history(self):
        verdicts = ("installed", "unchanged", "hidden", "not_found", "wrong_version", "failed", "cancelled")
        records = [fixtures.record("v%d" % n, "codex-cli", "update", "succeeded", "2026-12-15T09:00:00.000Z",
                                   "2026-12-15T09:00:05.000Z", 0, verdict=v) for n, v in enumerate(verdicts)]
        for language in ("zh", "en"):
            check = self.seen(language)
            self.open_page(self.tour_bridge(system=language, get_history={"ok": records}))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.open_card("qwen-code")
            self.click("btn-install")
            self.js("for (let i = 0; i < 5010; i++) window.__appendTerminal('stdout', 'line ' + i)")
            self.wait_until(lambda: self.js("return !!document.querySelector('#terminal .terminal-trimmed')"), "the note")
            check("console with its earliest lines gone")
            self.click("btn-history")
            self.wait_until(lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length")
                            == len(records), "the rows")
            check("history with verdicts")
            self.driver.find_element("css selector", "#history-modal .modal-close").click()

    def test_version_states(self):
        rows = [fixtures.update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5", rollback="2.0.9")] + fixtures.UPDATES[1:]
        for language in ("zh", "en"):
            check = self.seen(language)
            self.open_page(self.tour_bridge(system=language, check_updates={"ok": rows}, hold=["list_versions"]))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the update check")
            self.open_card("claude-code")
            check("versions being read")
            self.js("__fake.hold.delete('list_versions')")
            self.settle("list_versions", ok=fixtures.VERSIONS, tool="claude-code")
            self.wait_until(lambda: self.el("version-picker").is_enabled(), "the versions")
            Select(self.el("version-picker")).select_by_value("2.1.6")
            self.assertFalse(self.has_class("version-hint", "hidden"))
            self.assertFalse(self.has_class("btn-rollback", "hidden"))
            check("a version this machine cannot run, and a roll-back")
            Select(self.el("version-picker")).select_by_value("2.1.5")
            self.click("btn-install-version")
            check("a chosen version being installed")
            for tool_id, state in (("hermes-agent", "no version list"), ("opencode", "a version list that failed")):
                self.click("btn-back")
                self.open_card(tool_id)
                self.wait_until(lambda: not self.has_class("version-note", "hidden"), "the note")
                check(state)

    def test_diagnosis_states(self):
        answers = diagnoses({"codex-cli": {"ok": CODEX}, "qwen-code": {"ok": diagnosis(findings=[QWEN_TOO_OLD])}})
        for language in ("zh", "en"):
            check = self.seen(language)
            self.open_page(self.tour_bridge(system=language, diagnose_tool=answers, hold=["diagnose_tool"]))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.open_card("codex-cli")
            # axe judges the contrast of what is in view only.
            self.js("document.getElementById('doctor-block').scrollIntoView()")
            check("a diagnosis under way")
            self.settle("diagnose_tool", ok=CODEX, tool="codex-cli")
            self.wait_until(lambda: not self.has_class("doctor-result", "hidden"), "the diagnosis")
            for part in ("doctor-copies", "doctor-findings"):
                self.js("document.getElementById(arguments[0]).scrollIntoView()", part)
                check("a diagnosis with findings of every severity and their fixes: " + part)
            # The diagnosis chose npm's uninstall method; the vendor's deletes ~/.codex too.
            Select(self.el("uninstall-method")).select_by_value("0")
            self.click("btn-uninstall")
            self.wait_until(lambda: not self.has_class("uninstall-confirm-notes", "hidden"), "the warnings")
            check("an uninstall dialog with its warnings")
            self.click_close("uninstall-confirm-modal")
            self.click("btn-diagnose")
            self.settle("diagnose_tool", err="Tool not found", tool="codex-cli")
            self.wait_until(lambda: self.has_class("doctor-note", "doctor-failed"), "the failure")
            self.js("document.getElementById('doctor-block').scrollIntoView()")
            check("a diagnosis that failed")
            self.click("btn-back")
            self.open_card("qwen-code")
            self.settle("diagnose_tool", ok=diagnosis(findings=[QWEN_TOO_OLD]), tool="qwen-code")
            self.wait_until(lambda: not self.has_class("doctor-result", "hidden"), "the diagnosis")
            self.click("btn-install")
            self.wait_until(lambda: self.modal_open("install-confirm-modal"), "the confirmation")
            check("an install confirmation")
            self.click_close("install-confirm-modal")

    def hover_all(self, selector):
        """Puts every element matching `selector` under the pointer at once (CSS :hover forced)."""
        cdp = self.driver.execute_cdp_cmd
        cdp("DOM.enable", {})
        cdp("CSS.enable", {})
        root = cdp("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        nodes = cdp("DOM.querySelectorAll", {"nodeId": root, "selector": selector})["nodeIds"]
        for node in nodes:
            cdp("CSS.forcePseudoState", {"nodeId": node, "forcedPseudoClasses": ["hover"]})
        return len(nodes)

    def test_buttons_and_cards_under_the_pointer(self):
        # Hover changes the buttons' colours (white on the danger red, on the darker greens and
        # blues): each such state must read as well as the resting one.
        self.open_page(self.tour_bridge(system="zh"))
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the update offer")
        self.assertGreater(self.hover_all(".btn, .tool-card, .link"), 5)
        self.assertEqual(self.violations(), [])
        self.open_card("claude-code")
        self.click("btn-install")
        self.wait_until(lambda: self.el("btn-cancel").is_enabled(), "the running task")
        self.assertGreater(self.hover_all(".btn, .link, .history-row"), 10)
        self.assertEqual(self.violations(), [])

    def test_development_mode(self):
        for browser in ("zh-CN", "en-US"):
            self.session.set_browser_language(browser)
            try:
                self.open_page()
                self.wait_until(lambda: self.cards(), "the development card")
            finally:
                self.session.set_browser_language("zh-CN")
            check = self.seen(browser)
            check("dashboard")
            self.open_card("claude-code")
            check("detail")
            self.click("btn-history")
            self.wait_until(lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length"),
                            "the sample rows")
            check("history")


if __name__ == "__main__":
    unittest.main()
