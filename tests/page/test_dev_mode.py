"""The page opened in an ordinary browser: no bridge, development data, dev-mode lines."""

import unittest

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

    def test_dialogs_use_the_fallbacks(self):
        self.click("btn-env-check")
        self.assertTrue(self.modal_open("env-modal"))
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
