"""The detail view's layout in the real window, at its first size and at its minimum."""
import os
import unittest

import support
from test_app import AppCase

with open(os.path.join(support.ROOT, "tests", "page", "layout.js"), encoding="utf-8") as _f:
    LAYOUT_JS = _f.read()

SIZES = [(900, 820), (850, 650)]
SCRIPT_BOXES = ["install-script", "uninstall-script"]


class Layout(AppCase):
    def tearDown(self):
        self.resize(900, 820)

    def resize(self, width, height):
        self.driver.set_window_size(width, height)
        support.wait_until(lambda: self.js("return [innerWidth, innerHeight]") == [width, height],
                           what="an inner size of %dx%d" % (width, height))

    def probe(self, call, *args):
        return self.js("return (function () {%s})().%s" % (LAYOUT_JS, call), *args)

    def test_detail_view_fits_the_window(self):
        for width, height in SIZES:
            for tool_id, name in (("hermes-agent", "Hermes Agent"), ("claude-code", "Claude Code")):
                with self.subTest(size=(width, height), tool=tool_id):
                    self.resize(width, height)
                    self.open_tool(tool_id, name)
                    layout = self.probe("detail()")
                    self.assertEqual(layout["problems"], [])
                    self.assertIn("detail-info", layout["scrolling"])
                    for box in SCRIPT_BOXES:
                        self.assertEqual(self.probe("cutWords(arguments[0])", box)["cut"], [], box)
                    self.shot("app-layout-%s-%dx%d" % (tool_id, width, height))

    def test_scripts_break_between_words(self):
        # The window's own line breaking, over column widths from wide to narrow.
        self.open_tool("claude-code", "Claude Code")
        self.addCleanup(self.js, "document.querySelector('.detail-grid').style.gridTemplateColumns = ''")
        lines = set()
        for column in range(420, 150, -10):
            self.js("document.querySelector('.detail-grid').style.gridTemplateColumns = arguments[0]",
                    "%dpx 1fr" % column)
            for box in SCRIPT_BOXES:
                with self.subTest(column=column, box=box):
                    result = self.probe("cutWords(arguments[0])", box)
                    self.assertEqual(result["cut"], [], "room for %.1f px" % result["room"])
                    lines.add(result["lines"])
        self.assertLessEqual(min(lines), 2)
        self.assertGreaterEqual(max(lines), 6)


if __name__ == "__main__":
    unittest.main()
