"""The task history dialog with the fake bridge: the list of past tasks, a task's log read a page at
a time, the log folder, failures and the dialog's keyboard and focus behaviour."""

import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import fixtures
from fixtures import log_page, record
from harness import DANGER_RGB, SUCCESS_RGB, BridgeTest, PageTest, session

TEXT2_RGB = "rgb(157, 167, 179)"
WARN_RGB = "rgb(210, 153, 34)"
ACCENT_RGB = "rgb(88, 166, 255)"
STDOUT_RGB = "rgb(201, 209, 217)"
# Eight hours ahead of UTC all year, so that the expected local times do not depend on the date.
TIMEZONE = "Asia/Shanghai"

ROWS = [
    # (record, time, tool, kind, outcome word, outcome class, colour, duration)
    (record("r6", "claude-code", "install", "succeeded", "2026-12-15T09:00:00.123Z", "2026-12-15T09:00:12.500Z", 0),
     "2026-12-15 17:00:00", "Claude Code", "安装", "成功", "outcome-succeeded", SUCCESS_RGB, "12 秒"),
    (record("r5", "codex-cli", "update", "failed", "2026-12-15T08:50:00.000Z", "2026-12-15T08:53:05.400Z", 1),
     "2026-12-15 16:50:00", "Codex CLI", "更新", "失败", "outcome-failed", DANGER_RGB, "3 分 5 秒"),
    (record("r4", "qwen-code", "uninstall", "cancelled", "2026-12-14T23:59:59.900Z", "2026-12-15T00:00:00.300Z"),
     "2026-12-15 07:59:59", "Qwen Code", "卸载", "已取消", "outcome-cancelled", TEXT2_RGB, "<1 秒"),
    # A tool the catalog no longer has is shown by its id.
    (record("r3", "retired-tool", "install", "unverified", "2026-12-14T16:30:00.000Z", "2026-12-14T17:32:10.000Z", 0,
            log_complete=False),
     "2026-12-15 00:30:00", "retired-tool", "安装", "未验证", "outcome-unverified", WARN_RGB, "1 时 2 分"),
    (record("r2", "hermes-agent", "install", "running", "2026-12-15T09:10:00.000Z"),
     "2026-12-15 17:10:00", "Hermes Agent", "安装", "运行中", "outcome-running", ACCENT_RGB, "—"),
    (record("r1", "opencode", "install", "interrupted", "2026-06-01T04:05:06.000Z"),
     "2026-06-01 12:05:06", "OpenCode", "安装", "已中断", "outcome-interrupted", WARN_RGB, "—"),
]
HISTORY = [row[0] for row in ROWS]


class HistoryPage:
    """Reading and driving what the history dialog shows."""

    def rows(self):
        """[(record id, time, tool, kind, outcome, outcome classes, outcome colour, duration)]."""
        return [tuple(r) for r in self.js("""
            return [...document.querySelectorAll('#history-list .history-row')].map(r => {
              const o = r.querySelector('.history-outcome');
              return [r.dataset.recordId, ...['.history-time', '.history-tool', '.history-kind']
                        .map(s => r.querySelector(s).textContent),
                      o.textContent, o.className.replace('history-outcome', '').trim(), getComputedStyle(o).color,
                      r.querySelector('.history-duration').textContent];
            })""")]

    def list_text(self):
        """The text of the list when it holds no rows (a waiting, empty or failure text)."""
        return self.js("return document.getElementById('history-list').textContent")

    def log_lines(self):
        """[(stream class, text, colour)] of the log shown."""
        return [tuple(l) for l in self.js("""
            return [...document.querySelectorAll('#history-log .terminal-line')].map(l => [
              l.className.replace('terminal-line', '').trim(), l.textContent.replace(/\\n$/, ''),
              getComputedStyle(l).color])""")]

    def log_count(self):
        return self.js("return document.querySelectorAll('#history-log .terminal-line').length")

    def shown(self, element_id):
        return not self.has_class(element_id, "hidden")

    def held(self, cmd):
        """The arguments of the held calls of cmd, oldest first."""
        return [c["args"] for c in self.js("return window.__fake.pendingCalls()") if c["cmd"] == cmd]

    def open_history(self):
        self.click("btn-history")
        # The dialog's module loads when it first opens.
        self.wait_until(lambda: self.modal_open("history-modal"), "the history dialog")

    def choose(self, record_id):
        self.driver.find_element(By.CSS_SELECTOR, '#history-list .history-row[data-record-id="%s"]' % record_id).click()

    def active_id(self):
        return self.js("return document.activeElement && document.activeElement.id")


class HistoryListTest(HistoryPage, BridgeTest):
    bridge_overrides = {"get_history": {"ok": HISTORY}, "hold": ["get_history"]}

    def setUp(self):
        self.driver_tz(TIMEZONE)
        super().setUp()

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.driver_tz("")

    def driver_tz(self, zone):
        session().driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": zone})

    def test_rows_show_each_task(self):
        self.assertEqual(self.calls("get_history"), [])
        self.open_history()
        self.assertEqual(self.list_text(), "加载中…")
        self.settle("get_history", ok=HISTORY)
        self.wait_until(lambda: self.rows(), "the rows")
        self.assertEqual(self.rows(), [(r["record_id"],) + tuple(rest) for r, *rest in ROWS])
        self.assertEqual([c["args"] for c in self.calls("get_history")], [{}])
        self.shot("history-list")

        # Every opening asks again and shows what the back end answers now.
        self.click_close()
        self.open_history()
        self.assertEqual(self.list_text(), "加载中…")
        self.settle("get_history", ok=HISTORY[:1])
        self.wait_until(lambda: len(self.rows()) == 1, "the one row")
        self.assertEqual(len(self.calls("get_history")), 2)

    def test_an_update_shows_the_versions_it_went_from_and_to(self):
        records = [
            record("u3", "claude-code", "update", "succeeded", "2026-12-15T09:00:00.000Z", "2026-12-15T09:00:20.000Z", 0,
                   from_version="2.1.0", to_version="2.0.9"),
            # An update whose versions could not both be read, and a task that is no update.
            record("u2", "claude-code", "update", "failed", "2026-12-15T08:00:00.000Z", "2026-12-15T08:00:20.000Z", 1,
                   from_version="2.1.0"),
            record("u1", "codex-cli", "install", "succeeded", "2026-12-15T07:00:00.000Z", "2026-12-15T07:00:20.000Z", 0),
        ]
        self.open_history()
        self.settle("get_history", ok=records)
        self.wait_until(lambda: self.rows(), "the rows")
        cells = self.js("""return [...document.querySelectorAll('#history-list .history-tool')]
                             .map(c => [c.textContent, c.title, c.querySelector('.history-versions') !== null])""")
        self.assertEqual(cells, [["Claude Code 2.1.0 → 2.0.9", "Claude Code 2.1.0 → 2.0.9", True],
                                 ["Claude Code", "", False], ["Codex CLI", "", False]])
        self.assertEqual([r[3] for r in self.rows()], ["更新", "更新", "安装"])
        self.shot("history-update-versions")
        self.choose("u3")
        self.wait_until(lambda: self.text("history-log-title"), "the log's title")
        self.assertEqual(self.text("history-log-title"), "Claude Code · 更新 2.1.0 → 2.0.9 · 2026-12-15 17:00:00 · 成功")

    def test_texts_instead_of_rows(self):
        cases = [
            # (answer, text in the list, its colour)
            ({"ok": []}, "暂无任务记录", TEXT2_RGB),
            ({"err": "Cannot create /home/u/.local/state/orvanta: Permission denied (os error 13)"},
             "读取历史失败: Cannot create /home/u/.local/state/orvanta: Permission denied (os error 13)", DANGER_RGB),
            # An answer the page cannot read is no history.
            ({"ok": {"records": HISTORY}}, "暂无任务记录", TEXT2_RGB),
        ]
        for answer, text, colour in cases:
            with self.subTest(answer=answer):
                self.open_history()
                if "err" in answer:
                    self.settle("get_history", err=answer["err"])
                else:
                    self.settle("get_history", ok=answer["ok"])
                self.wait_until(lambda: self.list_text() != "加载中…", "the answer")
                self.assertEqual(self.list_text(), text)
                self.assertEqual(self.rows(), [])
                shown = self.driver.find_element(By.CSS_SELECTOR, "#history-list > *")
                self.assertEqual(self.color(shown), colour)
                # The rest of the page still works behind the dialog.
                self.click_close()
                self.open_card("claude-code")
                # The detail view asks the history for the tool's last task too.
                self.settle("get_history", ok=[])
                self.click("btn-back")

    def test_closing_returns_focus_to_the_history_button(self):
        closers = {
            "Escape": lambda: ActionChains(self.driver).send_keys(Keys.ESCAPE).perform(),
            "close button": self.click_close,
            "backdrop": lambda: self.driver.execute_script(
                "document.querySelector('#history-modal .modal-backdrop').click()"),
        }
        for name, close in closers.items():
            with self.subTest(closer=name):
                self.open_history()
                self.settle("get_history", ok=HISTORY)
                self.wait_until(lambda: self.rows(), "the rows")
                self.assertNotEqual(self.active_id(), "btn-history")
                close()
                self.assertFalse(self.modal_open("history-modal"))
                self.assertEqual(self.active_id(), "btn-history")
        # Escape closes the other dialogs too, and only the one that is open.
        self.click("btn-about")
        self.wait_until(lambda: self.modal_open("about-modal"), "the about dialog")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertFalse(self.modal_open("about-modal"))
        self.assertFalse(self.modal_open("history-modal"))
        self.assertEqual(self.active_id(), "btn-about")

    def test_a_task_that_ends_refreshes_the_open_list(self):
        self.open_history()
        self.settle("get_history", ok=HISTORY[1:])
        self.wait_until(lambda: self.rows(), "the rows")
        self.emit("install:complete:claude-code", fixtures.complete("claude-code", 9, 0))
        self.settle("get_history", ok=HISTORY)
        self.wait_until(lambda: len(self.rows()) == len(HISTORY), "the refreshed rows")
        self.assertEqual(self.rows()[0][0], "r6")

    def click_close(self):
        self.driver.find_element(By.CSS_SELECTOR, "#history-modal .modal-close").click()


# (verdict, the record's outcome, Chinese word, English word, class, colour): what the back end judged
# the task did, in the success colour only where the user got what the task was for.
VERDICTS = [
    ("installed", "succeeded", "已安装", "Installed", "outcome-succeeded", SUCCESS_RGB),
    ("updated", "succeeded", "已更新", "Updated", "outcome-succeeded", SUCCESS_RGB),
    ("downgraded", "succeeded", "已降级", "Downgraded", "outcome-succeeded", SUCCESS_RGB),
    ("reinstalled", "succeeded", "已重新安装", "Reinstalled", "outcome-succeeded", SUCCESS_RGB),
    ("rolled_back", "succeeded", "已回滚", "Rolled back", "outcome-succeeded", SUCCESS_RGB),
    ("uninstalled", "succeeded", "已卸载", "Uninstalled", "outcome-succeeded", SUCCESS_RGB),
    # Exit code 0, and nothing the user runs changed: no success, whatever the exit code said.
    ("unchanged", "unverified", "没有变化", "No change", "outcome-failed", DANGER_RGB),
    ("hidden", "unverified", "被遮住", "Hidden", "outcome-failed", DANGER_RGB),
    ("not_found", "unverified", "未找到", "Not found", "outcome-failed", DANGER_RGB),
    ("wrong_version", "unverified", "版本不符", "Wrong version", "outcome-failed", DANGER_RGB),
    ("failed", "failed", "失败", "Failed", "outcome-failed", DANGER_RGB),
    ("cancelled", "cancelled", "已取消", "Cancelled", "outcome-cancelled", TEXT2_RGB),
    # A verdict of a later back end is no verdict here: the record's outcome says what it can.
    ("vanished", "succeeded", "成功", "Succeeded", "outcome-succeeded", SUCCESS_RGB),
]


class HistoryVerdictTest(HistoryPage, PageTest):
    def test_each_record_says_its_verdict_in_both_languages(self):
        records = [record("v%02d" % n, "codex-cli", "update", outcome, "2026-12-15T09:00:00.000Z",
                          "2026-12-15T09:00:05.000Z", 0, verdict=verdict)
                   for n, (verdict, outcome, *_) in enumerate(VERDICTS)]
        for column, language in ((2, "zh"), (3, "en")):
            with self.subTest(language=language):
                self.open_page(fixtures.bilingual_bridge(language=language, get_history={"ok": records}))
                self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                self.open_history()
                self.wait_until(lambda: len(self.rows()) == len(records), "the rows")
                self.assertEqual([r[4:7] for r in self.rows()], [(v[column], v[4], v[5]) for v in VERDICTS])
                self.shot("history-verdicts-%s" % language)
                # The log's title says the verdict too.
                self.choose("v06")
                self.wait_until(lambda: self.text("history-log-title"), "the log's title")
                self.assertTrue(self.text("history-log-title").endswith(" · " + VERDICTS[6][column]))


class HistoryLogTest(HistoryPage, BridgeTest):
    bridge_overrides = {"get_history": {"ok": HISTORY}, "hold": ["read_task_log"]}

    def setUp(self):
        super().setUp()
        self.open_history()
        self.wait_until(lambda: self.rows(), "the rows")

    def test_log_pages_follow_next_offset(self):
        self.choose("r5")
        self.assertFalse(self.shown("history-list-view"))
        self.assertEqual(self.held("read_task_log"), [{"recordId": "r5", "offset": 0, "limit": 1000}])
        self.assertEqual(self.text("history-log-title").split(" · ")[:2], ["Codex CLI", "更新"])
        self.settle("read_task_log", ok=log_page([("stdout", "npm install -g codex"), ("stderr", "npm warn deprecated"),
                                                   ("stdout", "<b>not bold</b>")], 3))
        self.wait_until(lambda: self.log_count() == 3, "the first page")
        self.assertEqual(self.log_lines(), [("stdout", "npm install -g codex", STDOUT_RGB),
                                            ("stderr", "npm warn deprecated", DANGER_RGB),
                                            ("stdout", "<b>not bold</b>", STDOUT_RGB)])
        self.assertTrue(self.shown("btn-history-more"))
        self.shot("history-log")

        pages = [
            # (answer to 加载更多 after offset, lines shown afterwards, note, 加载更多 shown)
            ({"err": "Record not found"}, 3, "读取日志失败: Record not found", True),
            ({"ok": log_page([("stderr", "npm error code E404")], 4)}, 4, None, True),
            ({"ok": log_page([("stdout", "exit")])}, 5, None, False),
        ]
        offset = 3
        for answer, count, note, more in pages:
            with self.subTest(answer=answer):
                self.click("btn-history-more")
                self.assertEqual(self.held("read_task_log"), [{"recordId": "r5", "offset": offset, "limit": 1000}])
                self.settle("read_task_log", **answer)
                self.wait_until(lambda: self.log_count() == count and self.shown("history-log-note") == bool(note),
                                "the page's answer")
                if note:
                    self.assertEqual(self.text("history-log-note"), note)
                else:
                    offset = count
                self.assertEqual(self.shown("btn-history-more"), more)
        self.assertEqual(self.log_lines()[3], ("stderr", "npm error code E404", DANGER_RGB))

        # Back to the list, which is asked for again.
        calls = len(self.calls("get_history"))
        self.click("btn-history-back")
        self.assertTrue(self.shown("history-list-view"))
        self.assertFalse(self.shown("history-log-view"))
        self.wait_until(lambda: len(self.calls("get_history")) == calls + 1, "the list asked again")
        self.assertEqual(len(self.rows()), len(HISTORY))

    def test_an_incomplete_log_says_so_under_its_lines(self):
        self.choose("r3")
        self.settle("read_task_log", ok=log_page([
            ("stdout", "Downloading…"),
            ("system", "The log reached its size limit of 50 MB: 12 lines (4096 bytes) were left out")]))
        self.wait_until(lambda: self.log_count() == 2, "the page")
        self.assertEqual([line[0] for line in self.log_lines()], ["stdout", "system"])
        self.assertEqual(self.text("history-log-note"),
                         "此日志不完整：写入失败（磁盘空间不足或 I/O 错误）或已达到 50 MB 上限，任务的部分输出未记录。")
        # A complete log has no such note.
        self.click("btn-history-back")
        self.choose("r5")
        self.settle("read_task_log", ok=log_page([("stdout", "done")]))
        self.wait_until(lambda: self.log_count() == 1, "the other log")
        self.assertFalse(self.shown("history-log-note"))

    def test_a_long_log_is_read_as_the_reader_scrolls(self):
        self.choose("r6")
        self.settle("read_task_log", ok=log_page([("stdout", "line %d" % n) for n in range(1000)], 1000))
        self.wait_until(lambda: self.log_count() == 1000, "the first page")
        self.painted()
        self.assertEqual(self.held("read_task_log"), [], "the next page was asked for unasked")
        self.js("const b = document.getElementById('history-log'); b.scrollTop = b.scrollHeight")
        self.wait_until(lambda: self.held("read_task_log"), "the next page")
        self.assertEqual(self.held("read_task_log"), [{"recordId": "r6", "offset": 1000, "limit": 1000}])
        # An answer that does not move forward ends the reading instead of asking for it again.
        self.settle("read_task_log", ok=log_page([("stdout", "line 1000")], 1000))
        self.wait_until(lambda: self.log_count() == 1001, "the second page")
        self.js("const b = document.getElementById('history-log'); b.scrollTop = b.scrollHeight")
        self.painted()
        self.assertEqual(self.held("read_task_log"), [])
        self.assertFalse(self.shown("btn-history-more"))

    def test_an_answer_for_a_log_left_is_dropped(self):
        self.choose("r6")
        self.click("btn-history-back")
        self.wait_until(lambda: self.rows(), "the rows")
        self.choose("r4")
        self.settle("read_task_log", ok=log_page([("stdout", "from r6")]))
        self.settle("read_task_log", ok=log_page([("stdout", "from r4")]))
        self.wait_until(lambda: self.log_count(), "the log")
        self.painted()
        self.assertEqual([l[1] for l in self.log_lines()], ["from r4"])


class LogFolderTest(HistoryPage, BridgeTest):
    def test_folder_button_calls_open_log_folder(self):
        cases = [
            # (answer, note shown, path shown beside it)
            ({"err": "xdg-open failed with exit code 3"},
             "打开日志文件夹失败: xdg-open failed with exit code 3", "/home/user/.local/state/orvanta"),
            ({"ok": None}, None, None),
        ]
        self.open_history()
        for answer, note, path in cases:
            with self.subTest(answer=answer):
                calls = len(self.calls("open_log_folder"))
                self.set_response("open_log_folder", answer)
                self.click("btn-open-log-folder")
                self.wait_until(lambda: len(self.calls("open_log_folder")) == calls + 1, "the call")
                self.assertEqual(self.calls("open_log_folder")[-1]["args"], {})
                self.wait_until(lambda: self.shown("history-folder-note") == bool(note), "the note")
                self.wait_until(lambda: self.shown("history-folder-where") == bool(path), "the folder's path")
                if note:
                    self.assertEqual(self.text("history-folder-note"), note)
                    self.assertEqual(self.color(self.el("history-folder-note")), DANGER_RGB)
                    self.assertEqual(self.text("history-folder-path"), path)
                    self.click("btn-copy-folder")
                    self.wait_until(lambda: self.text("btn-copy-folder") == "已复制", "the copy's feedback")
                    self.shot("history-folder-not-opened")

    def test_without_a_history_folder_only_the_reason_shows(self):
        self.set_response("open_log_folder", {"err": "The task history cannot be written in /x: Permission denied"})
        self.set_response("get_log_folder", {"err": "The task history cannot be written in /x: Permission denied"})
        self.open_history()
        self.click("btn-open-log-folder")
        self.wait_until(lambda: self.shown("history-folder-note"), "the note")
        self.wait_until(lambda: len(self.calls("get_log_folder")) == 1, "the path asked for")
        self.assertFalse(self.shown("history-folder-where"))


class DevHistoryTest(HistoryPage, PageTest):
    def test_sample_records_and_a_paged_log(self):
        self.open_page()
        self.wait_until(lambda: self.cards(), "the development card")
        self.open_history()
        self.wait_until(lambda: self.rows(), "the sample rows")
        self.assertEqual(sorted({r[4] for r in self.rows()}), sorted(["成功", "失败", "已取消", "未验证", "运行中", "已中断"]))
        long = [r[0] for r in self.rows() if r[4] == "失败"][0]
        self.choose(long)
        self.wait_until(lambda: self.log_count() == 1000, "the first page")
        self.assertIn("stderr", {l[0] for l in self.log_lines()})
        self.click("btn-history-more")
        self.wait_until(lambda: self.log_count() == 2000, "the second page")
        self.click("btn-open-log-folder")
        self.assertEqual(self.text("history-folder-note"), "（dev 模式）无法打开日志文件夹")


if __name__ == "__main__":
    unittest.main()
