"""Catalog and back-end values carrying markup are shown as text and never run.

These pages are served without the content policy, so an event handler that slipped into the
markup would really run and set window.__pwned.
"""

import copy
import unittest

import fixtures
from fixtures import XSS
from harness import PageTest

ICON_PAYLOAD = 'assets/icons/opencode.svg" onerror="window.__pwned=[\'icon\']'


def hostile_tool():
    tool = copy.deepcopy(fixtures.TOOLS[1])
    tool.update({
        "name": "Codex " + XSS,
        "description": "desc " + XSS,
        "cli_binary": "codex" + XSS,
        "homepage": "https://codex.example.invalid/?q=" + XSS,
        "icon_path": ICON_PAYLOAD,
        "prerequisites": [{"min_version": "18" + XSS, "name": "Node.js" + XSS}],
        "install_commands": [fixtures.method("linux", "echo " + XSS, "方法 " + XSS)],
        "uninstall_commands": [fixtures.method("linux", "rm " + XSS, "卸载 " + XSS)],
    })
    return tool


class MarkupTest(PageTest):
    csp = False

    def setUp(self):
        super().setUp()
        tools = [copy.deepcopy(fixtures.TOOLS[0]), hostile_tool()]
        config = fixtures.bridge(
            tools,
            get_app_info={"ok": {**fixtures.APP_INFO, "version": XSS, "copyright": XSS, "license": XSS,
                                 "description": XSS}},
            get_config={"byTool": {"codex-cli": {"ok": {"apiKeyEnvVar": XSS, "configGuide": XSS,
                                                         "toolId": "codex-cli"}}}},
            get_api_key_status={"byTool": {"codex-cli": {"ok": fixtures.key_status("codex-cli", XSS, XSS)}}},
            verify_install={"byTool": {"codex-cli": {"err": XSS}}},
            start_install={"err": XSS},
            check_prerequisites={"ok": [{"name": XSS, "required": XSS, "found": XSS, "satisfied": True}]},
            check_updates={"ok": [fixtures.update("codex-cli", XSS, XSS, XSS, XSS, XSS, rollback=XSS)]},
            get_update_policy={"ok": fixtures.policy(skip=XSS)},
            start_update={"err": XSS},
            start_rollback={"err": XSS},
            list_versions={"byTool": {"codex-cli": {"ok": [
                fixtures.version(XSS, XSS, prerelease=True, engine_ok=False, engines_node=XSS)]}}},
            get_history={"ok": [fixtures.record(XSS, XSS, XSS, XSS, XSS, XSS),
                                fixtures.record("x2", "codex-cli", "update", "succeeded", "2026-12-15T09:00:00Z",
                                                from_version=XSS, to_version=XSS)]},
            read_task_log={"ok": fixtures.log_page([("stderr", XSS), (XSS, XSS)])},
            open_log_folder={"err": XSS},
            diagnose_tool={"byTool": {"codex-cli": {"ok": fixtures.diagnosis(
                [fixtures.tool_copy(XSS, XSS, XSS, runs=True, resolved=XSS + "2")],
                [fixtures.prerequisite_row(XSS, XSS, XSS, False)], install=XSS, uninstall=XSS,
                findings=[fixtures.finding("shadowed_copy", XSS, {"path": XSS, "version": XSS, "other_path": XSS,
                                                                  "other_version": XSS}, fix=XSS),
                          fixtures.finding(XSS, "error", {}, message=XSS)])}}},
        )
        self.open_page(config)
        self.wait_until(lambda: len(self.cards()) == 2, "two cards")

    def tearDown(self):
        try:
            self.assert_nothing_ran()
        finally:
            super().tearDown()

    def assert_nothing_ran(self):
        # The icons of the cards are the only images the page ever makes.
        images = self.js("return [...document.images].map(i => i.className)")
        self.assertEqual(images, ["tool-card-icon"] * 2)
        self.assertIsNone(self.js("return window.__pwned || null"))

    def test_card_and_detail_show_markup_as_text(self):
        card = self.driver.find_element("css selector", '.tool-card[data-tool-id="codex-cli"]')
        texts = self.js("""const c = arguments[0];
            return ['.tool-card-title', '.tool-card-desc', '.tool-card-bin']
              .map(s => c.querySelector(s).textContent)""", card)
        self.assertEqual(texts, ["Codex " + XSS, "desc " + XSS, "codex" + XSS])
        self.wait_until(lambda: self.js("return arguments[0].querySelector('.update-badge').textContent", card),
                        "the update badge")
        self.assertEqual(self.js("return arguments[0].querySelector('.update-badge').textContent", card),
                         "可更新 %s → %s" % (XSS, XSS))
        icon = card.find_element("css selector", "img")
        self.assertEqual(self.js("return arguments[0].getAttribute('src')", icon), ICON_PAYLOAD)
        self.assertFalse(self.js("return arguments[0].hasAttribute('onerror')", icon))

        card.click()
        self.wait_filled("codex-cli")
        self.assertEqual(self.text("detail-title"), "Codex " + XSS)
        self.assertEqual(self.text("detail-description"), "desc " + XSS)
        self.assertEqual(self.text("detail-homepage"), "https://codex.example.invalid/?q=" + XSS)
        self.assertEqual(self.js("""return [...document.querySelectorAll('#detail-prereqs li span')]
                                    .map(s => s.textContent)"""), ["Node.js" + XSS, "≥ 18" + XSS])
        self.assertEqual(self.js("return document.getElementById('install-method').options[0].text"), "方法 " + XSS)
        self.assertEqual(self.text("install-script"), "echo " + XSS)
        self.assertEqual(self.text("uninstall-script"), "rm " + XSS)
        self.assertEqual(self.text("api-key-status"), XSS + XSS)
        self.assertEqual(self.text("config-guide"), XSS)

        self.click("btn-verify")
        self.wait_until(lambda: not self.has_class("verify-result", "hidden"), "verify result")
        self.assertEqual(self.text("verify-result"), "✗ 验证失败: " + XSS)

        self.click("btn-install")
        self.wait_terminal("✗ 启动失败: " + XSS)
        self.emit("install:output:codex-cli", {"tool_id": "codex-cli", "task_id": 1, "line": XSS, "stream": "stdout"})
        self.emit("install:error:codex-cli", {"tool_id": "codex-cli", "task_id": 1, "message": XSS})
        self.assertEqual(self.terminal_texts()[-2:], [XSS, "✗ 错误: " + XSS])

        self.assertEqual([self.text(i) for i in ("update-installed", "update-source", "update-latest",
                                                 "update-offered", "update-error")], [XSS] * 5)
        self.wait_until(lambda: self.text("policy-skipped-text"), "the policy")
        self.assertEqual(self.text("policy-skipped-text"), "已跳过版本 " + XSS)
        self.click("btn-update")
        self.wait_terminal("✗ 启动更新失败: " + XSS)
        self.assertEqual(self.terminal_texts()[-2], "▶ 启动更新: Codex %s (%s → %s)" % (XSS, XSS, XSS))

        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the versions")
        self.assertEqual(self.js("return [...document.getElementById('version-picker').options].map(o => [o.value, o.text])"),
                         [["", "（请选择）"], [XSS, "%s · 预发布 · 需要更新的 Node.js（%s）" % (XSS, XSS)]])
        self.js("const p = document.getElementById('version-picker'); p.value = arguments[0];"
                "p.dispatchEvent(new Event('change'))", XSS)
        self.assertEqual(self.text("version-hint"), "无法安装 %s：此版本需要更新的 Node.js（%s）" % (XSS, XSS))
        self.assertEqual(self.text("btn-rollback"), "回滚到 " + XSS)
        self.click("btn-rollback")
        self.wait_terminal("✗ 启动回滚失败: " + XSS)
        self.assertEqual(self.terminal_texts()[-2], "▶ 启动回滚: Codex %s (%s → %s)" % (XSS, XSS, XSS))

        self.click("btn-uninstall")
        self.assertEqual(self.text("uninstall-confirm-text"), "即将对「Codex %s」执行以下卸载命令，操作不可撤销：" % XSS)
        self.assertEqual(self.text("uninstall-confirm-script"), "rm " + XSS)

    def test_diagnosis_shows_markup_as_text(self):
        self.driver.find_element("css selector", '.tool-card[data-tool-id="codex-cli"]').click()
        self.wait_until(lambda: not self.js("return document.getElementById('doctor-result').classList.contains('hidden')"),
                        "the diagnosis")
        texts = self.js("""return ['.copy-path', '.copy-runs', '.copy-facts', '.copy-resolved', '#doctor-prereqs li',
                                   '.doctor-finding.info', '.doctor-fix-script', '.doctor-finding.error']
                                  .map(s => document.querySelector(s).textContent)""")
        self.assertEqual(texts, [XSS, "▶ 运行此副本", XSS + " · " + XSS, "→\u00a0" + XSS + "2", "✗" + XSS + XSS + "要求 " + XSS,
                                 "提示终端运行的是 %s（%s），它挡住了另一个副本 %s（%s）。%s复制" % (XSS, XSS, XSS, XSS, XSS),
                                 XSS, "错误" + XSS])
        self.assertEqual(self.js("return [document.getElementById('install-method').value,"
                                 "document.getElementById('uninstall-method').value]"), ["0", "0"])

    def test_dialogs_show_markup_as_text(self):
        self.click("btn-env-check")
        self.wait_until(lambda: self.js("return document.querySelectorAll('.env-item').length") == 1, "row")
        self.assertEqual(self.js("""return ['.env-item-name', '.env-item-required', '.env-item-value']
                                    .map(s => document.querySelector(s).textContent)"""),
                         [XSS, "要求 " + XSS, XSS + " ✓"])
        self.set_response("check_prerequisites", {"err": XSS})
        self.driver.find_element("css selector", "#env-modal .modal-close").click()
        self.click("btn-env-check")
        self.wait_until(lambda: self.text("env-list").startswith("检测失败"), "failure text")
        self.assertEqual(self.text("env-list"), "检测失败: " + XSS)
        self.driver.find_element("css selector", "#env-modal .modal-close").click()

        self.click("btn-about")
        self.assertEqual([self.text(i) for i in ("about-version", "about-copyright", "about-license", "about-desc")],
                         ["v" + XSS, XSS, XSS, XSS])
        self.driver.find_element("css selector", "#about-modal .modal-close").click()

        self.click("btn-history")
        self.wait_until(lambda: self.js("return document.querySelectorAll('.history-row[data-record-id]').length"),
                        "the history row")
        row = self.driver.find_element("css selector", ".history-row[data-record-id]")
        self.assertEqual(self.js("return arguments[0].dataset.recordId", row), XSS)
        self.assertEqual(self.js("return [...arguments[0].children].map(c => c.textContent)", row),
                         [XSS, XSS, XSS, XSS, "—"])
        self.assertEqual(self.js("return document.querySelector('.history-row[data-record-id=\"x2\"] .history-tool').textContent"),
                         "Codex %s %s → %s" % (XSS, XSS, XSS))
        self.click("btn-open-log-folder")
        self.wait_until(lambda: self.text("history-folder-note"), "the folder note")
        self.assertEqual(self.text("history-folder-note"), "打开日志文件夹失败: " + XSS)
        row.click()
        self.wait_until(lambda: self.js("return document.querySelectorAll('#history-log .terminal-line').length") == 2,
                        "the log lines")
        self.assertEqual(self.text("history-log"), XSS + "\n" + XSS + "\n")
        self.assertEqual(self.text("history-log-title"), " · ".join([XSS] * 4))


if __name__ == "__main__":
    unittest.main()
