"""The page from the keyboard alone: Tab order, cards as buttons, a task started and cancelled, the
dialogs (focus in, kept in, Escape, focus back), the visible focus, and what screen readers get."""

import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import fixtures
from fixtures import complete, diagnosis
from harness import BridgeTest
from test_doctor import CODEX, QWEN_TOO_OLD, diagnoses

FOCUSED = """const e = document.activeElement;
  if (!e || e === document.body) return null;
  const r = e.getBoundingClientRect(), s = getComputedStyle(e);
  // Where it is in its scrolled content, so that scrolling it into view does not move it.
  let top = r.top, left = r.left;
  for (let a = e.parentElement; a; a = a.parentElement) { top += a.scrollTop; left += a.scrollLeft; }
  return {id: e.id || (e.dataset.toolId ? 'card:' + e.dataset.toolId : e.className), top, left,
          ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2,
          dialog: e.closest('.modal') ? e.closest('.modal').id : null};"""

DASHBOARD_ORDER = ["btn-env-check", "btn-refresh", "btn-export", "btn-import", "btn-history", "btn-about", "lang-select", "btn-update-all", "background-checks",
                   "card:claude-code", "card:codex-cli", "card:qwen-code", "card:opencode", "card:hermes-agent"]
DETAIL_LEFT = ["btn-back", "detail-homepage", "install-method", "install-script", "btn-copy-script", "btn-install",
               "btn-verify", "btn-uninstall", "btn-update", "btn-skip-version", "policy-ignore", "policy-auto", "policy-min-age",
               # 安装此版本 waits for a chosen version, and the check offers no roll-back.
               "version-picker", "btn-diagnose", "uninstall-method", "uninstall-script", "btn-copy-uninstall", "config-guide"]
DETAIL_RIGHT = ["btn-clear-terminal", "terminal"]


class KeyboardTest(BridgeTest):
    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def shift_tab(self):
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()

    def focused(self):
        return self.js(FOCUSED)

    def tab_through(self, count):
        """The focused element after each of `count` Tab presses."""
        seen = []
        for _ in range(count):
            self.keys(Keys.TAB)
            seen.append(self.focused())
        return seen

    def assert_reading_order(self, stops):
        # Each stop is below the one before, or on its line and to its right.
        for before, after in zip(stops, stops[1:]):
            on_line = abs(after["top"] - before["top"]) < 12
            self.assertTrue(after["top"] > before["top"] or (on_line and after["left"] > before["left"]),
                            "%s comes before %s on screen" % (after["id"], before["id"]))

    def start_from_top(self):
        self.js("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0)")

    def wait_offer(self):
        self.wait_until(lambda: self.el("btn-update-all").is_enabled(), "the update offer")

    def test_tab_reaches_every_control_in_visual_order_with_a_visible_ring(self):
        self.wait_offer()
        self.start_from_top()
        stops = self.tab_through(len(DASHBOARD_ORDER))
        self.assertEqual([s["id"] for s in stops], DASHBOARD_ORDER)
        self.assert_reading_order(stops)
        self.assertEqual([s["id"] for s in stops if not s["ring"]], [], "focus without a visible ring")

        for _ in range(4):
            self.shift_tab()
        self.assertEqual(self.focused()["id"], "card:claude-code")
        self.keys(Keys.ENTER)
        self.wait_filled("claude-code")
        self.wait_until(lambda: self.el("policy-ignore").is_enabled(), "the policy controls")
        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the version list")
        self.wait_until(lambda: not self.has_class("doctor-result", "hidden"), "the diagnosis")
        self.assertEqual(self.focused()["id"], "btn-back", "the view's first control takes the focus")
        # The console takes no room, and no stop, until something is written into it.
        # The history's last task of the tool has its line, with its log, under the title.
        idle = DETAIL_LEFT[:1] + ["btn-last-log"] + DETAIL_LEFT[1:]
        stops = [self.focused()] + self.tab_through(len(idle) - 1)
        self.assertEqual([s["id"] for s in stops], idle)
        self.js("window.__appendTerminal('stdout', 'a line')")
        self.js("document.getElementById('btn-back').focus()")
        stops = [self.focused()] + self.tab_through(len(DETAIL_LEFT) + len(DETAIL_RIGHT) - 1)
        self.assertEqual([s["id"] for s in stops], DETAIL_LEFT + DETAIL_RIGHT)
        # Two columns: down the information, then down the console beside it.
        self.assert_reading_order(stops[1:len(DETAIL_LEFT)])
        self.assert_reading_order(stops[len(DETAIL_LEFT):])
        self.assertGreater(stops[len(DETAIL_LEFT)]["left"], stops[len(DETAIL_LEFT) - 1]["left"])
        self.assertEqual([s["id"] for s in stops if not s["ring"]], [], "focus without a visible ring")
        self.shot("keyboard-focus-console")

    def test_choose_a_version_and_roll_back_from_the_keyboard(self):
        rows = [fixtures.update("claude-code", "2.1.0", "npm", "2.1.5", "2.1.5", rollback="2.0.9")] + fixtures.UPDATES[1:]
        self.load(check_updates={"ok": rows}, hold=["start_rollback"])
        self.open_card("claude-code")
        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the version list")
        self.wait_until(lambda: self.el("policy-min-age").is_enabled(), "the policy controls")
        self.js("document.getElementById('policy-min-age').focus()")
        self.keys(Keys.TAB)
        picker = self.focused()
        self.assertEqual(picker["id"], "version-picker")
        # The arrows choose on the closed picker: the third version down is the offered one.
        self.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual(self.el("version-picker").get_attribute("value"), "2.1.5")
        stops = [picker] + self.tab_through(2)
        self.assertEqual([s["id"] for s in stops], ["version-picker", "btn-install-version", "btn-rollback"])
        self.assert_reading_order(stops)
        self.assertEqual([s["id"] for s in stops if not s["ring"]], [], "focus without a visible ring")
        self.shot("keyboard-focus-rollback")
        self.keys(Keys.ENTER)
        self.wait_until(lambda: self.calls("start_rollback"), "the roll-back")
        # The pressed button is disabled now: the focus went on to Cancel, and to Install at the end.
        self.assertEqual(self.focused()["id"], "btn-cancel")
        self.settle("start_rollback", ok=4)
        self.emit("install:complete:claude-code", complete("claude-code", 4, 1))
        self.assertEqual(self.focused()["id"], "btn-install")

    def test_the_diagnosis_and_the_install_confirmation_from_the_keyboard(self):
        self.load(diagnose_tool=diagnoses({"codex-cli": {"ok": CODEX},
                                           "qwen-code": {"ok": diagnosis(findings=[QWEN_TOO_OLD])}}),
                  clipboard="record")
        self.open_card("codex-cli")
        self.wait_until(lambda: self.el("version-picker").is_enabled(), "the version list")
        self.wait_until(lambda: not self.has_class("doctor-result", "hidden"), "the diagnosis")
        self.js("document.getElementById('version-picker').focus()")
        # 重新诊断, then each fix's command and its copy button, down the block.
        fix = ["script-preview doctor-fix-script", "btn btn-ghost btn-sm btn-copy-fix"]
        order = ["version-picker", "btn-diagnose"] + fix * 3 + ["uninstall-method"]
        stops = [self.focused()] + self.tab_through(len(order) - 1)
        self.assertEqual([s["id"] for s in stops], order)
        self.assert_reading_order(stops)
        self.assertEqual([s["id"] for s in stops if not s["ring"]], [], "focus without a visible ring")
        self.shift_tab()
        self.keys(Keys.ENTER)
        self.assertEqual(self.js("return __fake.clipboardWrites"), ["npm config set prefix ~/.local"])
        self.shift_tab()
        self.assertEqual(self.focused()["id"], fix[0])
        self.shot("keyboard-focus-fix")

        self.click("btn-back")
        self.open_card("qwen-code")
        self.wait_until(lambda: not self.has_class("doctor-result", "hidden"), "the diagnosis")
        self.el("btn-install").send_keys(Keys.ENTER)
        self.wait_until(lambda: self.modal_open("install-confirm-modal"), "the confirmation")
        self.assertEqual(self.js("return document.activeElement.dataset.close"), "install-confirm-modal",
                         "the dialog opens on its harmless choice")
        for _ in range(4):
            self.keys(Keys.TAB)
            self.assertEqual(self.focused()["dialog"], "install-confirm-modal")
        self.keys(Keys.ESCAPE)
        self.assertFalse(self.modal_open("install-confirm-modal"))
        self.assertEqual(self.focused()["id"], "btn-install")
        self.assertEqual(self.calls("start_install"), [])
        self.keys(Keys.ENTER)
        self.wait_until(lambda: self.modal_open("install-confirm-modal"), "the confirmation again")
        self.keys(Keys.TAB)
        self.assertEqual(self.focused()["id"], "btn-install-confirm")
        self.keys(Keys.ENTER)
        self.wait_until(lambda: self.calls("start_install"), "the install")
        self.assertFalse(self.modal_open("install-confirm-modal"))
        self.assertEqual(self.focused()["id"], "btn-cancel")

    def test_enter_and_space_open_a_card_and_back_returns_to_it(self):
        for key, tool_id in ((Keys.ENTER, "codex-cli"), (Keys.SPACE, "qwen-code")):
            with self.subTest(key=repr(key)):
                self.js("document.querySelector(arguments[0]).focus()", '.tool-card[data-tool-id="%s"]' % tool_id)
                self.keys(key)
                self.wait_filled(tool_id)
                self.assertEqual(self.text("detail-title"), {"codex-cli": "Codex CLI", "qwen-code": "Qwen Code"}[tool_id])
                self.assertEqual(self.focused()["id"], "btn-back")
                self.keys(Keys.ENTER)
                self.assertTrue(self.has_class("view-dashboard", "view-active"))
                self.assertEqual(self.focused()["id"], "card:" + tool_id)
        roles = self.js("return [...document.querySelectorAll('.tool-card')].map(c => [c.getAttribute('role'), c.tabIndex])")
        self.assertEqual(roles, [["button", 0]] * 5)

    def test_install_and_cancel_from_the_keyboard_with_announcements(self):
        self.js("document.querySelector('.tool-card[data-tool-id=\"claude-code\"]').focus()")
        self.keys(Keys.ENTER)
        self.wait_filled("claude-code")
        self.el("btn-install").send_keys(Keys.ENTER)
        self.wait_until(lambda: self.calls("start_install"), "the install")
        # The pressed button is disabled now: the focus went on to Cancel, not to the page's start.
        self.assertEqual(self.focused()["id"], "btn-cancel")
        self.assertEqual(self.text("task-status"), "Claude Code: 安装开始")
        self.keys(Keys.SPACE)
        self.wait_until(lambda: self.calls("cancel_install"), "the cancel")
        self.assertEqual(self.calls("cancel_install")[0]["args"], {"taskId": 1})
        self.emit("install:complete:claude-code", complete("claude-code", 1, 130))
        self.assertEqual(self.focused()["id"], "btn-install")
        self.assertEqual(self.text("task-status"), "Claude Code: ✗ 安装失败")
        self.assertEqual(self.js("""const s = document.getElementById('task-status');
                                    return [s.getAttribute('role'), s.closest('[aria-live="off"]') === null]"""),
                         ["status", True])
        log = self.js("const t = document.getElementById('terminal');"
                      "return [t.getAttribute('role'), t.getAttribute('aria-live')]")
        self.assertEqual(log, ["log", "off"])

    def test_dialogs_take_keep_and_give_back_the_focus(self):
        self.open_card("claude-code")
        dialogs = [
            ("btn-env-check", "env-modal", "环境检测"),
            ("btn-about", "about-modal", "关于"),
            ("btn-history", "history-modal", "任务历史"),
            ("btn-uninstall", "uninstall-confirm-modal", "确认卸载"),
        ]
        for opener, modal, heading in dialogs:
            with self.subTest(dialog=modal):
                self.js("document.getElementById(arguments[0]).focus()", opener)
                self.keys(Keys.ENTER)
                self.wait_until(lambda: self.modal_open(modal), "the dialog")
                self.wait_until(lambda: (self.focused() or {}).get("dialog") == modal, "the focus in the dialog")
                named = self.js("""const d = document.querySelector('#' + arguments[0] + ' [role="dialog"]');
                    return [d.getAttribute('aria-modal'),
                            document.getElementById(d.getAttribute('aria-labelledby')).textContent]""", modal)
                self.assertEqual(named, ["true", heading])
                # Round and round, both ways, never leaving the dialog.
                for _ in range(6):
                    self.keys(Keys.TAB)
                    self.assertEqual(self.focused()["dialog"], modal)
                for _ in range(6):
                    self.shift_tab()
                    self.assertEqual(self.focused()["dialog"], modal)
                self.assertTrue(self.focused()["ring"])
                self.keys(Keys.ESCAPE)
                self.assertFalse(self.modal_open(modal))
                self.assertEqual(self.focused()["id"], opener)

    def test_uninstall_dialog_starts_on_cancel_and_its_confirmation_runs_the_task(self):
        self.open_card("claude-code")
        self.el("btn-uninstall").send_keys(Keys.ENTER)
        self.wait_until(lambda: self.modal_open("uninstall-confirm-modal"), "the dialog")
        self.assertEqual(self.js("return document.activeElement.dataset.close"), "uninstall-confirm-modal",
                         "a destructive dialog opens on its harmless choice")
        self.keys(Keys.ENTER)
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.calls("start_uninstall"), [])
        self.assertEqual(self.focused()["id"], "btn-uninstall")

        self.keys(Keys.ENTER)
        self.wait_until(lambda: self.modal_open("uninstall-confirm-modal"), "the dialog again")
        self.keys(Keys.TAB, Keys.ENTER)
        self.wait_until(lambda: self.calls("start_uninstall"), "the uninstall")
        self.assertFalse(self.modal_open("uninstall-confirm-modal"))
        self.assertEqual(self.focused()["id"], "btn-cancel")
        self.emit("uninstall:complete:claude-code", complete("claude-code", 2, 0, verified=fixtures.NOT_FOUND))
        self.assertEqual(self.focused()["id"], "btn-install")


if __name__ == "__main__":
    unittest.main()
