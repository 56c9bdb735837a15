"""What the window shows of its work: cards before their checks answer, a refresh under way,
running tasks on their cards and in the title, and how a task ended, under the console header."""

import unittest

from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import complete, output
from harness import BridgeTest, PageTest

OUTCOME_JS = """const box = document.getElementById('task-outcome');
  return [box.className, document.getElementById('task-outcome-text').textContent,
          document.getElementById('task-outcome-hint').classList.contains('hidden') ? null
            : document.getElementById('task-outcome-hint').textContent];"""


def open_bilingual(test, **overrides):
    test.open_page(fixtures.bilingual_bridge(**overrides))
    test.wait_until(lambda: len(test.cards()) == 5 and all("checking" not in c[3] for c in test.cards()),
                    "the five cards' statuses")


BridgeTest.open_bilingual = open_bilingual


class StatusesAsTheyComeTest(PageTest):
    def test_cards_come_before_their_checks_and_a_check_that_did_not_answer_says_so(self):
        self.open_page(fixtures.bridge(hold=["verify_all_tools"]))
        self.wait_until(lambda: len(self.cards()) == 5, "the cards before the check")
        self.assertEqual({c[2:] for c in self.cards()}, {("检测中…", "status-badge checking")})
        self.shot("dashboard-checking")
        self.settle("verify_all_tools", ok=[["claude-code", fixtures.found("2.1.0")],
                                            ["codex-cli", fixtures.TIMED_OUT]])
        self.wait_until(lambda: self.badge("claude-code") == "已安装", "the statuses")
        self.assertEqual([c[2:] for c in self.cards()], [
            ("已安装", "status-badge installed"),
            ("无响应", "status-badge no-answer"),
            # Tools the answer does not mention were not checked.
            ("未检测", "status-badge unknown"), ("未检测", "status-badge unknown"), ("未检测", "status-badge unknown"),
        ])
        self.shot("dashboard-no-answer")

    def test_a_refresh_shows_that_it_works_and_a_second_click_waits_for_it(self):
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: ("claude-code", "Claude Code", "已安装", "status-badge installed") in self.cards(),
                        "the statuses")
        self.js("__fake.hold.add('verify_all_tools')")
        self.click("btn-refresh")
        self.wait_until(lambda: self.pending(), "the refresh's check")
        state = "return [document.getElementById('btn-refresh').getAttribute('aria-disabled'), " \
                "document.getElementById('btn-refresh').className, document.activeElement.id]"
        self.assertEqual(self.js(state), ["true", "btn btn-ghost busy", "btn-refresh"])
        self.shot("refresh-busy")
        before = len(self.calls())
        self.click("btn-refresh")
        self.assertEqual(len(self.calls()), before, "a click during the refresh called the back end")
        # The refresh verifies twice (its reload, then once more).
        self.settle("verify_all_tools", ok=[])
        self.settle("verify_all_tools", ok=[])
        self.wait_until(lambda: self.js(state)[0] is None, "the end of the refresh")
        self.assertEqual(self.js(state)[1], "btn btn-ghost")
        # Statuses the answers did not mention stay.
        self.assertEqual(self.badge("claude-code"), "已安装")


class EnglishStatesTest(PageTest):
    """The same states in English, for the screenshots and for the words."""

    def test_checking_no_answer_refresh_and_running_in_english(self):
        open_bilingual_held(self, "en", hold=["verify_all_tools", "start_install"])
        self.wait_until(lambda: len(self.cards()) == 5, "the cards before the check")
        self.assertEqual({c[2:] for c in self.cards()}, {("Checking…", "status-badge checking")})
        self.shot("dashboard-checking-en")
        self.settle("verify_all_tools", ok=[["claude-code", fixtures.found("2.1.0")],
                                            ["codex-cli", fixtures.TIMED_OUT]])
        self.wait_until(lambda: self.badge("codex-cli") == "No answer", "the statuses")
        self.assertEqual(self.badge("qwen-code"), "Not checked")
        self.click("btn-refresh")
        self.wait_until(lambda: self.pending(), "the refresh's check")
        self.assertTrue(self.has_class("btn-refresh", "busy"))
        self.shot("dashboard-no-answer-refresh-busy-en")
        self.settle("verify_all_tools", ok=[])
        self.settle("verify_all_tools", ok=[])
        self.wait_until(lambda: not self.has_class("btn-refresh", "busy"), "the end of the refresh")
        self.open_card("codex-cli")
        self.click("btn-install")
        self.settle("start_install", ok=1)
        self.wait_until(lambda: self.text("task-elapsed").startswith("Elapsed 0:0"), "the elapsed time")
        self.click("btn-back")
        self.assertEqual(self.badge("codex-cli"), "Installing…")
        self.assertEqual(self.js("return document.title"), "Installing Codex CLI — Orvanta")
        self.shot("dashboard-running-en")


def open_bilingual_held(test, language, hold):
    test.open_page(fixtures.bilingual_bridge(language=language, hold=hold))


class RunningTasksTest(BridgeTest):
    bridge_overrides = {"hold": ["start_install", "start_uninstall"]}

    def title(self):
        return self.js("return document.title")

    def test_a_running_task_shows_on_its_card_in_the_title_and_as_elapsed_time(self):
        self.open_card("codex-cli")
        self.start("install")
        self.settle("start_install", ok=1)
        self.assertEqual([c[2:] for c in self.cards() if c[0] == "codex-cli"],
                         [("安装中…", "status-badge running")])
        self.assertEqual(self.title(), "正在安装 Codex CLI — Orvanta")
        self.wait_until(lambda: self.text("task-elapsed").startswith("已用时 0:0"), "the elapsed time")
        self.assertFalse(self.has_class("task-elapsed", "hidden"))
        self.shot("task-running")
        # A second task, of another tool.
        self.click("btn-back")
        self.open_card("claude-code")
        self.assertTrue(self.has_class("task-elapsed", "hidden"), "the other tool's clock is shown")
        self.start("uninstall")
        self.settle("start_uninstall", ok=2)
        self.assertEqual(self.badge("claude-code"), "卸载中…")
        self.assertEqual(self.title(), "2 个任务进行中 — Orvanta")
        self.emit("uninstall:complete:claude-code", complete("claude-code", 2, 0, verified=fixtures.NOT_FOUND))
        self.assertEqual(self.title(), "正在安装 Codex CLI — Orvanta")
        self.assertEqual(self.badge("claude-code"), "未安装")
        self.assertTrue(self.has_class("task-elapsed", "hidden"))
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 0, verified=fixtures.found("0.46.0")))
        self.assertEqual(self.title(), "Orvanta")
        self.assertEqual(self.badge("codex-cli"), "已安装")

    def test_the_title_follows_the_language(self):
        self.open_bilingual(hold=["start_install"])
        self.open_card("codex-cli")
        self.start("install")
        self.settle("start_install", ok=1)
        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.title() == "Installing Codex CLI — Orvanta", "the English title")
        self.assertEqual(self.badge("codex-cli"), "Installing…")


class OutcomeTest(BridgeTest):
    """The line under the console header: how the shown tool's last task ended, and one hint for the
    common causes of a failure, taken from the task's own output."""

    def outcome(self):
        return self.js(OUTCOME_JS)

    def test_how_a_task_ended_and_what_to_do(self):
        network = ("失败（exit 6）", "网络不可达：无法连接到下载地址。请检查网络连接或代理设置后重试。")
        cases = [
            # (exit code, output lines, outcome class, text, hint)
            (None, [], "cancelled", "已取消", None),
            (6, ["  % Total", "curl: (6) Could not resolve host: claude.example.invalid"], "error") + network,
            (7, ["curl: (7) Failed to connect to example.invalid port 443"], "error",
             "失败（exit 7）", network[1]),
            (1, ["npm error code ENOTFOUND", "npm error errno ENOTFOUND"], "error", "失败（exit 1）", network[1]),
            (1, ["npm ERR! code EAI_AGAIN"], "error", "失败（exit 1）", network[1]),
            (243, ["npm error code EACCES", "npm error syscall mkdir"], "error", "失败（exit 243）",
             "权限不足 (EACCES)：安装目录不可写。请改用自己有写权限的目录，或查看上方输出。"),
            (127, ["bash: line 1: git: command not found"], "error", "失败（exit 127）",
             "找不到脚本需要的程序 (exit 127)：请先安装上方输出中提到的命令，然后重试。"),
            (1, ["error: externally-managed-environment", "× This environment is externally managed"], "error",
             "失败（exit 1）", "Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。"
             "请在虚拟环境中安装（python3 -m venv），或改用 pipx。"),
            (3, ["something else went wrong"], "error", "失败（exit 3）", None),
            (0, [], "success", "成功", None),
        ]
        for exit_code, lines, tone, text, hint in cases:
            with self.subTest(exit_code=exit_code, lines=lines):
                self.load()
                self.open_card("codex-cli")
                self.start("install")
                self.wait_until(lambda: self.calls("start_install"), "the start")
                self.assertTrue(self.has_class("task-outcome", "hidden"))
                for line in lines:
                    self.emit("install:output:codex-cli", output("codex-cli", 1, line, "stderr"))
                verified = {"verified": fixtures.found("0.46.0")} if exit_code == 0 else {}
                self.emit("install:complete:codex-cli", complete("codex-cli", 1, exit_code, **verified))
                self.assertEqual(self.outcome(), ["task-outcome " + tone, text, hint])
                if exit_code == 6:
                    self.shot("task-outcome-network")
                    # Another tool's console does not show it; coming back does.
                    self.click("btn-back")
                    self.open_card("qwen-code")
                    self.assertTrue(self.has_class("task-outcome", "hidden"))
                    self.click("btn-back")
                    self.open_card("codex-cli")
                    self.assertEqual(self.outcome()[1:], [text, hint])

    def test_a_new_task_takes_the_last_outcome_away_and_the_outcome_speaks_english(self):
        self.open_bilingual()
        self.open_card("codex-cli")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("install:output:codex-cli", output("codex-cli", 1, "curl: (28) Operation timed out"))
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 28))
        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.outcome()[1] == "Failed (exit 28)", "the English outcome")
        self.assertEqual(self.outcome()[2], "The network is unreachable: the download could not be reached. "
                                            "Check the connection or the proxy settings and try again.")
        self.shot("task-outcome-network-en")
        self.start("install")
        self.wait_until(lambda: len(self.calls("start_install")) == 2, "the second start")
        self.assertTrue(self.has_class("task-outcome", "hidden"))

    def test_an_error_event_ends_the_task(self):
        # No complete event follows an error: the task is over and its buttons are ready.
        self.open_card("codex-cli")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("install:error:codex-cli", {"tool_id": "codex-cli", "task_id": 1,
                                              "message": "Wait failed: No child processes (os error 10)"})
        self.assertEqual(self.outcome(), ["task-outcome error", "失败：Wait failed: No child processes (os error 10)",
                                          None])
        self.assertEqual(self.badge("codex-cli"), "未安装")
        self.assertEqual(self.js("return document.title"), "Orvanta")
        self.assertFalse(self.el("btn-install").get_property("disabled"))


if __name__ == "__main__":
    unittest.main()
