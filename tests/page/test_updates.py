"""Keeping the tools current: the update check, its badges, the detail view's update section and
policy, 全部更新 and the EACCES hint, through the fake bridge."""

import unittest

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import fixtures
from fixtures import HELD_BACK, NO_SOURCE, NO_USER_SYSTEMD, UPDATES, background, complete, found, output, policy, update
from harness import DANGER_RGB, BUSY, OPENED, OPENED_NO_UNINSTALL, PageTest, READY, BridgeTest

CLAUDE_OFFER = "可更新 2.1.0 → 2.1.5"
NOTHING_OFFERED = [update("claude-code", "2.1.5", "npm", "2.1.5")] + UPDATES[1:]
CHECKING = "正在检查更新…"
EACCES_HINT = ("提示: npm 的全局安装目录不可写 (EACCES)。请改用用户目录作为 npm 前缀，例如运行 "
               "`npm config set prefix ~/.local`，并确保 ~/.local/bin 在 PATH 中，然后重试。")
EACCES_LINE = "npm error code EACCES"


def offers(*entries):
    """A check_updates answer: the given entries in place of the default ones of their tools."""
    by_id = {e["tool_id"]: e for e in entries}
    return {"ok": [by_id.get(u["tool_id"], u) for u in UPDATES]}


def copy_running(version):
    """The copy that runs after a task, as the complete event gives it."""
    return {"path": "/usr/local/bin/claude", "resolved": "/usr/local/bin/claude", "version": version,
            "source": "npm", "runs": True, "prefix": "/usr/local"}


class UpdatePage:
    """Reading what the page shows of updates."""

    def update_badges(self):
        """{tool id: update badge text} of the cards that show one."""
        return self.js("""return Object.fromEntries([...document.querySelectorAll('#tool-grid .tool-card')]
            .map(c => [c.dataset.toolId, c.querySelector('.update-badge')])
            .filter(([, b]) => !b.classList.contains('hidden')).map(([id, b]) => [id, b.textContent]))""")

    def shown_text(self, element_id):
        """The element's text, or None while it is hidden."""
        return None if self.has_class(element_id, "hidden") else self.text(element_id)

    def facts(self):
        return [self.text(i) for i in ("update-installed", "update-source", "update-latest", "update-offered")]

    def enabled(self, *ids):
        return tuple(self.el(i).is_enabled() for i in ids)

    def checks(self):
        return len(self.calls("check_updates"))

    def wait_checked(self, count):
        """Waits until the page has made `count` update checks and has the last one's answer."""
        self.wait_until(lambda: self.checks() == count and self.shown_text("update-check-note") != CHECKING,
                        "the answer of update check %d" % count)


class CheckedBridgeTest(UpdatePage, BridgeTest):
    """The page with the fake bridge, once its first update check has answered."""

    def load(self, **overrides):
        super().load(**overrides)
        self.wait_checked(1)


class CheckTest(UpdatePage, PageTest):
    def test_check_waits_for_the_statuses_and_holds_no_paint(self):
        self.open_page(fixtures.bridge(hold=["verify_all_tools", "check_updates"]))
        self.wait_until(lambda: self.pending() == [("verify_all_tools", None)], "the verification")
        self.assertEqual(self.checks(), 0)
        self.settle("verify_all_tools", ok=fixtures.bridge()["responses"]["verify_all_tools"]["ok"])
        # The cards and their statuses are there while the check is still out.
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.painted()
        self.assertEqual(self.pending(), [("check_updates", None)])
        self.assertEqual([c[2] for c in self.cards()[:2]], ["已安装", "未安装"])
        self.assertEqual(self.update_badges(), {})
        self.assertEqual(self.shown_text("update-check-note"), CHECKING)
        self.assertFalse(self.el("btn-update-all").is_enabled())
        self.settle("check_updates", ok=UPDATES)
        self.wait_until(lambda: self.update_badges(), "the update badge")
        self.assertEqual(self.update_badges(), {"claude-code": CLAUDE_OFFER})
        self.assertIsNone(self.shown_text("update-check-note"))
        self.assertTrue(self.el("btn-update-all").is_enabled())
        self.shot("dashboard-update-offered")

    def test_badges_follow_each_check(self):
        long = update("codex-cli", "0.177.3-alpha.12+build.77", "npm", "0.180.0", "0.180.0")
        cases = [
            # (check_updates answer on 刷新, update badges afterwards)
            (offers(update("claude-code", "2.1.0", "npm", "2.1.7", "2.1.6"), long),
             {"claude-code": "可更新 2.1.0 → 2.1.6", "codex-cli": "可更新 0.177.3-alpha.12+build.77 → 0.180.0"}),
            # A newer release without an offer (held back, skipped, too young) shows nothing.
            ({"ok": NOTHING_OFFERED}, {}),
            (offers(update("qwen-code", "0.0.14", "script", "0.0.16", "0.0.16")), {"claude-code": CLAUDE_OFFER,
                                                                                  "qwen-code": "可更新 0.0.14 → 0.0.16"}),
            # Answers the page cannot read offer nothing and break nothing.
            ({"ok": {"claude-code": UPDATES[0]}}, {}),
            ({"ok": [None, "claude-code", {**UPDATES[0], "update_available": False}]}, {}),
        ]
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: self.update_badges() == {"claude-code": CLAUDE_OFFER}, "the first badge")
        for answer, badges in cases:
            with self.subTest(answer=answer):
                checks = self.checks()
                self.set_response("check_updates", answer)
                self.click("btn-refresh")
                self.wait_checked(checks + 1)
                self.assertEqual(self.update_badges(), badges)
                self.assertEqual(self.el("btn-update-all").is_enabled(), bool(badges))
                # The badges stay inside their cards, whatever the length of the versions.
                outside = self.js("""return [...document.querySelectorAll('.tool-card')].filter(c => {
                    const card = c.getBoundingClientRect(), b = c.querySelector('.update-badge').getBoundingClientRect();
                    return b.width && (b.left < card.left || b.right > card.right || b.bottom > card.bottom);
                  }).map(c => c.dataset.toolId)""")
                self.assertEqual(outside, [])
        self.assertEqual([c[2] for c in self.cards()[:2]], ["已安装", "未安装"], "update checks touched the statuses")

    def test_failed_check_leaves_a_note_and_a_working_page(self):
        cases = [
            # (answer at start-up, answer on 刷新, badges after the refresh, note after the refresh)
            ({"err": "Unknown command: check_updates"}, {"ok": UPDATES}, {"claude-code": CLAUDE_OFFER}, None),
            # The offers of the last check that answered stay, with the note.
            ({"ok": UPDATES}, {"err": "Internal error"}, {"claude-code": CLAUDE_OFFER}, "检查更新失败: Internal error"),
        ]
        for first, second, badges, note in cases:
            with self.subTest(first=first, second=second):
                self.open_page(fixtures.bridge(check_updates=first))
                self.wait_until(lambda: len(self.cards()) == 5, "five cards")
                self.wait_checked(1)
                if "err" in first:
                    self.assertEqual(self.shown_text("update-check-note"), "检查更新失败: " + first["err"])
                    self.assertEqual(self.update_badges(), {})
                    self.assertIn(first["err"], self.js("return __probe.consoleErrors.join(' ')"))
                    # Everything else works: a tool opens and installs.
                    self.open_card("codex-cli")
                    self.assertEqual(self.shown_text("detail-update-note"), "检查更新失败: " + first["err"])
                    self.assertEqual(self.facts(), ["—", "—", "—", "—"])
                    self.click("btn-install")
                    self.wait_terminal("▶ 启动安装: Codex CLI (方法 1)")
                    self.click("btn-back")
                self.set_response("check_updates", second)
                self.click("btn-refresh")
                self.wait_checked(2)
                self.assertEqual(self.update_badges(), badges)
                self.assertEqual(self.shown_text("update-check-note"), note)

    def test_one_check_at_a_time_and_one_more_when_asked_meanwhile(self):
        self.open_page(fixtures.bridge(hold=["check_updates"]))
        self.wait_until(lambda: self.pending() == [("check_updates", None)], "the first check")
        for verifications in (3, 5):
            self.click("btn-refresh")
            self.wait_until(lambda: len(self.calls("verify_all_tools")) == verifications, "the refresh")
        self.assertEqual(self.pending(), [("check_updates", None)])
        self.settle("check_updates", ok=NOTHING_OFFERED)
        # The refreshes asked while it ran: one more check, whose answer is the one that stays.
        self.wait_until(lambda: self.checks() == 2, "the second check")
        self.assertEqual(self.shown_text("update-check-note"), CHECKING)
        self.settle("check_updates", ok=UPDATES)
        self.wait_until(lambda: self.update_badges() == {"claude-code": CLAUDE_OFFER}, "the badge")
        self.assertIsNone(self.shown_text("update-check-note"))
        self.assertEqual(self.checks(), 2)

    def test_every_task_end_checks_again(self):
        self.open_page(fixtures.bridge())
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        self.wait_checked(1)
        ends = [("install", "qwen-code", 0), ("install", "qwen-code", 1), ("uninstall", "claude-code", 0)]
        for number, (kind, tool_id, exit_code) in enumerate(ends, start=2):
            with self.subTest(kind=kind, exit_code=exit_code):
                self.emit("%s:complete:%s" % (kind, tool_id), complete(tool_id, 4, exit_code))
                self.wait_checked(number)


class DetailTest(CheckedBridgeTest):
    bridge_overrides = {"check_updates": {"ok": [
        update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5"),
        update("codex-cli"),
        update("qwen-code", "0.0.14", "script", "0.0.16", None, HELD_BACK),
        update("opencode", "0.3.1", "unknown", None, None, "npm did not answer within 15 s"),
        update("hermes-agent", "0.4.0", "git", None, None, NO_SOURCE),
    ]}}

    def test_fields_by_tool(self):
        cases = [
            # (tool, installed, source, latest, offered, error, 更新 and 跳过此版本 enabled)
            ("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5", None, (True, True)),
            ("codex-cli", "未安装", "—", "—", "无", None, (False, False)),
            ("qwen-code", "0.0.14", "官方脚本", "0.0.16", "无", HELD_BACK, (False, False)),
            ("opencode", "0.3.1", "未知", "—", "无", "npm did not answer within 15 s", (False, False)),
            ("hermes-agent", "0.4.0", "git 仓库", "—", "无", NO_SOURCE, (False, False)),
        ]
        for tool_id, installed, source, latest, offered, error, actions in cases:
            with self.subTest(tool=tool_id):
                self.reopen(tool_id)
                self.wait_policy()
                self.assertEqual(self.facts(), [installed, source, latest, offered])
                self.assertEqual(self.shown_text("update-error"), error)
                self.assertEqual(self.enabled("btn-update", "btn-skip-version"), actions)
                if tool_id == "qwen-code":
                    self.shot("detail-update-held-back")
        self.reopen("claude-code")
        self.js("document.querySelector('.update-block').scrollIntoView()")
        self.shot("detail-update-offered")

    def test_release_dates_beside_the_versions_in_both_languages(self):
        dated = {**update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5"),
                 "installed_released_at": "2026-11-20T12:00:00.000Z", "latest_released_at": "2026-12-10T12:00:00.000Z",
                 "offered_released_at": "2026-12-10T12:00:00.000Z"}
        bridge = fixtures.bilingual_bridge(check_updates=offers(dated))
        self.open_page(bridge)
        self.wait_checked(1)
        self.open_card("claude-code")
        self.wait_policy()
        self.assertEqual(self.facts(), ["2.1.0（2026年11月20日 发布）", "npm", "2.1.5（2026年12月10日 发布）",
                                        "2.1.5（2026年12月10日 发布）"])
        self.js("document.querySelector('.update-block').scrollIntoView()")
        self.shot("detail-update-release-dates")
        Select(self.el("lang-select")).select_by_value("en")
        self.wait_until(lambda: self.facts()[0] == "2.1.0 (released Nov 20, 2026)", "the English dates")
        self.assertEqual(self.facts()[2:], ["2.1.5 (released Dec 10, 2026)"] * 2)
        self.shot("detail-update-release-dates-en")
        # A version the registry does not date shows alone; an offer held back shows no date of its own.
        undated = {**dated, "installed_released_at": None, "offered_version": None, "update_available": False}
        self.load(check_updates=offers(undated))
        self.open_card("claude-code")
        self.wait_policy()
        self.assertEqual(self.facts(), ["2.1.0", "npm", "2.1.5（2026年12月10日 发布）", "无"])

    def test_why_a_newer_version_waits(self):
        cases = [
            # (held_back, offered, note under the facts)
            ({"version": "2.2.0", "reason": "engine", "until": None}, "2.1.5", "2.2.0 需要更新版本的 Node.js"),
            ({"version": "2.1.5", "reason": "skipped", "until": None}, None, "2.1.5 已按更新策略跳过"),
            ({"version": "2.1.5", "reason": "ignored", "until": None}, None, "更新策略忽略此工具的更新（可用 2.1.5）"),
            (None, "2.1.5", None),
        ]
        for held, offered, note in cases:
            with self.subTest(held=held):
                self.load(check_updates=offers(update("claude-code", "2.1.0", "npm", "2.1.5", offered, None, held)))
                self.open_card("claude-code")
                self.wait_policy()
                self.assertEqual(self.shown_text("update-held"), note)
        # The cooldown's end, in the page's own words for a date.
        held = {"version": "2.1.5", "reason": "min_release_age", "until": "2026-12-18T12:00:00.000Z"}
        self.load(check_updates=offers(update("claude-code", "2.1.0", "npm", "2.1.5", None, None, held)))
        self.open_card("claude-code")
        self.wait_policy()
        self.assertEqual(self.shown_text("update-held"), "冷却期：2.1.5 将于 12月18日 后提供")

    def wait_policy(self):
        self.wait_until(lambda: self.el("policy-ignore").is_enabled(), "the policy")

    def test_update_streams_into_the_console_and_checks_again(self):
        self.load(hold=["start_update"])
        self.open_card("claude-code")
        self.click("btn-update")
        self.assertEqual(self.terminal(), [("system", "▶ 启动更新: Claude Code (2.1.0 → 2.1.5)")])
        self.assertEqual(self.buttons(), BUSY)
        self.assertFalse(self.el("btn-update").is_enabled())
        self.emit("install:start:claude-code", {"taskId": 9, "toolId": "claude-code"})
        self.settle("start_update", ok=9)
        self.assertEqual([c["args"] for c in self.calls("start_update")], [{"toolId": "claude-code"}])
        self.emit("install:output:claude-code", output("claude-code", 9, "added 3 packages in 2s"))
        self.emit("install:output:claude-code", output("claude-code", 9, "npm warn deprecated", "stderr"))
        checks = self.checks()
        self.set_response("check_updates", {"ok": NOTHING_OFFERED})
        self.emit("install:complete:claude-code", complete("claude-code", 9, 0, verified=found("2.1.5 (Claude Code)")))
        self.assertEqual(self.terminal(), [
            ("system", "▶ 启动更新: Claude Code (2.1.0 → 2.1.5)"),
            ("system", "▶ claude-code 更新开始 (task 9)"),
            ("stdout", "added 3 packages in 2s"),
            ("stderr", "npm warn deprecated"),
            ("success", "✓ 更新完成 (exit 0) — 2.1.5 (Claude Code)"),
        ])
        self.assertEqual(self.buttons(), READY)
        self.wait_checked(checks + 1)
        self.assertEqual(self.facts(), ["2.1.5", "npm", "2.1.5", "无"])
        self.assertFalse(self.el("btn-update").is_enabled())
        self.click("btn-back")
        self.assertEqual(self.update_badges(), {})
        self.assertEqual(self.badge("claude-code"), "已安装")

    def test_update_ends(self):
        cases = [
            # (start answer, complete payload or None, last console line, status badge afterwards)
            ({"ok": 9}, complete("claude-code", 9, 1, verified=None), ("error", "✗ 更新失败"), "已安装"),
            ({"ok": 9}, complete("claude-code", 9, 0, outcome="not_found", kind="update", verified=fixtures.NOT_FOUND),
             ("error", "✗ 更新脚本已结束 (exit 0)，但找不到 claude 命令，请查看上方输出 — " + fixtures.NOT_FOUND["error"]),
             "未安装"),
            # npm exited 0 and the old version answers: no update happened.
            ({"ok": 9}, complete("claude-code", 9, 0, outcome="wrong_version", kind="update",
                                 copies_after=[copy_running("2.1.0")], verified=found("2.1.0 (Claude Code)"),
                                 expected_version="2.1.5"),
             ("error", "✗ 更新脚本已结束 (exit 0)，但已安装的是 2.1.0，而不是 2.1.5"), "已安装"),
            ({"ok": 9}, complete("claude-code", 9, 0, outcome="updated", kind="update", verified=found("2.1.5 (Claude Code)"),
                                 expected_version="2.1.5"),
             ("success", "✓ 更新完成 (exit 0) — 2.1.5 (Claude Code)"), "已安装"),
            ({"err": "No update offered for this tool"}, None,
             ("error", "✗ 启动更新失败: No update offered for this tool"), "已安装"),
            ({"err": "This tool's source cannot be updated here"}, None,
             ("error", "✗ 启动更新失败: This tool's source cannot be updated here"), "已安装"),
        ]
        for answer, payload, last, badge in cases:
            with self.subTest(answer=answer, payload=payload):
                self.load(start_update=answer)
                self.open_card("claude-code")
                self.click("btn-update")
                if payload:
                    self.wait_until(lambda: self.calls("start_update"), "the start")
                    self.emit("install:complete:claude-code", payload)
                self.wait_terminal(last[1])
                self.assertEqual(self.terminal()[-1], last)
                self.assertEqual(self.buttons(), READY)
                self.assertTrue(self.el("btn-update").is_enabled(), "the offer still stands")
                self.assertEqual(self.badge("claude-code"), badge)

    def test_a_second_press_starts_nothing(self):
        self.load(hold=["start_update"])
        self.open_card("claude-code")
        self.click("btn-update")
        # Even a button enabled behind the page's back starts no second update of the tool.
        self.js("document.getElementById('btn-update').disabled = false")
        self.click("btn-update")
        self.assertEqual(len(self.calls("start_update")), 1)


class PolicyTest(CheckedBridgeTest):
    def open_with_policy(self, stored, hold=()):
        self.load(get_update_policy={"ok": stored}, hold=list(hold))
        self.open_card("claude-code")
        self.wait_until(lambda: self.el("policy-ignore").is_enabled(), "the policy")

    def controls(self):
        """(ignore checked, days shown, skipped-version text or None, note or None)"""
        skipped = None if self.has_class("policy-skipped", "hidden") else self.text("policy-skipped-text")
        return (self.el("policy-ignore").is_selected(), self.el("policy-min-age").get_attribute("value"),
                skipped, self.shown_text("policy-note"))

    def type_days(self, text):
        field = self.el("policy-min-age")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        field.send_keys(text + Keys.TAB)

    def test_each_control_sends_its_key_and_checks_again(self):
        cases = [
            # (stored before, action, arguments sent beside toolId, stored after, controls afterwards)
            (policy(), ("click", "btn-skip-version"), {"skipVersion": "2.1.5"}, policy(skip="2.1.5"),
             (False, "0", "已跳过版本 2.1.5", None)),
            (policy(skip="2.1.5"), ("click", "btn-clear-skip"), {"skipVersion": None}, policy(),
             (False, "0", None, None)),
            (policy(), ("click", "policy-ignore"), {"ignoreUpdates": True}, policy(ignore=True),
             (True, "0", None, None)),
            (policy(ignore=True, days=3), ("click", "policy-ignore"), {"ignoreUpdates": False}, policy(days=3),
             (False, "3", None, None)),
            (policy(), ("type", "7"), {"minReleaseAgeDays": 7}, policy(days=7), (False, "7", None, None)),
            (policy(days=7), ("type", "0"), {"minReleaseAgeDays": 0}, policy(), (False, "0", None, None)),
            (policy(days=7), ("click", "policy-auto"), {"autoUpdate": True}, policy(days=7, auto=True),
             (False, "7", None, None)),
            (policy(auto=True), ("click", "policy-auto"), {"autoUpdate": False}, policy(), (False, "0", None, None)),
        ]
        for before, (how, what), sent, after, controls in cases:
            with self.subTest(before=before, action=what):
                self.open_with_policy(before)
                self.assertEqual(self.controls()[2] is not None, before["skipVersion"] is not None)
                checks = self.checks()
                self.set_response("set_update_policy", {"ok": after})
                # The check that follows no longer offers the version.
                self.set_response("check_updates", {"ok": NOTHING_OFFERED})
                if how == "click":
                    self.click(what)
                else:
                    self.type_days(what)
                self.wait_checked(checks + 1)
                self.assertEqual([c["args"] for c in self.calls("set_update_policy")], [{"toolId": "claude-code", **sent}])
                self.assertEqual(self.controls(), controls)
                self.assertEqual(self.el("policy-auto").is_selected(), after["autoUpdate"])
                self.assertEqual(self.facts()[3], "无")
                self.assertEqual(self.enabled("btn-update", "btn-skip-version"), (False, False))
        self.shot("detail-update-policy")

    def test_the_stored_automatic_updates_are_shown(self):
        for auto in (True, False):
            with self.subTest(auto=auto):
                self.open_with_policy(policy(auto=auto))
                self.assertEqual(self.el("policy-auto").is_selected(), auto)

    def test_days_must_be_a_whole_number_not_below_zero(self):
        self.open_with_policy(policy(days=2))
        for text in ("-1", "2.5", "", "-0.5"):
            with self.subTest(text=text):
                self.type_days(text)
                self.assertEqual(self.shown_text("policy-note"), "发布天数须为不小于 0 的整数")
                self.assertEqual(self.el("policy-min-age").get_attribute("aria-invalid"), "true")
                self.assertEqual(self.calls("set_update_policy"), [])
        self.shot("detail-update-policy-invalid")
        # The stored value typed again sends nothing and clears the note; a new one is sent.
        self.type_days("2")
        self.assertEqual((self.shown_text("policy-note"), self.el("policy-min-age").get_attribute("aria-invalid")),
                         (None, None))
        self.assertEqual(self.calls("set_update_policy"), [])
        self.set_response("set_update_policy", {"ok": policy(days=14)})
        self.type_days("14")
        self.wait_until(lambda: self.calls("set_update_policy"), "the change")
        self.assertEqual(self.calls("set_update_policy")[0]["args"], {"toolId": "claude-code", "minReleaseAgeDays": 14})

    def test_refused_change_restores_the_stored_policy(self):
        self.open_with_policy(policy(days=5))
        checks = self.checks()
        self.set_response("set_update_policy", {"err": "Tool not found"})
        self.click("policy-ignore")
        self.wait_until(lambda: self.shown_text("policy-note"), "the note")
        self.assertEqual(self.controls(), (False, "5", None, "✗ 保存更新策略失败: Tool not found"))
        self.assertTrue(self.el("policy-ignore").is_enabled())
        self.assertEqual(self.checks(), checks)

    def test_controls_wait_for_the_policy_of_this_opening(self):
        self.load(hold=["get_update_policy"])
        self.open_card("claude-code")
        self.assertEqual(self.enabled("policy-ignore", "policy-min-age", "btn-skip-version"), (False, False, False))
        self.reopen("codex-cli")
        # The answer for the earlier opening is dropped; the later one fills the controls.
        self.settle("get_update_policy", ok=policy(ignore=True, days=9), tool="claude-code")
        self.assertFalse(self.el("policy-ignore").is_enabled())
        self.settle("get_update_policy", ok=policy(days=1), tool="codex-cli")
        self.wait_until(lambda: self.el("policy-ignore").is_enabled(), "the policy")
        self.assertEqual(self.controls(), (False, "1", None, None))
        self.assertEqual(self.enabled("btn-skip-version"), (False,), "codex-cli has no offer to skip")

    def test_failed_policy_read(self):
        self.load(get_update_policy={"err": "Tool not found"})
        self.open_card("claude-code")
        self.wait_until(lambda: self.shown_text("policy-note"), "the note")
        self.assertEqual(self.shown_text("policy-note"), "✗ 读取更新策略失败: Tool not found")
        self.assertEqual(self.enabled("policy-ignore", "policy-min-age", "btn-skip-version"), (False, False, False))
        self.assertTrue(self.el("btn-update").is_enabled(), "the update itself needs no policy")


THREE_OFFERS = offers(
    update("codex-cli", "0.46.0", "npm", "0.47.0", "0.47.0"),
    update("qwen-code", "0.0.14", "script", "0.0.16", "0.0.16"),
)


class UpdateAllTest(CheckedBridgeTest):
    bridge_overrides = {"check_updates": THREE_OFFERS, "hold": ["start_update"]}

    def started(self):
        return [c["args"]["toolId"] for c in self.calls("start_update")]

    def test_updates_run_one_after_another(self):
        self.wait_until(lambda: len(self.update_badges()) == 3, "three offers")
        # claude-code was open last: its console is the hidden one of the detail view.
        self.open_card("claude-code")
        self.click("btn-back")
        self.click("btn-update-all")
        self.assertFalse(self.el("btn-update-all").is_enabled())
        self.assertEqual(self.shown_text("update-all-progress"), "正在更新 Claude Code (1/3)")
        self.settle("start_update", ok=11, tool="claude-code")
        self.emit("install:output:claude-code", output("claude-code", 11, "changed 1 package"))
        self.painted()
        # Started and answered, not ended: the next one waits.
        self.assertEqual(self.started(), ["claude-code"])
        self.emit("install:complete:claude-code", complete("claude-code", 11, 0, verified=found("2.1.5")))
        self.wait_until(lambda: len(self.started()) == 2, "the second start")
        self.assertEqual(self.shown_text("update-all-progress"), "正在更新 Codex CLI (2/3)")
        self.shot("dashboard-update-all-running")
        # A refusal is reported, and the run goes on.
        self.settle("start_update", err="Too many running tasks", tool="codex-cli")
        self.wait_until(lambda: len(self.started()) == 3, "the third start")
        self.assertEqual(self.shown_text("update-all-progress"), "正在更新 Qwen Code (3/3)")
        self.settle("start_update", ok=13, tool="qwen-code")
        self.emit("install:output:qwen-code", output("qwen-code", 13, "curl: (6) Could not resolve host", "stderr"))
        self.assertFalse(self.el("btn-update-all").is_enabled())
        self.emit("install:complete:qwen-code", complete("qwen-code", 13, 6))
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the end of the run")
        self.assertEqual(self.started(), ["claude-code", "codex-cli", "qwen-code"])
        self.assertEqual(self.shown_text("update-all-progress"),
                         "全部更新结束: 1/3 个成功\nCodex CLI: Too many running tasks\nQwen Code: ✗ 更新失败")
        self.shot("dashboard-update-all-done")
        # Each tool's console holds its own update.
        # Each tool's console holds its own update, once; the hidden console of the tool open last too.
        consoles = [
            ("codex-cli", ["▶ 启动更新: Codex CLI (0.46.0 → 0.47.0)", "✗ 启动更新失败: Too many running tasks"],
             OPENED),
            ("claude-code", ["▶ 启动更新: Claude Code (2.1.0 → 2.1.5)", "changed 1 package",
                             "✓ 更新完成 (exit 0) — 2.1.5"], OPENED),
            ("qwen-code", ["▶ 启动更新: Qwen Code (0.0.14 → 0.0.16)", "curl: (6) Could not resolve host", "✗ 更新失败"],
             OPENED_NO_UNINSTALL),
        ]
        for tool_id, lines, buttons in consoles:
            with self.subTest(tool=tool_id):
                self.reopen(tool_id)
                self.assertEqual(self.terminal_texts(), lines)
                self.assertEqual(self.buttons(), buttons)
                self.reopen(tool_id)
                self.assertTrue(self.placeholder_only())

    def test_stop_ends_the_run_after_the_current_tool_and_cards_are_current_at_once(self):
        self.wait_until(lambda: len(self.update_badges()) == 3, "three offers")
        self.assertTrue(self.has_class("btn-update-all-stop", "hidden"))
        # The check that follows every end is held: the cards must not wait for it.
        self.js("__fake.hold.add('check_updates')")
        self.click("btn-update-all")
        self.assertEqual([c["cmd"] for c in self.calls()][-1], "start_update")
        self.assertEqual((self.text("btn-update-all-stop"), self.el("btn-update-all-stop").is_enabled()),
                         ("停止（当前工具结束后）", True))
        self.assertEqual(self.badge("claude-code"), "更新中…")
        self.click("btn-update-all-stop")
        self.assertEqual((self.text("btn-update-all-stop"), self.el("btn-update-all-stop").is_enabled()),
                         ("正在停止（当前工具结束后）…", False))
        self.shot("dashboard-update-all-stopping")
        self.settle("start_update", ok=11, tool="claude-code")
        # The tool under way is not cut off.
        self.assertEqual(self.calls("cancel_install"), [])
        self.emit("install:complete:claude-code", complete("claude-code", 11, 0, verified=found("2.1.5")))
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the end of the run")
        self.assertEqual(self.started(), ["claude-code"])
        self.assertEqual(self.shown_text("update-all-progress"), "全部更新已停止: 1/1 个成功，2 个未更新")
        self.assertFalse(self.has_class("update-all-progress", "update-all-failed"))
        self.assertTrue(self.has_class("btn-update-all-stop", "hidden"))
        self.assertEqual(sorted(self.update_badges()), ["codex-cli", "qwen-code"])
        self.assertEqual(self.badge("claude-code"), "已安装")

    def test_stop_in_english(self):
        self.open_page(fixtures.bilingual_bridge(language="en", check_updates=THREE_OFFERS, hold=["start_update"]))
        self.wait_until(lambda: len(self.update_badges()) == 3, "three offers")
        self.click("btn-update-all")
        self.assertEqual(self.text("btn-update-all-stop"), "Stop after this tool")
        self.click("btn-update-all-stop")
        self.assertEqual(self.text("btn-update-all-stop"), "Stopping after this tool…")
        self.assertEqual(self.badge("claude-code"), "Updating…")
        self.shot("dashboard-update-all-stopping-en")
        self.settle("start_update", ok=11, tool="claude-code")
        self.emit("install:complete:claude-code", complete("claude-code", 11, 3))
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the end of the run")
        self.assertEqual(self.shown_text("update-all-progress").split("\n"),
                         ["Update all stopped: 0 of 1 succeeded, 2 not updated", "Claude Code: ✗ Update failed"])

    def test_a_failed_run_says_why_in_the_error_style(self):
        self.wait_until(lambda: len(self.update_badges()) == 3, "three offers")
        self.click("btn-update-all")
        for task, tool in ((11, "claude-code"), (12, "codex-cli"), (13, "qwen-code")):
            self.settle("start_update", ok=task, tool=tool)
            self.emit("install:complete:" + tool, complete(tool, task, 0 if task != 12 else 6,
                                                            verified=found("2.1.5") if task == 11 else None))
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the end of the run")
        self.assertEqual(self.shown_text("update-all-progress").split("\n")[:2],
                         ["全部更新结束: 2/3 个成功", "Codex CLI: ✗ 更新失败"])
        self.assertTrue(self.has_class("update-all-progress", "update-all-failed"))
        self.assertEqual(self.color(self.el("update-all-progress")), DANGER_RGB)

    def test_a_tool_with_a_running_task_is_passed_over(self):
        self.wait_until(lambda: len(self.update_badges()) == 3, "three offers")
        self.js("__fake.hold.add('start_install')")
        self.open_card("codex-cli")
        self.click("btn-install")
        self.click("btn-back")
        self.click("btn-update-all")
        self.settle("start_update", ok=11, tool="claude-code")
        self.emit("install:complete:claude-code", complete("claude-code", 11, 0))
        self.wait_until(lambda: len(self.started()) == 2, "the next start")
        self.assertEqual(self.started(), ["claude-code", "qwen-code"])
        self.settle("start_update", ok=13, tool="qwen-code")
        self.emit("install:error:qwen-code", {"tool_id": "qwen-code", "task_id": 13, "message": "wait failed"})
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the end of the run")
        self.assertEqual(self.shown_text("update-all-progress"),
                         "全部更新结束: 1/3 个成功\nCodex CLI: 已有任务在运行\nQwen Code: wait failed")


class EaccesTest(CheckedBridgeTest):
    bridge_overrides = {"hold": ["start_install", "start_update"]}

    def test_hint_after_an_npm_task_that_met_eacces(self):
        npm_error = "npm error Error: EACCES: permission denied, mkdir '/usr/lib/node_modules/@example'"
        cases = [
            # (tool, how it starts, output line, hint expected): the back end reads the output and
            # names the hint; the page shows the hint it names, never one of its own reading.
            ("claude-code", "update", npm_error, True),
            ("codex-cli", "npm install", npm_error, True),
            ("claude-code", "update", "added 1 package", False),
            ("claude-code", "install", "mkdir: cannot create directory '/opt/x': EACCES", False),
        ]
        for tool_id, how, line, hinted in cases:
            with self.subTest(how=how, line=line):
                self.load()
                self.open_card(tool_id)
                if how == "npm install":
                    self.driver.find_element("css selector", '#install-method option[value="1"]').click()
                command = "start_update" if how == "update" else "start_install"
                self.click("btn-update" if how == "update" else "btn-install")
                self.settle(command, ok=5)
                self.emit("install:output:" + tool_id, output(tool_id, 5, line, "stderr"))
                self.emit("install:complete:" + tool_id,
                          complete(tool_id, 5, 243 if hinted else 0, outcome="failed" if hinted else "installed",
                                   hints=["npm_eacces"] if hinted else []))
                last = self.terminal()[-1]
                self.assertEqual(last == ("hint", EACCES_HINT), hinted, last)
                self.assertEqual(self.terminal_texts().count(EACCES_HINT), int(hinted))
                if hinted and how == "update":
                    self.assertEqual(self.color(self.driver.find_elements("css selector", ".terminal-line")[-1]),
                                     "rgb(210, 153, 34)")
                    self.shot("detail-eacces-hint")


if __name__ == "__main__":
    unittest.main()


class BackgroundChecksTest(CheckedBridgeTest):
    """The window's switch of the daily check, and the login entry where there is no user systemd."""

    def open_with(self, stored, **responses):
        self.load(get_background_checks={"ok": stored}, **responses)
        self.wait_until(lambda: self.el("background-checks").is_enabled(), "the background checks")

    def state(self):
        """(box checked, note or None, login button shown)"""
        return (self.el("background-checks").is_selected(), self.shown_text("background-note"),
                not self.has_class("btn-background-login", "hidden"))

    def test_the_switch_sends_its_state_and_shows_what_runs(self):
        cases = [
            # (stored, control, sent, answer, state afterwards)
            (background(), "background-checks", {"enabled": True, "atLogin": False}, background(True, "daily"),
             (True, None, False)),
            (background(True, "daily"), "background-checks", {"enabled": False, "atLogin": False}, background(),
             (False, None, False)),
            (background(daily=False), "btn-background-login", {"enabled": True, "atLogin": True},
             background(True, "at_login", daily=False), (True, "每次登录时检查一次更新", False)),
            (background(True, "at_login", daily=False), "background-checks", {"enabled": False, "atLogin": False},
             background(daily=False), (False, "此处无法每天检查：" + NO_USER_SYSTEMD, True)),
        ]
        for stored, control, sent, answer, after in cases:
            with self.subTest(stored=stored, control=control):
                self.open_with(stored, set_background_checks={"ok": answer})
                self.click(control)
                self.wait_until(lambda: self.calls("set_background_checks") and
                                self.el("background-checks").is_enabled(), "the change")
                self.assertEqual([c["args"] for c in self.calls("set_background_checks")], [sent])
                self.assertEqual(self.state(), after)

    def test_a_refused_change_shows_what_still_runs_and_why(self):
        self.open_with(background(daily=False), set_background_checks={"err": NO_USER_SYSTEMD, "code": "no_scheduler"})
        self.assertEqual(self.state(), (False, "此处无法每天检查：" + NO_USER_SYSTEMD, True))
        self.click("background-checks")
        self.wait_until(lambda: self.shown_text("background-note") and "✗" in self.shown_text("background-note"),
                        "the refusal")
        self.assertEqual(self.state(), (False, "✗ 更改后台检查失败: 此处没有运行用户级 systemd，无法安排每天检查", True))
        self.shot("dashboard-background-refused")
