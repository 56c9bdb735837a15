"""The page opened in an ordinary browser: no bridge, development data, dev-mode lines and fake tasks."""

import unittest

from selenium.webdriver.support.ui import Select

from harness import OPENED_NO_UNINSTALL, PageTest


class DevModeTest(PageTest):
    def setUp(self):
        super().setUp()
        self.open_page()
        self.wait_until(lambda: self.cards(), "the development card")

    def test_dashboard_shows_the_one_development_card(self):
        self.assertEqual(self.cards(), [("claude-code", "Claude Code", "未检测", "status-badge unknown")])
        self.assertIn("browser dev mode", self.js("return document.querySelector('.tool-card-desc').textContent"))
        icon_loaded = self.js("""const i = document.querySelector('.tool-card-icon');
                                 return i.complete && i.naturalWidth > 0""")
        self.assertTrue(icon_loaded, "card icon did not load")
        self.shot("dev-dashboard")

        # Refresh reloads the development data; still one card and nothing reaches a back end.
        self.click("btn-refresh")
        self.wait_until(lambda: len(self.cards()) == 1, "redrawn dashboard")
        self.assertEqual(self.cards()[0][2], "未检测")

    def test_detail_view_offers_no_method_and_writes_dev_lines(self):
        self.open_card("claude-code")
        self.assertEqual(self.text("detail-title"), "Claude Code")
        self.assertEqual(self.js("return document.getElementById('detail-homepage').getAttribute('href')"), "#")
        for select, empty_text in (("install-method", "当前操作系统暂不支持"),
                                   ("uninstall-method", "当前操作系统暂不支持卸载")):
            with self.subTest(select=select):
                self.assertFalse(self.el(select).is_enabled())
                options = self.js("return [...document.getElementById(arguments[0]).options]"
                                  ".map(o => [o.value, o.text])", select)
                self.assertEqual(options, [["", empty_text]])
        self.assertEqual(self.text("install-script"), "")
        self.assertEqual(self.text("uninstall-script"), "")
        self.assertEqual(self.buttons(), OPENED_NO_UNINSTALL)
        self.assertEqual(self.js("return document.querySelector('#detail-prereqs li').className"), "prereq-empty")
        self.assertEqual(self.text("detail-prereqs"), "无特殊前置条件")
        self.assertEqual(self.text("api-key-status"), "（dev 模式）")
        self.assertEqual(self.text("config-guide"), "Dev mode")

        self.click("btn-install")
        self.click("btn-verify")
        self.assertEqual(self.terminal(), [("error", "当前操作系统没有可用的安装方法"),
                                           ("system", "（dev 模式）跳过实际验证")])
        self.assertTrue(self.has_class("verify-result", "hidden"))

        # Copying an empty script box gives no feedback.
        self.click("btn-copy-script")
        self.assertEqual(self.text("btn-copy-script"), "复制")

        self.click("btn-back")
        self.assertTrue(self.has_class("view-dashboard", "view-active"))
        self.assertFalse(self.has_class("view-detail", "view-active"))

    def test_update_features_work_on_the_development_offer(self):
        def offer_badge():
            return self.js("""const b = document.querySelector('.update-badge');
                              return b.classList.contains('hidden') ? null : b.textContent""")

        self.wait_until(lambda: offer_badge(), "the development offer")
        self.assertEqual(offer_badge(), "可更新 2.1.0 → 2.1.5")
        self.click("btn-update-all")
        self.assertEqual(self.text("update-all-progress"), "（dev 模式）无法实际执行更新")

        self.open_card("claude-code")
        self.wait_until(lambda: self.el("btn-skip-version").is_enabled(), "the policy controls")
        facts = ("update-installed", "update-source", "update-latest", "update-offered")
        self.assertEqual([self.text(i) for i in facts], ["2.1.0（2026年11月20日 发布）", "npm",
                                                          "2.1.5（2026年12月10日 发布）", "2.1.5（2026年12月10日 发布）"])
        self.click("btn-update")
        self.assertEqual(self.terminal(), [("system", "（dev 模式）无法实际执行更新")])
        # The policy is kept by the page: skipping the version takes the offer away until cleared.
        for button, offered, badge in (("btn-skip-version", "无", None),
                                       ("btn-clear-skip", "2.1.5（2026年12月10日 发布）", "可更新 2.1.0 → 2.1.5")):
            with self.subTest(button=button):
                self.click(button)
                self.wait_until(lambda: self.text("update-offered") == offered, "the new offer")
                self.assertEqual(offer_badge(), badge)
                self.assertEqual(self.has_class("policy-skipped", "hidden"), badge is not None)

    def test_choose_a_version_and_roll_back_with_a_fake_task(self):
        def picker():
            return self.js("return [...document.getElementById('version-picker').options].map(o => [o.value, o.text])")

        def marked():
            return [value for value, text in picker() if text.endswith("· 已安装")]

        self.open_card("claude-code")
        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the sample versions")
        options = picker()
        self.assertEqual(options[:3], [["", "（请选择）"],
                                       ["2.2.0-beta.1", "2.2.0-beta.1（2026年12月14日 发布） · 预发布 · 需要更新的 Node.js（>=22）"],
                                       ["2.1.5", "2.1.5（2026年12月10日 发布）"]])
        self.assertEqual(len(options), 13, "a dozen sample versions")
        self.assertEqual(marked(), ["2.1.0"])
        Select(self.el("version-picker")).select_by_value("2.2.0-beta.1")
        self.assertFalse(self.el("btn-install-version").is_enabled())
        self.assertEqual(self.text("version-hint"), "无法安装 2.2.0-beta.1：此版本需要更新的 Node.js（>=22）")
        self.wait_until(lambda: not self.has_class("btn-rollback", "hidden"), "the update to take back")
        self.assertEqual(self.text("btn-rollback"), "回滚到 2.0.9")

        # Unlike 更新, a chosen version runs: the development back end fakes the task and its events.
        Select(self.el("version-picker")).select_by_value("2.1.3")
        self.click("btn-install-version")
        self.assertEqual(self.badge("claude-code"), "更新中…")
        self.wait_terminal("✓ 更新完成 (exit 0) — 2.1.3 (Claude Code)")
        self.assertEqual(self.terminal_texts(), ["▶ 启动更新: Claude Code (2.1.0 → 2.1.3)", "▶ claude-code 更新开始 (task 7)",
                                                 "（dev 模式）第 1 行 (stdout)", "（dev 模式）第 2 行 (stdout)",
                                                 "✓ 更新完成 (exit 0) — 2.1.3 (Claude Code)"])
        self.assertEqual(self.text("task-outcome-text"), "成功：已更新")
        self.wait_until(lambda: self.text("update-installed") == "2.1.3（2026年12月3日 发布）", "the check that follows")
        self.wait_until(lambda: marked() == ["2.1.3"], "the versions read again")
        self.assertEqual(self.text("btn-rollback"), "回滚到 2.1.0")
        self.assertEqual(self.badge("claude-code"), "已安装")

        # Rolling back skips the version it leaves.
        self.click("btn-rollback")
        self.wait_terminal("✓ 回滚完成 (exit 0) — 2.1.0 (Claude Code)")
        self.assertEqual(self.terminal_texts()[0], "▶ 启动回滚: Claude Code (2.1.3 → 2.1.0)")
        self.wait_until(lambda: self.text("policy-skipped-text") == "已跳过版本 2.1.3", "the skipped version")
        self.wait_until(lambda: marked() == ["2.1.0"], "the versions read again")
        self.wait_until(lambda: self.text("update-installed") == "2.1.0（2026年11月20日 发布）", "the check that follows")
        self.assertEqual(self.text("update-offered"), "2.1.5（2026年12月10日 发布）")

        self.click("btn-history")
        self.wait_until(lambda: self.js("return document.querySelectorAll('.history-versions').length") == 3, "the updates")
        self.assertEqual(self.js("return [...document.querySelectorAll('.history-versions')].map(v => v.textContent)"),
                         ["2.1.3 → 2.1.0", "2.1.0 → 2.1.3", "2.0.9 → 2.1.0"])

    def test_the_development_back_end_refuses_what_the_back_end_refuses(self):
        cases = [
            # (command, args, [message, code]): refused as the back end's coded invoke refuses.
            ("start_update", {"toolId": "claude-code", "version": "9.9.9"},
             ["Version not found for this tool", "version_not_found"]),
            ("start_update", {"toolId": "claude-code", "version": "2.2.0-beta.1"},
             ["This version needs a newer Node.js", "engine_too_old"]),
            ("start_update", {"toolId": "codex-cli", "version": "2.1.3"}, ["Tool not found", "tool_not_found"]),
            ("list_versions", {"toolId": "hermes-agent"}, ["Tool not found", "tool_not_found"]),
            ("start_rollback", {"toolId": "qwen-code"}, ["Tool not found", "tool_not_found"]),
            ("diagnose_tool", {"toolId": "codex-cli"}, ["Tool not found", "tool_not_found"]),
            ("plan_task", {"toolId": "codex-cli", "kind": "uninstall"}, ["Tool not found", "tool_not_found"]),
        ]
        for cmd, args, refusal in cases:
            with self.subTest(cmd=cmd, args=args):
                answer = self.driver.execute_async_script("""const [cmd, args, done] = arguments;
                    import('./assets/dev_backend.js').then((m) => m.developmentBackend().invoke(cmd, args))
                      .then((v) => done(['ok', v]), (e) => done(['err', [e.message, e.code]]));""", cmd, args)
                self.assertEqual(answer, ["err", refusal])
        # Its plan of an uninstall warns as the back end's does: the vendor's script would leave the
        # npm copy that runs in place.
        plan = self.driver.execute_async_script("""const done = arguments[0];
            import('./assets/dev_backend.js').then((m) => m.developmentBackend()
              .invoke('plan_task', { toolId: 'claude-code', kind: 'uninstall' })).then(done);""")
        self.assertEqual([(w["code"], w["values"]["path"]) for w in plan["warnings"]],
                         [("other_copy", "/usr/local/bin/claude")])
        # A fresh one rolls back the sample update, and its rows name what it would go back to.
        rows = self.driver.execute_async_script("""const done = arguments[0];
            import('./assets/dev_backend.js').then((m) => m.developmentBackend().invoke('check_updates')).then(done);""")
        self.assertEqual([r["rollback_version"] for r in rows], ["2.0.9"])

    def test_dialogs_use_the_fallbacks(self):
        self.click("btn-env-check")
        # The dialog's module loads when it first opens.
        self.wait_until(lambda: self.modal_open("env-modal"), "the environment dialog")
        self.assertEqual(self.text("env-list"), "（dev 模式）环境检测不可用")
        self.driver.find_element("css selector", "#env-modal .modal-close").click()
        self.assertFalse(self.modal_open("env-modal"))

        self.click("btn-about")
        self.assertTrue(self.modal_open("about-modal"))
        self.assertEqual(self.text("about-version"), "v?")
        self.assertEqual(self.text("about-desc"), "一键安装 5 款主流 AI 编码 CLI 工具的桌面应用")
        self.assertEqual(self.js("return document.querySelector('#about-modal div.about-name').textContent"),
                         "Orvanta")
        self.assertEqual(self.text("about-copyright"), "—")
        stack = self.js("return document.querySelectorAll('#about-modal .about-meta-value')[2].textContent")
        for part in ("GTK", "WebKitGTK", "JavaScript", "C++"):
            self.assertIn(part, stack)


if __name__ == "__main__":
    unittest.main()
