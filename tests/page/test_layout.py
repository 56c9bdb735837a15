"""The detail view's layout at the window's first size and at its minimum, and how scripts wrap."""

import unittest

import fixtures
from harness import HERE, BridgeTest

LAYOUT_JS = (HERE / "layout.js").read_text(encoding="utf-8")
SIZES = [(900, 820), (850, 650), (1600, 1000)]


class LayoutTest(BridgeTest):
    def tearDown(self):
        self.resize(900, 820)
        super().tearDown()

    def resize(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.wait_until(lambda: self.js("return [innerWidth, innerHeight]") == [width, height], "the new size")

    def probe(self, call, *args):
        return self.js("return (function () {%s})().%s" % (LAYOUT_JS, call), *args)

    def test_detail_view_fits_the_window(self):
        for width, height in SIZES:
            for tool_id in ("hermes-agent", "opencode"):
                with self.subTest(size=(width, height), tool=tool_id):
                    self.resize(width, height)
                    self.reopen(tool_id)
                    self.assertEqual(self.probe("detail()")["problems"], [])
                    self.shot("layout-%s-%dx%d" % (tool_id, width, height))
            with self.subTest(size=(width, height), console="full"):
                self.js("for (let i = 0; i < 300; i++) window.__appendTerminal('stdout', 'line ' + i)")
                layout = self.probe("detail()")
                self.assertEqual(layout["problems"], [])
                self.assertIn("terminal", layout["scrolling"])

    def test_history_columns_show_their_words_whole_in_both_languages(self):
        kinds = ("install", "uninstall", "update")
        outcomes = ("succeeded", "failed", "cancelled", "unverified", "running", "interrupted")
        records = [fixtures.record("r%d" % n, "hermes-agent", kinds[n % 3], outcome, "2026-12-15T09:00:00.000Z",
                                   None if outcome in ("running", "interrupted") else "2026-12-15T10:02:03.000Z")
                   for n, outcome in enumerate(outcomes * 2)]
        # An update's versions share the tool's column.
        records += [fixtures.record("v%d" % n, "hermes-agent", "update", outcome, "2026-12-15T09:00:00.000Z",
                                    "2026-12-15T10:02:03.000Z", from_version="0.177.3-alpha.12", to_version="0.180.0")
                    for n, outcome in enumerate(("succeeded", "unverified"))]
        # The verdicts' words, where the records have them.
        verdicts = ("installed", "updated", "downgraded", "reinstalled", "rolled_back", "uninstalled", "unchanged",
                    "hidden", "not_found", "wrong_version", "failed", "cancelled")
        records += [fixtures.record("d%d" % n, "hermes-agent", "reinstall", "succeeded", "2026-12-15T09:00:00.000Z",
                                    "2026-12-15T10:02:03.000Z", verdict=verdict) for n, verdict in enumerate(verdicts)]
        cut = """return [...document.querySelectorAll('.history-row > span')]
                   .filter((s) => s.scrollWidth > s.clientWidth).map((s) => s.textContent)"""
        for language in ("en", "zh"):
            self.open_page(fixtures.bilingual_bridge(language=language, get_history={"ok": records}))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            for width, height in SIZES:
                with self.subTest(language=language, size=(width, height)):
                    self.resize(width, height)
                    self.click("btn-history")
                    self.wait_until(lambda: self.js(
                        "return document.querySelectorAll('.history-row[data-record-id]').length") == len(records),
                        "the rows")
                    self.assertEqual(self.js(cut), [])
                    if width == 850:
                        self.shot("history-columns-%s" % language)
                    self.js("document.querySelector('#history-modal [data-close]').click()")

    def test_history_dialog_fits_the_window(self):
        records = [fixtures.record("r%d" % n, "hermes-agent", "uninstall", "interrupted", "2026-12-15T09:00:00.000Z")
                   for n in range(40)]
        log = fixtures.log_page([("stderr", "x" * 300)] + [("stdout", "line %d" % n) for n in range(200)], 201)
        self.load(get_history={"ok": records}, read_task_log={"ok": log})
        for width, height in SIZES:
            self.resize(width, height)
            self.click("btn-history")
            self.wait_until(lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length"),
                            "the rows")
            with self.subTest(size=(width, height), view="list"):
                self.assertEqual(self.probe("history()"), [])
            self.driver.find_element("css selector", ".history-row[data-record-id]").click()
            self.wait_until(lambda: not self.has_class("btn-history-more", "hidden"), "the first page")
            with self.subTest(size=(width, height), view="log"):
                self.assertEqual(self.probe("history()"), [])
                self.shot("history-log-%dx%d" % (width, height))
            self.driver.find_element("css selector", "#history-modal .modal-close").click()

    def test_scripts_break_between_words(self):
        self.open_card("claude-code")
        boxes = [("install-script", fixtures.CLAUDE_LINUX_INSTALL),
                 ("uninstall-script", fixtures.CLAUDE_LINUX_UNINSTALL)]
        lines = set()
        for column in range(426, 150, -6):
            self.js("document.querySelector('.detail-grid').style.gridTemplateColumns = arguments[0]",
                    "%dpx 1fr" % column)
            for box, script in boxes:
                with self.subTest(column=column, box=box):
                    result = self.probe("cutWords(arguments[0])", box)
                    self.assertEqual(result["text"], script)
                    self.assertEqual(result["cut"], [], "room for %.1f px" % result["room"])
                    lines.add(result["lines"])
        # The widths tried take the scripts from one or two lines to many.
        self.assertLessEqual(min(lines), 2)
        self.assertGreaterEqual(max(lines), 6)
        self.shot("script-wrap-narrow")

        self.js("document.querySelector('.detail-grid').style.gridTemplateColumns = ''")
        self.click("btn-uninstall")
        for width in range(200, 500, 10):
            self.js("document.querySelector('#uninstall-confirm-modal .modal-content').style.width = arguments[0]",
                    "%dpx" % width)
            with self.subTest(dialog=width):
                result = self.probe("cutWords('uninstall-confirm-script')")
                self.assertEqual(result["text"], fixtures.CLAUDE_LINUX_UNINSTALL)
                self.assertEqual(result["cut"], [], "room for %.1f px" % result["room"])
        self.shot("uninstall-confirm-narrow")


if __name__ == "__main__":
    unittest.main()
