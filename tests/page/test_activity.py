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
        vendor = ("无法连接官方下载地址。请检查网络或代理设置后重试，或改用 npm 安装方法（它从 npm 仓库下载）。",
                  "The vendor’s download host could not be reached. Check the connection or the proxy settings and "
                  "try again, or use the npm install method (it downloads from the npm registry).")
        doctor = ("请查看下方「诊断」：它列出 PATH 中的每个副本、正在运行的是哪一个，以及修复命令。",
                  "See the diagnosis below: it lists every copy on PATH, the one that runs, and the command that "
                  "mends it.")
        eacces = ("提示: npm 的全局安装目录不可写 (EACCES)。请改用用户目录作为 npm 前缀，例如运行 "
                  "`npm config set prefix ~/.local`，并确保 ~/.local/bin 在 PATH 中，然后重试。",
                  "Hint: npm’s global install folder is not writable (EACCES). Use a folder of your own as npm’s "
                  "prefix, for example run `npm config set prefix ~/.local`, make sure ~/.local/bin is on PATH, "
                  "and try again.")
        pip = ("Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。"
               "请在虚拟环境中安装（python3 -m venv），或改用 pipx。",
               "Python’s environment is managed by the system (externally-managed-environment), so pip will not "
               "install into it. Install into a virtual environment (python3 -m venv) or use pipx.")
        engine = ("此版本需要更新的 Node.js (EBADENGINE)：npm 仍安装了它，但它可能无法运行。请升级 Node.js，"
                  "或选择一个本机 Node.js 能运行的版本。",
                  "This version needs a newer Node.js (EBADENGINE): npm installed it anyway, but it may not run. "
                  "Upgrade Node.js, or choose a version this machine’s Node.js runs.")
        runs = [{"path": "/usr/local/bin/codex", "resolved": "/usr/local/bin/codex", "version": "0.46.0",
                 "source": "npm", "runs": True, "prefix": "/usr/local"}]
        zh, en = 0, 1
        cases = [
            # (kind, exit code, outcome, hints, class, (zh text, en text), (zh hint, en hint))
            ("install", 0, "installed", [], "success", ("成功：已安装", "Succeeded: installed"), None),
            ("update", 0, "updated", [], "success", ("成功：已更新", "Succeeded: updated"), None),
            ("downgrade", 0, "downgraded", [], "success", ("成功：已降级", "Succeeded: downgraded"), None),
            ("reinstall", 0, "reinstalled", [], "success", ("成功：已重新安装", "Succeeded: reinstalled"), None),
            ("rollback", 0, "rolled_back", [], "success", ("成功：已回滚", "Succeeded: rolled back"), None),
            ("uninstall", 0, "uninstalled", [], "success", ("成功：已卸载", "Succeeded: uninstalled"), None),
            # An exit code of 0 that changed nothing the user runs, whatever the script said.
            ("install", 0, "unchanged", ["vendor_unreachable"], "error",
             ("未生效：运行的仍是原来的副本，安装没有改变它", "No effect: the install left the copy that runs as it was"),
             (vendor[zh] + " " + doctor[zh], vendor[en] + " " + doctor[en])),
            ("update", 0, "hidden", [], "error", ("未生效：另一个副本先运行", "No effect: another copy runs first"),
             doctor),
            ("uninstall", 0, "hidden", [], "error", ("未生效：仍有另一个副本在运行", "No effect: another copy still runs"),
             doctor),
            ("install", 0, "not_found", [], "error",
             ("未验证：安装后找不到命令", "Unverified: the command is not found after the install"), doctor),
            ("update", 0, "wrong_version", ["npm_ebadengine"], "error",
             ("未验证：运行的是 0.46.0，而不是 0.47.0", "Unverified: 0.46.0 runs instead of 0.47.0"),
             (engine[zh] + " " + doctor[zh], engine[en] + " " + doctor[en])),
            ("install", 6, "failed", ["vendor_unreachable"], "error", ("失败（exit 6）", "Failed (exit 6)"), vendor),
            ("install", 243, "failed", ["npm_eacces"], "error", ("失败（exit 243）", "Failed (exit 243)"), eacces),
            ("install", 1, "failed", ["pip_externally_managed"], "error", ("失败（exit 1）", "Failed (exit 1)"), pip),
            ("install", 127, "failed", [], "error", ("失败（exit 127）", "Failed (exit 127)"),
             ("找不到脚本需要的程序 (exit 127)：请先安装上方输出中提到的命令，然后重试。",
              "A program the script needs was not found (exit 127): install the command named in the output "
              "above, then try again.")),
            ("install", 3, "failed", [], "error", ("失败（exit 3）", "Failed (exit 3)"), None),
            ("update", None, "cancelled", [], "cancelled", ("已取消", "Cancelled"), None),
        ]
        for language in ("zh", "en"):
            place = zh if language == "zh" else en
            for kind, exit_code, outcome, hints, tone, text, hint in cases:
                with self.subTest(language=language, kind=kind, outcome=outcome):
                    self.open_page(fixtures.bilingual_bridge(language=language))
                    self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                    self.open_card("codex-cli")
                    event = "uninstall" if kind == "uninstall" else "install"
                    self.start(event)
                    self.wait_until(lambda: self.calls("start_" + event), "the start")
                    self.assertTrue(self.has_class("task-outcome", "hidden"))
                    # The output says nothing the page could read a cause from: the codes do.
                    task_id = 2 if kind == "uninstall" else 1
                    self.emit(event + ":output:codex-cli", output("codex-cli", task_id, "curl: (6) Could not resolve host",
                                                                 "stderr"))
                    verified = {"verified": fixtures.found("0.46.0")} if exit_code == 0 else {}
                    self.emit("%s:complete:codex-cli" % event,
                              complete("codex-cli", task_id, exit_code, outcome=outcome, kind=kind, hints=hints,
                                       copies_after=runs, expected_version="0.47.0", **verified))
                    self.assertEqual(self.outcome(),
                                     ["task-outcome " + tone, text[place], hint[place] if hint else None])
        self.shot("task-outcome-wrong-version-en")

    def test_the_outcome_is_kept_per_tool(self):
        self.open_card("codex-cli")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 6, outcome="failed",
                                                         hints=["vendor_unreachable"]))
        shown = self.outcome()
        self.assertEqual(shown[1], "失败（exit 6）")
        self.shot("task-outcome-network")
        # Another tool's console does not show it.
        self.click("btn-back")
        self.open_card("qwen-code")
        self.assertTrue(self.has_class("task-outcome", "hidden"))
        self.click("btn-back")
        self.open_card("codex-cli")
        # Its lines were seen and the console is fresh: no outcome above an empty console.
        self.assertTrue(self.has_class("task-outcome", "hidden"))
        # A task that ends while another tool is open keeps its lines, and its outcome above them.
        self.start("install")
        self.wait_until(lambda: len(self.calls("start_install")) == 2, "the second start")
        self.click("btn-back")
        self.open_card("qwen-code")
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 6, outcome="failed",
                                                         hints=["vendor_unreachable"]))
        self.click("btn-back")
        self.open_card("codex-cli")
        self.assertEqual(self.outcome(), shown)

    def test_a_new_task_takes_the_last_outcome_away_and_the_outcome_speaks_english(self):
        self.open_bilingual()
        self.open_card("codex-cli")
        self.start("install")
        self.wait_until(lambda: self.calls("start_install"), "the start")
        self.emit("install:output:codex-cli", output("codex-cli", 1, "curl: (28) Operation timed out"))
        self.emit("install:complete:codex-cli", complete("codex-cli", 1, 28, outcome="failed", hints=["vendor_unreachable"]))
        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.outcome()[1] == "Failed (exit 28)", "the English outcome")
        self.assertEqual(self.outcome()[2], "The vendor’s download host could not be reached. Check the connection or "
                                            "the proxy settings and try again, or use the npm install method (it "
                                            "downloads from the npm registry).")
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
