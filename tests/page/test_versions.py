"""Choosing a version and rolling back, through the fake bridge: the picker's versions and marks,
installing the chosen one, going back to the version the last update replaced, and when the page
asks the registry for the list."""

import unittest

from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import NO_VERSION_LIST, VERSIONS, complete, found, output, policy, update, version
from harness import BUSY, DANGER_RGB, READY
from test_updates import CheckedBridgeTest, offers

WARN_RGB = "rgb(210, 153, 34)"
TEXT2_RGB = "rgb(157, 167, 179)"
ZH_OPTIONS = [
    ["", "（请选择）"],
    ["2.2.0-beta.1", "2.2.0-beta.1（2026年12月14日 发布） · 预发布"],
    ["2.1.6", "2.1.6（2026年12月12日 发布） · 需要更新的 Node.js（>=22）"],
    ["2.1.5", "2.1.5（2026年12月10日 发布）"],
    ["2.1.0", "2.1.0（2026年11月20日 发布） · 已安装"],
    ["2.0.9", "2.0.9"],
]
EN_OPTIONS = [
    ["", "(choose one)"],
    ["2.2.0-beta.1", "2.2.0-beta.1 (released Dec 14, 2026) · pre-release"],
    ["2.1.6", "2.1.6 (released Dec 12, 2026) · needs a newer Node.js (>=22)"],
    ["2.1.5", "2.1.5 (released Dec 10, 2026)"],
    ["2.1.0", "2.1.0 (released Nov 20, 2026) · installed"],
    ["2.0.9", "2.0.9"],
]
# claude-code as the check sees it once an update from 2.0.9 has succeeded.
ROLLBACK_ROW = update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5", rollback="2.0.9")


def versions_answer(tool_id, answer):
    """list_versions answering `answer` ({ok} or {err}) for the tool and as usual for the others."""
    responses = fixtures.bridge()["responses"]["list_versions"]
    responses["byTool"][tool_id] = answer
    return responses


class VersionPage:
    """Reading and driving the version picker."""

    def picker(self):
        return self.js("return [...document.getElementById('version-picker').options].map(o => [o.value, o.text])")

    def choose(self, number):
        Select(self.el("version-picker")).select_by_value(number)

    def rollback_shown(self):
        """The roll-back button's text, or None while it is hidden."""
        return self.shown_text("btn-rollback")

    def asked(self, cmd, tool_id="claude-code"):
        return len([c for c in self.calls(cmd) if c["args"].get("toolId") == tool_id])

    def wait_versions(self):
        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the version list")

    def open_versions(self, tool_id="claude-code"):
        self.open_card(tool_id)
        self.wait_versions()


class PickerTest(VersionPage, CheckedBridgeTest):
    def test_versions_with_their_days_and_marks_in_both_languages(self):
        self.open_page(fixtures.bilingual_bridge(check_updates=offers(ROLLBACK_ROW)))
        self.wait_checked(1)
        self.open_versions()
        self.assertEqual(self.picker(), ZH_OPTIONS)
        self.assertEqual(self.js("return document.getElementById('version-picker').labels[0].textContent"), "选择版本")
        self.assertEqual((self.text("btn-install-version"), self.rollback_shown()), ("安装此版本", "回滚到 2.0.9"))
        self.assertFalse(self.el("btn-install-version").is_enabled(), "nothing is chosen yet")
        self.choose("2.1.5")
        self.js("document.querySelector('.version-choice').scrollIntoView()")
        self.shot("detail-versions")

        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.picker() == EN_OPTIONS, "the English options")
        self.assertEqual(self.el("version-picker").get_attribute("value"), "2.1.5", "the choice stays")
        self.assertEqual(self.js("return document.getElementById('version-picker').labels[0].textContent"),
                         "Choose a version")
        self.assertEqual((self.text("btn-install-version"), self.rollback_shown()),
                         ("Install this version", "Roll back to 2.0.9"))
        self.choose("2.1.6")
        self.assertEqual(self.shown_text("version-hint"), "Cannot install 2.1.6: it needs a newer Node.js (>=22)")
        self.shot("detail-versions-en")
        self.reopen("hermes-agent")
        self.wait_until(lambda: self.shown_text("version-note"), "the note")
        self.assertEqual(self.shown_text("version-note"), "This tool is not installed from npm: no version list")

    def test_notes_in_place_of_a_list(self):
        cases = [
            # (tool, note, its colour, picker and 安装此版本 shown)
            ("hermes-agent", "此工具不从 npm 安装，没有版本列表", TEXT2_RGB, False),
            ("opencode", "✗ 读取版本列表失败: 无法连接软件包仓库（是否离线？）", DANGER_RGB, True),
            ("qwen-code", "没有可选择的版本", TEXT2_RGB, True),
            ("claude-code", None, None, True),
        ]
        for tool_id, note, colour, picker in cases:
            with self.subTest(tool=tool_id):
                self.reopen(tool_id)
                self.wait_until(lambda: self.el("version-picker").is_enabled() or self.shown_text("version-note"),
                                "the answer")
                self.painted()
                self.assertEqual(self.shown_text("version-note"), note)
                if note:
                    self.assertEqual(self.color(self.el("version-note")), colour)
                self.assertEqual(self.shown_text("version-pick") is not None, picker)
                self.assertEqual(self.shown_text("btn-install-version") is not None, picker)
                self.assertEqual(self.el("version-picker").is_enabled(), tool_id == "claude-code")
                self.assertFalse(self.el("btn-install-version").is_enabled())
                if tool_id == "hermes-agent":
                    self.assertTrue(self.has_class("version-actions", "hidden"), "an empty row of buttons")
                    self.js("document.querySelector('.version-choice').scrollIntoView()")
                    self.shot("detail-no-version-list")

    def test_a_version_this_node_cannot_run_is_not_installed(self):
        cases = [
            # (versions, the one chosen, hint)
            (VERSIONS, "2.1.6", "无法安装 2.1.6：此版本需要更新的 Node.js（>=22）"),
            ([version("3.0.0", None, engine_ok=False, engines_node=None)], "3.0.0", "无法安装 3.0.0：此版本需要更新的 Node.js"),
        ]
        for versions, chosen, hint in cases:
            with self.subTest(chosen=chosen):
                self.load(list_versions=versions_answer("claude-code", {"ok": versions}))
                self.open_versions()
                self.choose(chosen)
                self.assertEqual(self.shown_text("version-hint"), hint)
                self.assertEqual(self.color(self.el("version-hint")), WARN_RGB)
                self.assertFalse(self.el("btn-install-version").is_enabled())
                # Even a button enabled behind the page's back starts nothing.
                self.js("document.getElementById('btn-install-version').disabled = false")
                self.click("btn-install-version")
                self.painted()
                self.assertEqual(self.calls("start_update"), [])
        self.choose("")
        self.assertIsNone(self.shown_text("version-hint"))
        self.assertFalse(self.el("btn-install-version").is_enabled())

    def test_the_button_waits_for_the_list_a_choice_and_the_tools_task(self):
        self.load(hold=["list_versions", "start_update"])
        self.open_card("claude-code")
        self.assertEqual(self.picker(), [["", "加载中…"]])
        self.assertEqual(self.enabled("version-picker", "btn-install-version"), (False, False))
        self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        self.wait_versions()
        self.assertFalse(self.el("btn-install-version").is_enabled())
        self.choose("2.1.5")
        self.assertTrue(self.el("btn-install-version").is_enabled())
        self.click("btn-install-version")
        self.assertEqual(self.enabled("btn-install-version"), (False,))
        self.assertEqual(self.js("return document.activeElement.id"), "btn-cancel")
        self.settle("start_update", ok=9)
        self.emit("install:complete:claude-code", complete("claude-code", 9, 1))
        # The end asks for the list again: the list shown stays usable, the button waits for it.
        self.assertEqual(self.enabled("version-picker", "btn-install-version"), (True, False))
        self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        self.wait_until(lambda: self.el("btn-install-version").is_enabled(), "the list again")
        self.assertEqual(self.el("version-picker").get_attribute("value"), "2.1.5")


class InstallTest(VersionPage, CheckedBridgeTest):
    bridge_overrides = {"hold": ["start_update"]}

    def test_a_chosen_version_is_followed_as_an_update_or_an_install(self):
        cases = [
            # (tool, version, start line, badge and title while it runs, complete payload, last line, outcome)
            ("claude-code", "2.1.5", "▶ 启动更新: Claude Code (2.1.0 → 2.1.5)", ("更新中…", "正在更新 Claude Code — Orvanta"),
             complete("claude-code", 9, 0, outcome="updated", kind="update", verified=found("2.1.5 (Claude Code)"),
                      expected_version="2.1.5"),
             ("success", "✓ 更新完成 (exit 0) — 2.1.5 (Claude Code)"), "成功：已更新"),
            # codex-cli is not installed: the back end installs it.
            ("codex-cli", "0.46.0", "▶ 启动安装: Codex CLI (0.46.0)", ("安装中…", "正在安装 Codex CLI — Orvanta"),
             complete("codex-cli", 9, 0, outcome="installed", verified=found("codex-cli 0.46.0"), expected_version="0.46.0"),
             ("success", "✓ 安装完成 (exit 0) — codex-cli 0.46.0"), "成功：已安装"),
            # The back end finds another version running than the one installed.
            ("codex-cli", "0.46.0", "▶ 启动安装: Codex CLI (0.46.0)", ("安装中…", "正在安装 Codex CLI — Orvanta"),
             complete("codex-cli", 9, 0, outcome="wrong_version",
                      copies_after=[{"path": "/usr/bin/codex", "resolved": "/usr/bin/codex", "version": "0.47.0",
                                     "source": "npm", "runs": True, "prefix": "/usr"}],
                      verified=found("codex-cli 0.47.0"), expected_version="0.46.0"),
             ("error", "✗ 安装脚本已结束 (exit 0)，但已安装的是 0.47.0，而不是 0.46.0"), "未验证：运行的是 0.47.0，而不是 0.46.0"),
        ]
        for tool_id, number, start, running, payload, last, outcome in cases:
            with self.subTest(tool=tool_id, payload=payload):
                self.load()
                self.open_versions(tool_id)
                self.choose(number)
                self.click("btn-install-version")
                self.assertEqual(self.terminal(), [("system", start)])
                self.assertEqual((self.badge(tool_id), self.js("return document.title")), running)
                self.assertEqual(self.buttons(), BUSY)
                self.settle("start_update", ok=9)
                self.assertEqual([c["args"] for c in self.calls("start_update")], [{"toolId": tool_id, "version": number}])
                self.emit("install:output:" + tool_id, output(tool_id, 9, "added 1 package in 3s"))
                checks, lists, policies = (self.checks(), self.asked("list_versions", tool_id),
                                           self.asked("get_update_policy", tool_id))
                self.emit("install:complete:" + tool_id, payload)
                self.assertEqual(self.terminal()[-1], last)
                self.assertEqual(self.text("task-outcome-text"), outcome)
                self.assertEqual(self.buttons(), READY)
                self.assertEqual(self.js("return document.title"), "Orvanta")
                self.wait_checked(checks + 1)
                self.assertEqual((self.asked("list_versions", tool_id), self.asked("get_update_policy", tool_id)),
                                 (lists + 1, policies + 1))
                self.assertEqual(self.badge(tool_id), "已安装")

    def test_a_refused_start_says_why_in_the_pages_language(self):
        cases = [
            # (language, tool, refusal, its code, console line, outcome line)
            # Refusals worded by their code in the page's language; one without a code as it came.
            ("zh", "claude-code", "Version not found for this tool", "version_not_found", "✗ 启动更新失败: 此工具没有该版本",
             "失败：此工具没有该版本"),
            ("zh", "claude-code", "This version needs a newer Node.js", "engine_too_old",
             "✗ 启动更新失败: 此版本需要更新的 Node.js", "失败：此版本需要更新的 Node.js"),
            ("en", "claude-code", "This version needs a newer Node.js", "engine_too_old",
             "✗ Could not start the update: This version needs a newer Node.js", "Failed: This version needs a newer Node.js"),
            ("zh", "codex-cli", "Too many running tasks", "too_many_tasks", "✗ 启动失败: 正在运行的任务过多",
             "失败：正在运行的任务过多"),
            ("zh", "claude-code", "A task for this tool is already running", "tool_busy",
             "✗ 启动更新失败: 此工具已有任务在运行", "失败：此工具已有任务在运行"),
            ("en", "claude-code", "A task for this tool is already running", "tool_busy",
             "✗ Could not start the update: A task for this tool is already running",
             "Failed: A task for this tool is already running"),
            ("zh", "codex-cli", "Something the page has no words for", None, "✗ 启动失败: Something the page has no words for",
             "失败：Something the page has no words for"),
        ]
        for language, tool_id, refusal, code, line, outcome in cases:
            with self.subTest(language=language, refusal=refusal):
                self.open_page(fixtures.bilingual_bridge(language=language, start_update={"err": refusal, "code": code}))
                self.wait_checked(1)
                self.open_versions(tool_id)
                self.choose(self.picker()[1][0])
                self.click("btn-install-version")
                self.wait_terminal(line)
                self.assertEqual(self.terminal()[-1], ("error", line))
                self.assertEqual(self.text("task-outcome-text"), outcome)
                self.assertEqual(self.buttons(), READY)
                self.assertTrue(self.el("btn-install-version").is_enabled(), "the choice still stands")
        self.shot("detail-version-refused-zh")


class RollbackTest(VersionPage, CheckedBridgeTest):
    bridge_overrides = {"check_updates": offers(ROLLBACK_ROW)}

    def test_shown_only_while_the_check_names_a_version(self):
        cases = [
            # (claude-code's row, the button's text or None)
            (ROLLBACK_ROW, "回滚到 2.0.9"),
            (update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5"), None),
            ({k: v for k, v in ROLLBACK_ROW.items() if k != "rollback_version"}, None),
        ]
        for row, shown in cases:
            with self.subTest(row=row):
                self.load(check_updates=offers(row))
                self.open_versions()
                self.assertEqual(self.rollback_shown(), shown)
                self.assertEqual(self.el("btn-rollback").is_enabled(), shown is not None)
        # Before any check has answered there is nothing to go back to; its answer brings the button.
        super(CheckedBridgeTest, self).load(hold=["check_updates"])
        self.open_versions()
        self.assertIsNone(self.rollback_shown())
        self.settle("check_updates", ok=offers(ROLLBACK_ROW)["ok"])
        self.wait_until(lambda: self.rollback_shown(), "the button")
        self.assertEqual(self.rollback_shown(), "回滚到 2.0.9")
        self.reopen("codex-cli")
        self.assertIsNone(self.rollback_shown(), "codex-cli has no update to take back")

    def test_roll_back_then_the_policy_and_the_versions_are_read_again(self):
        self.load(hold=["start_rollback"])
        self.open_versions()
        self.wait_until(lambda: self.el("policy-ignore").is_enabled(), "the policy")
        self.click("btn-rollback")
        self.assertEqual(self.terminal(), [("system", "▶ 启动回滚: Claude Code (2.1.0 → 2.0.9)")])
        self.assertEqual(self.badge("claude-code"), "回滚中…")
        self.assertEqual(self.js("return document.title"), "正在回滚 Claude Code — Orvanta")
        self.assertEqual(self.enabled("btn-rollback", "btn-update"), (False, False))
        self.settle("start_rollback", ok=4)
        self.assertEqual([c["args"] for c in self.calls("start_rollback")], [{"toolId": "claude-code"}])
        self.assertEqual(self.calls("start_update"), [])
        # What the back end says once the tool answers with 2.0.9: the version it left is skipped.
        back = [dict(v, installed=v["version"] == "2.0.9") for v in VERSIONS]
        self.set_response("get_update_policy", {"ok": policy(skip="2.1.0")})
        self.set_response("list_versions", versions_answer("claude-code", {"ok": back}))
        self.set_response("check_updates", offers(update("claude-code", "2.0.9", "npm", "2.1.5", "2.1.5", rollback="2.1.0")))
        checks = self.checks()
        self.emit("install:start:claude-code", {"taskId": 4, "toolId": "claude-code"})
        self.emit("install:complete:claude-code",
                  complete("claude-code", 4, 0, outcome="rolled_back", kind="rollback",
                           verified=found("2.0.9 (Claude Code)"), expected_version="2.0.9"))
        self.assertEqual(self.terminal_texts(), ["▶ 启动回滚: Claude Code (2.1.0 → 2.0.9)",
                                                 "▶ claude-code 回滚开始 (task 4)",
                                                 "✓ 回滚完成 (exit 0) — 2.0.9 (Claude Code)"])
        self.assertEqual(self.text("task-outcome-text"), "成功：已回滚")
        self.wait_until(lambda: self.shown_text("policy-skipped") and self.text("policy-skipped-text") == "已跳过版本 2.1.0",
                        "the skipped version")
        self.wait_until(lambda: self.picker()[-1] == ["2.0.9", "2.0.9 · 已安装"], "the new installed mark")
        self.assertEqual(self.picker()[4], ["2.1.0", "2.1.0（2026年11月20日 发布）"])
        self.wait_checked(checks + 1)
        self.assertEqual(self.rollback_shown(), "回滚到 2.1.0")
        self.js("document.querySelector('.update-block').scrollIntoView()")
        self.shot("detail-rolled-back")

    def test_a_refused_roll_back(self):
        self.load(start_rollback={"err": "No update to roll back for this tool", "code": "no_rollback"})
        self.open_versions()
        self.click("btn-rollback")
        self.wait_terminal("✗ 启动回滚失败: 此工具没有可以回滚的更新")
        self.assertEqual(self.buttons(), READY)
        self.assertTrue(self.el("btn-rollback").is_enabled())


class WhenAskedTest(VersionPage, CheckedBridgeTest):
    bridge_overrides = {"hold": ["list_versions"]}

    def test_an_answer_for_an_earlier_request_is_dropped(self):
        codex = [["", "（请选择）"], ["0.47.0", "0.47.0（2026年12月1日 发布）"], ["0.46.0", "0.46.0（2026年11月1日 发布）"]]
        self.open_card("claude-code")
        self.reopen("codex-cli")
        self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        self.painted()
        self.assertEqual(self.picker(), [["", "加载中…"]], "the list of the tool opened before")
        self.settle("list_versions", ok=fixtures.CODEX_VERSIONS, tool="codex-cli")
        self.wait_until(lambda: self.picker() == codex, "codex-cli's versions")

        # In one opening, the list asked for when a task ended replaces the one asked for before it,
        # whichever answers last.
        self.reopen_without_waiting("claude-code")
        self.emit("install:complete:claude-code", complete("claude-code", 9, 0, verified=found("2.1.5")))
        self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        self.painted()
        self.assertEqual(self.picker(), [["", "加载中…"]], "the list asked for before the task ended")
        newer = [dict(v, installed=v["version"] == "2.1.5") for v in VERSIONS]
        self.settle("list_versions", ok=newer, tool="claude-code")
        self.wait_until(lambda: len(self.picker()) == 6, "the later list")
        self.assertEqual(self.picker()[3:5], [["2.1.5", "2.1.5（2026年12月10日 发布） · 已安装"],
                                              ["2.1.0", "2.1.0（2026年11月20日 发布）"]])
        self.assertEqual(self.pending(), [])

    def test_asked_when_a_tool_opens_and_when_a_task_of_the_shown_tool_ends(self):
        self.assertEqual(self.calls("list_versions"), [], "the dashboard never asks the registry for versions")
        self.open_card("claude-code")
        self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        cases = [
            # (what happens, asked again)
            (lambda: self.emit("install:complete:codex-cli", complete("codex-cli", 5, 0)), False),
            (lambda: self.emit("uninstall:complete:claude-code", complete("claude-code", 5, 1)), True),
            # Back on the dashboard (as while 全部更新 runs), the next opening asks instead.
            (lambda: (self.click("btn-back"), self.emit("install:complete:claude-code", complete("claude-code", 5, 0))),
             False),
        ]
        for happen, again in cases:
            asked = self.asked("list_versions")
            happen()
            self.painted()
            self.assertEqual(self.asked("list_versions"), asked + int(again))
            if again:
                self.settle("list_versions", ok=VERSIONS, tool="claude-code")
        self.open_card("claude-code")
        self.assertEqual(self.pending(), [("list_versions", "claude-code")])

    def reopen_without_waiting(self, tool_id):
        self.click("btn-back")
        self.open_card(tool_id, wait=False)


if __name__ == "__main__":
    unittest.main()


# A registry's whole history: far more versions than fit a glance.
LONG = [version("0.%d.0" % n, None) for n in range(300, -1, -1)]
LONG[300 - 94]["installed"] = True


class LongListTest(VersionPage, CheckedBridgeTest):
    def test_every_version_is_offered_and_a_filter_narrows_them(self):
        for language, head in (("zh", "（{} 个匹配）"), ("en", "({} matching)")):
            with self.subTest(language=language):
                self.open_page(fixtures.bilingual_bridge(
                    language=language, list_versions=versions_answer("codex-cli", {"ok": LONG})))
                self.wait_checked(1)
                self.open_versions("codex-cli")
                self.assertEqual([v for v, _ in self.picker()[1:]], [v["version"] for v in LONG])
                self.assertTrue(self.el("version-filter").is_displayed())
                # Typed: the versions that contain it, "0.94.0" among 0.94.0, 0.194.0 and 0.294.0.
                self.el("version-filter").send_keys("94.0")
                self.assertEqual([v for v, _ in self.picker()[1:]], ["0.294.0", "0.194.0", "0.94.0"])
                self.assertEqual(self.picker()[0][1], head.format(3))
                # The installed version is no version to install; an older one is.
                for number, enabled in (("0.94.0", False), ("0.194.0", True)):
                    self.choose(number)
                    self.assertEqual(self.el("btn-install-version").is_enabled(), enabled, number)
                # The choice stays in the list whatever is typed next.
                self.el("version-filter").send_keys("9")
                self.assertEqual([v for v, _ in self.picker()[1:]], ["0.194.0"])
                self.click("btn-install-version")
                self.wait_until(lambda: self.calls("start_update"), "start_update")
                self.assertEqual(self.calls("start_update")[0]["args"], {"toolId": "codex-cli", "version": "0.194.0"})

    def test_a_short_list_has_no_filter(self):
        self.open_versions("claude-code")
        self.assertFalse(self.el("version-filter").is_displayed())
        self.choose("2.1.0")
        self.assertFalse(self.el("btn-install-version").is_enabled(), "2.1.0 is installed")
