"""The console keeps the newest 5,000 lines of a task, one element each; the task's log keeps every
line, and a note over the console says how many earlier lines it holds and opens it."""

import unittest

from selenium.webdriver.common.by import By

import fixtures
from fixtures import log_page, record
from harness import HERE, BridgeTest

LAYOUT_JS = (HERE / "layout.js").read_text(encoding="utf-8")
CAP = 5000
TASK = 1  # what the fake bridge's start_install answers

EMIT_LINES_JS = """
const [tool, task, from, to] = arguments;
for (let i = from; i < to; i++) {
  window.__fake.emit('install:output:' + tool, {tool_id: tool, task_id: task, line: 'line ' + i, stream: 'stdout'});
}"""
CONSOLE_JS = """
const t = document.getElementById('terminal');
const lines = t.querySelectorAll('.terminal-line');
const note = t.querySelector('.terminal-trimmed');
return {count: lines.length, first: lines[0]?.textContent.replace(/\\n$/, ''),
        last: lines[lines.length - 1]?.textContent.replace(/\\n$/, ''),
        note: note ? note.querySelector('.terminal-trimmed-text').textContent : null,
        button: note ? note.querySelector('button').textContent : null,
        noteFirst: t.firstElementChild === note};"""


class ConsoleCapTest(BridgeTest):
    # The task's record in the history, beside an older one of the same tool and one of another.
    bridge_overrides = {
        "get_history": {"ok": [
            record("rec-other", "claude-code", "install", "succeeded", "2026-12-15T09:10:00.000Z", task_id=1),
            record("rec-task", "codex-cli", "install", "running", "2026-12-15T09:05:00.000Z", task_id=TASK),
            record("rec-older", "codex-cli", "install", "succeeded", "2026-12-15T09:00:00.000Z",
                   "2026-12-15T09:00:10.000Z", 0, verdict="installed", task_id=9),
        ]},
        "read_task_log": {"ok": log_page([("stdout", "line 0"), ("stdout", "line 1")], 2)},
    }

    def console(self):
        return self.js(CONSOLE_JS)

    def emit_lines(self, tool, start, end):
        self.js(EMIT_LINES_JS, tool, TASK, start, end)

    def start_codex(self):
        self.open_card("codex-cli")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("install:start:codex-cli", {"taskId": TASK, "toolId": "codex-cli"})

    def test_the_newest_lines_stay_and_the_note_counts_the_rest(self):
        self.start_codex()
        page_lines = self.console()["count"]  # the page's own start lines
        # Up to the cap nothing goes and no note shows.
        self.emit_lines("codex-cli", 0, CAP - page_lines)
        shown = self.console()
        self.assertEqual((shown["count"], shown["note"]), (CAP, None))
        self.emit_lines("codex-cli", CAP - page_lines, CAP - page_lines + 1)
        shown = self.console()
        self.assertEqual((shown["count"], shown["first"] != "line 0", shown["note"], shown["button"]),
                         (CAP, True, "较早的 1 行未在此显示，任务日志中有完整输出。", "打开日志"))
        total = 12345
        self.emit_lines("codex-cli", CAP - page_lines + 1, total)
        shown = self.console()
        hidden = total + page_lines - CAP
        self.assertEqual(shown, {"count": CAP, "first": "line %d" % (total - CAP), "last": "line %d" % (total - 1),
                                 "note": "较早的 %s 行未在此显示，任务日志中有完整输出。" % format(hidden, ","),
                                 "button": "打开日志", "noteFirst": True})
        # At the console's end the note still stands over the lines.
        self.painted()
        self.assertTrue(self.js("""const t = document.getElementById('terminal');
            const n = t.querySelector('.terminal-trimmed').getBoundingClientRect();
            return t.scrollTop > 0 && Math.abs(n.top - t.getBoundingClientRect().top) <= 1"""))
        self.shot("console-trimmed-zh")

        # The note opens the log of the task that wrote the lines, which has them all.
        self.driver.find_element(By.CSS_SELECTOR, "#terminal .terminal-open-log").click()
        self.wait_until(lambda: self.calls("read_task_log"), "the log to be read")
        self.assertEqual(self.calls("read_task_log")[0]["args"], {"recordId": "rec-task", "offset": 0, "limit": 1000})
        self.assertTrue(self.modal_open("history-modal"))
        self.wait_until(lambda: self.js("return document.querySelectorAll('#history-log .terminal-line').length") == 2,
                        "the log's first page")

    def test_a_task_of_a_tool_not_shown_keeps_its_newest_lines_too(self):
        self.start_codex()
        page_lines = self.console()["count"]
        self.click("btn-back")
        self.open_card("claude-code")
        self.emit_lines("codex-cli", 0, CAP + 250)
        self.emit("install:complete:codex-cli", fixtures.complete("codex-cli", TASK, 0, outcome="installed",
                                                                 **{"verified": fixtures.found("0.47.0")}))
        self.click("btn-back")
        self.open_card("codex-cli")
        shown = self.console()
        # The page's own lines went first, then the earliest output; the end's line is the last.
        hidden = page_lines + CAP + 250 + 1 - CAP
        self.assertEqual(shown, {"count": CAP, "first": "line %d" % (hidden - page_lines),
                                 "last": "✓ 安装完成 (exit 0) — 0.47.0",
                                 "note": "较早的 %d 行未在此显示，任务日志中有完整输出。" % hidden,
                                 "button": "打开日志", "noteFirst": True})

    def test_english_says_one_line_and_many(self):
        for count, words in ((1, "1 earlier line is not shown here; the task’s log has every line."),
                             (2345, "2,345 earlier lines are not shown here; the task’s log has every line.")):
            with self.subTest(hidden=count):
                self.open_page(fixtures.bilingual_bridge(language="en", **self.bridge_overrides))
                self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                self.start_codex()
                page_lines = self.console()["count"]
                self.emit_lines("codex-cli", 0, CAP - page_lines + count)
                self.assertEqual((self.console()["note"], self.console()["button"]), (words, "Open the log"))
        self.shot("console-trimmed-en")

    def test_the_note_fits_and_reads_at_the_window_sizes(self):
        for language in ("zh", "en"):
            self.open_page(fixtures.bilingual_bridge(language=language, **self.bridge_overrides))
            self.wait_until(lambda: len(self.cards()) == 5, "five cards")
            self.start_codex()
            self.emit_lines("codex-cli", 0, CAP + 10)
            for width, height in ((850, 650), (1600, 1000)):
                with self.subTest(language=language, size=(width, height)):
                    self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
                    self.wait_until(lambda: self.js("return innerWidth") == width, "the new size")
                    self.assertEqual(self.js("return (function () {%s})().detail()" % LAYOUT_JS)["problems"], [])
                    self.shot("console-trimmed-%s-%dx%d" % (language, width, height))
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 900, "height": 820, "deviceScaleFactor": 1, "mobile": False})


if __name__ == "__main__":
    unittest.main()
