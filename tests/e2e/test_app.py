"""The real app end to end: dashboard, detail view, console and dialogs driven like a user.

Every app runs on a FakeMachine: the catalog's own Linux scripts run for real
against the fixture programs (fake curl, node, python3, git), and the tools
that verification finds are small scripts in ~/.local/bin.
"""
import os
import re
import shutil
import unittest

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import support

# Markup that would create an element and run script if it ever reached innerHTML.
MARKUP = '<img src=x onerror="window.__orvanta_pwned=1"><b>bold</b>'

CATALOG = [  # id, name, binary
    ("claude-code", "Claude Code", "claude"),
    ("codex-cli", "Codex CLI", "codex"),
    ("qwen-code", "Qwen Code", "qwen"),
    ("opencode", "OpenCode", "opencode"),
    ("hermes-agent", "Hermes Agent", "hermes"),
]

ACTIONS = ["btn-install", "btn-cancel", "btn-verify", "btn-uninstall"]
READY = [True, False, True, True]
BUSY = [False, True, False, False]

SUCCESS_RGB = "rgb(63, 185, 80)"
DANGER_RGB = "rgb(255, 106, 95)"

# Colours as painted, for checking that a screenshot shows the state a test asserted.
HEADER = (13, 17, 23)            # --bg-1
HEADER_UNDER_DIALOG = (5, 7, 9)  # --bg-1 under the dialog backdrop (black at 60 %)
PRIMARY = [(37, 99, 235), (29, 78, 216)]  # an enabled install button: --accent, or --accent-hover under the pointer
PRIMARY_DISABLED = (32, 67, 142)          # --accent at half opacity over --bg-0
# An install over a copy already there is what the core plans it as: a reinstall, an update or a
# downgrade, and the line words that kind.
INSTALL_DONE = re.compile(r"✓ (安装|重新安装|更新|降级)完成 \(exit 0\)( — .+)?")

CLAUDE_VERSION_LINE = "2.0.14 (Claude Code)"


def populate(machine):
    """One installed tool, one whose program is there but fails (with markup in its output)."""
    machine.tool("codex", 'echo "codex-cli 0.46.0"')
    machine.tool("opencode", "printf '%s\\n' '" + MARKUP + "' >&2\nprintf '%s\\n' '" + MARKUP + "'\nexit 3")


class AppCase(unittest.TestCase):
    """One app per test class, started on a populated FakeMachine."""

    @classmethod
    def setUpClass(cls):
        cls.machine = support.FakeMachine()
        try:
            populate(cls.machine)
            cls.driver = support.start_app()
        except BaseException:
            cls.machine.close()
            raise
        cls.home = cls.machine.home
        try:
            # Cards are drawn at once; their statuses come with the first verification.
            support.wait_until(lambda: len(cls.cards()) == len(CATALOG) and
                               all(c[3] != "checking" for c in cls.cards()), what="the five cards' statuses")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.machine.close()

    # -- reading the page -------------------------------------------------------------------

    @classmethod
    def js(cls, script, *args):
        return cls.driver.execute_script(script, *args)

    @classmethod
    def cards(cls):
        return cls.js("""
            return [...document.querySelectorAll('#tool-grid .tool-card')].map((c) => {
              const badge = c.querySelector('.status-badge');
              return [c.dataset.toolId, c.querySelector('.tool-card-title').textContent,
                      c.querySelector('.tool-card-bin').textContent,
                      [...badge.classList].filter((k) => k !== 'status-badge').join(' '),
                      badge.textContent];
            });""")

    def badge(self, tool_id):
        return {c[0]: c[4] for c in self.cards()}.get(tool_id)

    def lines(self):
        """The console as [kind, text] pairs, without the line feed each line carries."""
        return self.js("""
            return [...document.querySelectorAll('#terminal .terminal-line')].map((e) => [
              [...e.classList].filter((k) => k !== 'terminal-line').join(' '),
              e.textContent.replace(/\\n$/, '')]);""")

    def texts(self, kind=None):
        return [t for k, t in self.lines() if kind is None or k == kind]

    def buttons(self):
        return self.js("return arguments[0].map((id) => !document.getElementById(id).disabled)", ACTIONS)

    def text_of(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def is_open(self, modal_id):
        return self.js("return !document.getElementById(arguments[0]).classList.contains('hidden')", modal_id)

    def color_of(self, element):
        return self.js("return getComputedStyle(arguments[0]).color", element)

    def wait_line(self, text, kind=None):
        support.wait_until(lambda: text in self.texts(kind), what="console line " + repr(text))

    def wait_installed_line(self):
        """The success line of an install; the found version follows it when the back end checked."""
        support.wait_until(lambda: any(INSTALL_DONE.fullmatch(t) for t in self.texts("success")),
                           what="the install's success line")

    def shot(self, name, **painted):
        """Saves a screenshot and checks that it shows the state just asserted: each keyword names
        an element by id (or "header", "card") and the colour, or the colours, that may cover most of it."""
        path = support.screenshot(self.driver, name)
        selectors = {"header": ".app-header", "card": ".tool-card"}
        for key, colours in painted.items():
            element = self.driver.find_element(By.CSS_SELECTOR, selectors.get(key) or "#" + key.replace("_", "-"))
            shown = support.dominant(support.element_pixels(self.driver, element, path))
            colours = colours if isinstance(colours, list) else [colours]
            self.assertTrue(any(support.near(shown, c) for c in colours),
                            "%s in %s: %r, not %r" % (key, name, shown, colours))
        return path

    # -- acting like the user ---------------------------------------------------------------

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def confirm_uninstall(self):
        """Confirms once the dialog has the plan's notes, as a user who reads them does: they move
        the dialog's buttons as they come."""
        support.wait_until(lambda: self.js(
            "return document.getElementById('uninstall-confirm-notes').getAttribute('aria-busy') !== 'true'"),
            what="the uninstall plan's notes")
        self.click("btn-uninstall-confirm")

    def dashboard(self):
        if self.js("return document.getElementById('view-detail').classList.contains('view-active')"):
            self.click("btn-back")
        support.wait_until(lambda: self.js(
            "return document.getElementById('view-dashboard').classList.contains('view-active')"),
            what="the dashboard")

    def refresh_until(self, tool_id, badge):
        """Refresh (real verification again) and wait for the given card's badge."""
        self.dashboard()
        self.click("btn-refresh")
        support.wait_until(lambda: self.badge(tool_id) == badge, what=tool_id + " showing " + badge)

    def open_tool(self, tool_id, name, wait=True):
        """Opens the tool from the dashboard and, unless told not to, waits until its view is filled."""
        self.dashboard()
        detail_active = "return document.getElementById('view-detail').classList.contains('view-active')"

        def click_card():
            if self.js(detail_active):
                return True
            try:
                self.driver.find_element(By.CSS_SELECTOR, '.tool-card[data-tool-id="%s"]' % tool_id).click()
            except StaleElementReferenceException:
                pass
            return self.js(detail_active)

        support.wait_until(click_card, interval=0.2, what="a click on " + tool_id)
        self.assertEqual(self.text_of("detail-title"), name)
        if wait:
            self.wait_filled()

    def filling(self):
        return self.js("return document.getElementById('view-detail').getAttribute('aria-busy')") == "true"

    def wait_filled(self):
        support.wait_until(lambda: self.js(
            "return document.getElementById('view-detail').getAttribute('aria-busy') === 'false'"),
            what="the filled detail view")

    def click_outside_dialog(self, modal_id):
        backdrop = self.driver.find_element(By.CSS_SELECTOR, "#%s .modal-backdrop" % modal_id)
        # The content sits in the middle; the backdrop's corner is free.
        size = backdrop.size
        ActionChains(self.driver).move_to_element_with_offset(
            backdrop, -size["width"] // 2 + 20, -size["height"] // 2 + 20).click().perform()

    # -- the machine ------------------------------------------------------------------------

    def set_user_env(self, name, text):
        self.machine.user_env(name, text)
        self.addCleanup(os.remove, os.path.join(self.home, ".config", "environment.d", name))

    def claude_files(self):
        return [os.path.exists(os.path.join(self.home, p)) for p in (".local/bin/claude", ".claude")]

    def remove_claude(self):
        binary = os.path.join(self.home, ".local", "bin", "claude")
        if os.path.exists(binary):
            os.remove(binary)
        shutil.rmtree(os.path.join(self.home, ".claude"), ignore_errors=True)

    def leftover(self, argv):
        """Processes of this machine (by their HOME) running exactly argv."""
        wanted = ("\0".join(argv) + "\0").encode()
        home = ("HOME=" + self.home + "\0").encode()
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if f.read() != wanted:
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if home in f.read():
                        found.append(int(pid))
            except OSError:
                continue
        return found


class Dashboard(AppCase):
    def test_cards_show_statuses_from_real_verification(self):
        self.dashboard()
        expected = {"codex-cli": ("installed", "已安装")}
        self.assertEqual(self.cards(), [
            [tid, name, binary, *expected.get(tid, ("missing", "未安装"))] for tid, name, binary in CATALOG])
        # The compiled-in icons (four SVG, one PNG) and stylesheet reach WebKit with usable types.
        icons = self.js("""return [...document.querySelectorAll('.tool-card-icon')].map(
                             (i) => [i.getAttribute('src'), i.complete && i.naturalWidth > 0]);""")
        self.assertEqual([ok for _, ok in icons], [True] * 5, icons)
        self.assertEqual(self.js("return getComputedStyle(document.body).backgroundColor"), "rgb(26, 34, 48)")
        self.assertEqual(self.js("return getComputedStyle(document.querySelector('.tool-card')).backgroundColor"),
                         "rgb(13, 17, 23)")
        self.shot("app-dashboard", header=HEADER, card=HEADER)

    def test_refresh_verifies_again(self):
        # A tool installed behind the app's back is found by the next Refresh, and gone again after.
        self.machine.tool("qwen", 'echo "0.0.14"')
        self.addCleanup(lambda: os.path.exists(self.qwen()) and os.remove(self.qwen()))
        self.refresh_until("qwen-code", "已安装")
        os.remove(self.qwen())
        self.refresh_until("qwen-code", "未安装")
        self.assertEqual(self.badge("codex-cli"), "已安装")

    def qwen(self):
        return os.path.join(self.home, ".local", "bin", "qwen")

    def test_environment_dialog_probes_the_fixture_programs_on_every_opening(self):
        rows_js = """return [...document.querySelectorAll('#env-list .env-item')].map((r) => {
                       const v = r.querySelector('.env-item-value');
                       return [r.querySelector('.env-item-name').textContent,
                               r.querySelector('.env-item-required').textContent,
                               v.textContent, [...v.classList].filter((k) => k !== 'env-item-value').join(' '),
                               getComputedStyle(v).color];
                     });"""
        cases = [  # node's answer, the Node.js row shown
            (None, ["Node.js", "要求 18+", "20.11.0 ✓", "ok", SUCCESS_RGB]),
            ("v16.20.2", ["Node.js", "要求 18+", "16.20.2 ✗", "miss", DANGER_RGB]),
        ]
        for node, node_row in cases:
            with self.subTest(node=node):
                if node:
                    self.set_user_env("60-node.conf", "ORVANTA_FAKE_NODE_VERSION=%s\n" % node)
                self.click("btn-env-check")
                self.assertTrue(self.is_open("env-modal"))
                support.wait_until(lambda: len(self.js(rows_js)) == 3, what="three environment rows")
                self.assertEqual(self.js(rows_js), [
                    node_row,
                    ["Python", "要求 3.9+", "3.12.1 ✓", "ok", SUCCESS_RGB],
                    ["Git", "要求 2.30+", "2.43.0 ✓", "ok", SUCCESS_RGB],
                ])
                self.shot("app-env-dialog" + ("-old-node" if node else ""), header=HEADER_UNDER_DIALOG)
                self.driver.find_element(By.CSS_SELECTOR, "#env-modal .modal-close").click()
                self.assertFalse(self.is_open("env-modal"))

    def test_about_dialog_shows_the_back_ends_info(self):
        status, info = support.invoke(self.driver, "get_app_info")
        self.assertEqual(status, "ok")
        self.click("btn-about")
        self.assertTrue(self.is_open("about-modal"))
        support.wait_until(lambda: self.text_of("about-version") != "v0.0.0", what="the About texts")
        self.assertEqual(self.text_of("about-version"), "v0.2.0")
        self.assertEqual(self.text_of("about-desc"), "一键安装 5 款主流 AI 编码 CLI 工具的桌面应用")
        self.assertEqual([self.text_of("about-copyright"), self.text_of("about-license")],
                         [info["copyright"], info["license"]])
        self.assertNotIn("—", [info["copyright"], info["license"]])
        self.assertIn("WebKitGTK", self.js("return document.querySelector('.about-body').textContent"))
        self.shot("app-about-dialog", header=HEADER_UNDER_DIALOG, card=(5, 7, 9))
        self.click_outside_dialog("about-modal")
        support.wait_until(lambda: not self.is_open("about-modal"), what="the About dialog to close")

    def test_method_selects_are_drawn_in_the_page_colours(self):
        # WebKitGTK may draw a select with the desktop theme, ignoring the page's colours: check
        # the pixels, not the computed style, which holds the page's colours either way.
        self.open_tool("claude-code", "Claude Code")
        for select in ("install-method", "uninstall-method"):
            with self.subTest(select=select):
                element = self.driver.find_element(By.ID, select)
                # The info column scrolls; the uninstall select may start below its fold.
                self.js("arguments[0].scrollIntoView({block: 'center'})", element)
                support.painted(self.driver)
                pixels = support.element_pixels(self.driver, element)
                light = sorted(support.luminance(p) for row in pixels for p in row)
                self.assertGreater(len(light), 1000, "the select is not on screen")
                self.assertLess(light[len(light) // 2], 80, "the background is not dark")  # #21262d: 37
                self.assertGreater(light[-1], 150, "no light text on it")

    def test_failing_tool_output_shows_literally_in_verification(self):
        self.open_tool("opencode", "OpenCode")
        self.click("btn-verify")
        box = self.driver.find_element(By.ID, "verify-result")
        support.wait_until(box.is_displayed, what="the verify result")
        self.assertEqual(self.text_of("verify-result"),
                         "✗ 未安装 — exit=3 | stderr: %s | stdout: %s" % (MARKUP, MARKUP))
        self.assertEqual(box.get_attribute("class").split(), ["verify-result", "fail"])
        self.assertEqual(self.color_of(box), DANGER_RGB)
        self.assertEqual(self.js("return document.querySelectorAll('#verify-result *').length"), 0)
        self.assertIsNone(self.js("return window.__orvanta_pwned"))
        # A failed verification leaves the status alone.
        self.dashboard()
        self.assertEqual(self.badge("opencode"), "未安装")


class Tasks(AppCase):
    """Installs, cancels and uninstalls Claude Code with the catalog's Linux scripts."""

    INSTALL_SCRIPT = "curl -fsSL https://claude.ai/install.sh | bash"
    UNINSTALL_SCRIPT = ("rm -f ~/.local/bin/claude && rm -rf ~/.claude && "
                        "echo '已卸载 claude-code(已删除二进制和配置目录)'")

    def start_line(self, kind):
        """The start event's line, checked against its pattern; returns its task number."""
        label = "安装" if kind == "install" else "卸载"
        starts = [t for t in self.texts("system") if t.startswith("▶ claude-code ")]
        self.assertEqual(len(starts), 1, self.lines())
        match = re.fullmatch(r"▶ claude-code %s开始 \(task (\d+)\)" % label, starts[0])
        self.assertIsNotNone(match, starts[0])
        return int(match.group(1))

    def test_install_streams_the_installer_and_marks_the_tool_installed(self):
        self.remove_claude()
        self.refresh_until("claude-code", "未安装")
        # Opened twice: the second opening must replace the first one's handlers, not add to them.
        self.open_tool("claude-code", "Claude Code")
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.js("return [...document.getElementById('install-method').options]"
                                 ".map((o) => [o.value, o.textContent])"), [["0", "官方安装脚本 (Linux/WSL)"], ["1", "npm 全局安装"]])
        self.assertEqual(self.text_of("install-script"), self.INSTALL_SCRIPT)
        self.assertEqual(self.texts(), [])
        self.assertEqual(self.buttons(), READY)

        self.click("btn-install")
        self.wait_installed_line()
        out = "Claude Code installed to %s/.local/bin/claude" % self.home
        support.wait_until(lambda: out in self.texts("stdout") and "done" in self.texts("stderr"),
                           what="the installer's last lines")
        lines = self.lines()
        self.assertEqual(lines[0], ["system", "▶ 启动安装: Claude Code (方法 1)"])
        self.start_line("install")
        # The page's own line of the method and its script, then the back end's start.
        self.assertEqual(lines[1], ["app", "官方安装脚本 (Linux/WSL)：" + self.INSTALL_SCRIPT])
        self.assertTrue(lines[2][1].startswith("▶ claude-code 安装开始"), lines)
        self.assertEqual(self.texts("stdout"), ["Installing Claude Code...", out])
        self.assertEqual(self.texts("stderr"), ["downloading 10%", "done"])
        self.assertEqual(len(self.texts("success")), 1)
        self.assertEqual(self.texts("error"), [])
        self.assertEqual(len(lines), 8, lines)
        colours = self.js("""return Object.fromEntries(['system', 'stdout', 'stderr', 'success'].map(
                               (k) => [k, getComputedStyle(document.querySelector('#terminal .' + k)).color]));""")
        self.assertEqual(colours, {"system": "rgb(88, 166, 255)", "stdout": "rgb(201, 209, 217)",
                                   "stderr": DANGER_RGB, "success": SUCCESS_RGB})
        self.assertEqual(self.buttons(), READY)
        self.assertEqual(self.claude_files(), [True, True])
        self.shot("app-detail-installed", btn_install=PRIMARY)

        # Back draws from the status the completion set; no verification has run since Refresh.
        self.click("btn-back")
        self.assertEqual(self.badge("claude-code"), "已安装")

        self.open_tool("claude-code", "Claude Code")
        self.click("btn-verify")
        box = self.driver.find_element(By.ID, "verify-result")
        support.wait_until(box.is_displayed, what="the verify result")
        self.assertEqual(self.text_of("verify-result"), "✓ 已安装 — " + CLAUDE_VERSION_LINE)
        self.assertEqual(self.color_of(box), SUCCESS_RGB)

    def test_cancel_stops_a_running_install(self):
        self.remove_claude()
        self.refresh_until("claude-code", "未安装")
        pause = "317"  # seconds; only a cancel ends the install within the test's patience
        self.set_user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=%s\n" % pause)
        self.open_tool("claude-code", "Claude Code")
        self.click("btn-install")

        # The first line shows while the installer is still running: output arrives live.
        self.wait_line("Installing Claude Code...", "stdout")
        self.assertEqual(self.buttons(), BUSY)
        self.assertEqual(self.texts("success") + self.texts("error"), [])
        self.start_line("install")
        support.wait_until(lambda: self.leftover(["sleep", pause]), what="the installer's pause")
        self.shot("app-detail-running", btn_install=PRIMARY_DISABLED)

        self.click("btn-cancel")
        self.wait_line("✗ 安装失败", "error")
        self.wait_line("⏹ 已发送取消信号", "system")
        self.assertEqual(self.buttons(), READY)
        self.assertEqual(self.texts("success"), [])
        self.assertNotIn("downloading 10%", self.texts())
        # The whole installer is gone, not only its shell.
        support.wait_until(lambda: not self.leftover(["sleep", pause]), what="the installer to end")
        self.assertEqual(self.claude_files(), [False, False])
        self.shot("app-detail-cancelled", btn_install=PRIMARY)

        self.click("btn-back")
        self.assertEqual(self.badge("claude-code"), "未安装")

    def test_uninstall_goes_through_the_confirmation(self):
        self.machine.tool("claude", 'echo "%s"' % CLAUDE_VERSION_LINE)
        os.makedirs(os.path.join(self.home, ".claude"), exist_ok=True)
        self.refresh_until("claude-code", "已安装")
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.text_of("uninstall-script"), self.UNINSTALL_SCRIPT)

        # "取消" in the dialog starts nothing.
        self.click("btn-uninstall")
        self.assertTrue(self.is_open("uninstall-confirm-modal"))
        self.assertEqual(self.text_of("uninstall-confirm-text"),
                         "即将对「Claude Code」执行以下卸载命令，操作不可撤销：")
        self.assertEqual(self.text_of("uninstall-confirm-script"), self.UNINSTALL_SCRIPT)
        self.shot("app-uninstall-dialog", header=HEADER_UNDER_DIALOG)
        self.driver.find_element(By.CSS_SELECTOR, "#uninstall-confirm-modal .action-row .btn-ghost").click()
        self.assertFalse(self.is_open("uninstall-confirm-modal"))
        self.assertEqual(self.texts(), [])
        self.assertEqual(self.claude_files(), [True, True])

        self.click("btn-uninstall")
        self.confirm_uninstall()
        self.assertFalse(self.is_open("uninstall-confirm-modal"))
        self.wait_line("✓ 卸载完成 (exit 0)", "success")
        support.wait_until(lambda: self.texts("stdout"), what="the uninstall script's line")
        self.assertEqual(self.lines()[0], ["system", "▶ 启动卸载: Claude Code (方法 1)"])
        self.start_line("uninstall")
        self.assertEqual(self.texts("stdout"), ["已卸载 claude-code(已删除二进制和配置目录)"])
        self.assertEqual(self.texts("error") + self.texts("stderr"), [])
        self.assertEqual(self.buttons(), READY)
        self.assertEqual(self.claude_files(), [False, False])

        self.refresh_until("claude-code", "未安装")

    def test_markup_in_an_output_line_shows_literally(self):
        self.set_user_env("40-say.conf", "ORVANTA_FAKE_INSTALL_SAY=%s\n" % MARKUP)
        self.open_tool("claude-code", "Claude Code")
        self.click("btn-install")
        self.wait_installed_line()
        self.wait_line(MARKUP, "stdout")
        self.assertEqual(self.js("return document.querySelectorAll('#terminal img, #terminal b').length"), 0)
        self.assertIsNone(self.js("return window.__orvanta_pwned"))

    def test_reopening_shows_the_running_install_and_cancels_it(self):
        self.remove_claude()
        self.refresh_until("claude-code", "未安装")
        pause = "318"
        self.set_user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=%s\n" % pause)
        self.open_tool("claude-code", "Claude Code")
        self.click("btn-install")
        self.wait_line("Installing Claude Code...", "stdout")
        support.wait_until(lambda: self.leftover(["sleep", pause]), what="the installer's pause")

        self.open_tool("codex-cli", "Codex CLI")
        self.assertEqual(self.texts(), [])
        self.assertEqual(self.buttons(), READY)
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.buttons(), BUSY)
        self.assertEqual(self.lines()[0], ["system", "▶ 启动安装: Claude Code (方法 1)"])
        self.assertEqual(self.texts("stdout"), ["Installing Claude Code..."])
        self.start_line("install")
        self.shot("app-detail-running-reopened", btn_install=PRIMARY_DISABLED)

        self.click("btn-cancel")
        self.wait_line("✗ 安装失败", "error")
        self.wait_line("⏹ 已发送取消信号", "system")
        self.assertEqual(self.buttons(), READY)
        support.wait_until(lambda: not self.leftover(["sleep", pause]), what="the installer to end")
        self.assertEqual(self.claude_files(), [False, False])

    def test_install_that_ends_while_another_tool_is_open_sets_its_status(self):
        self.remove_claude()
        self.refresh_until("claude-code", "未安装")
        gate = os.path.join(self.home, "install-gate")
        self.set_user_env("50-gate.conf", "ORVANTA_FAKE_INSTALL_GATE=%s\n" % gate)
        self.addCleanup(lambda: os.path.exists(gate) and os.remove(gate))
        self.open_tool("claude-code", "Claude Code")
        self.click("btn-install")
        self.wait_line("Installing Claude Code...", "stdout")

        self.open_tool("hermes-agent", "Hermes Agent")
        open(gate, "w").close()
        support.wait_until(lambda: self.badge("claude-code") == "已安装", what="the status of claude-code")
        self.assertEqual(self.claude_files(), [True, True])
        self.assertEqual(self.texts(), [], "the install wrote into another tool's console")
        self.assertEqual(self.buttons(), READY)
        # The ended task leaves free buttons for its tool, and its output for the next opening only.
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.texts()[0], "▶ 启动安装: Claude Code (方法 1)")
        support.wait_until(lambda: any(INSTALL_DONE.fullmatch(t) for t in self.texts("success")),
                           what="the install's end in its tool's console")
        self.assertEqual(self.buttons(), READY)
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.texts(), [])


class Opening(AppCase):
    """Opening tools while the back end is busy: a verification holds the one serial worker."""

    def gated_tool(self, binary, version):
        """A program whose --version answers only once its gate file exists; returns the gate."""
        gate = os.path.join(self.home, binary + "-gate")
        program = os.path.join(self.home, ".local", "bin", binary)
        self.machine.tool(binary, 'while [ ! -e "%s" ]; do sleep 0.05; done\necho "%s"' % (gate, version))
        # In reverse order: the worker is freed whatever happened, then the program and its gate go.
        self.addCleanup(os.remove, gate)
        self.addCleanup(os.remove, program)
        self.addCleanup(lambda: open(gate, "w").close())
        return gate

    def test_nothing_of_the_earlier_tool_shows_or_acts_while_the_next_fills(self):
        gate = self.gated_tool("qwen", "0.0.14")
        self.set_user_env("40-key.conf", "DASHSCOPE_API_KEY=sk-dashscope-test-0000\n")
        self.open_tool("qwen-code", "Qwen Code")
        support.wait_until(lambda: self.text_of("api-key-status").startswith("DASHSCOPE_API_KEY"),
                           what="the key status of qwen-code")
        self.click("btn-verify")

        # The next tool fills while the verification of the earlier one still hangs: quick
        # commands no longer wait behind a probe. (The page's behaviour while a fill waits is
        # covered by the page tests, whose bridge can hold an answer.)
        self.open_tool("codex-cli", "Codex CLI", wait=False)
        self.wait_filled()
        support.wait_until(lambda: self.text_of("api-key-status").startswith("OPENAI_API_KEY"),
                           what="the key status of codex-cli")
        self.assertFalse(self.driver.find_element(By.ID, "verify-result").is_displayed())
        self.assertEqual(self.texts(), [])
        self.shot("app-detail-filled-while-verifying", btn_install=PRIMARY)

        open(gate, "w").close()
        # Its result is still qwen-code's status (the cards stay current behind the view) ...
        support.wait_until(lambda: self.badge("qwen-code") == "已安装", what="the status of qwen-code")
        # ... and nothing of it in the view of codex-cli.
        self.assertFalse(self.driver.find_element(By.ID, "verify-result").is_displayed(),
                         "the verification of qwen-code shows in the view of codex-cli")
        self.assertEqual(self.buttons(), READY)
        self.dashboard()
        self.assertEqual(self.badge("qwen-code"), "已安装")

    def test_click_during_a_refresh_opens_the_tool(self):
        gate = self.gated_tool("qwen", "0.0.14")
        self.dashboard()
        self.click("btn-refresh")
        card = self.driver.find_element(By.CSS_SELECTOR, '.tool-card[data-tool-id="codex-cli"]')
        ActionChains(self.driver).click_and_hold(card).perform()
        open(gate, "w").close()
        # The first verification has answered and the cards have been redrawn under the pressed button.
        support.wait_until(lambda: self.badge("qwen-code") == "已安装", what="the status of qwen-code")
        ActionChains(self.driver).release().perform()
        support.wait_until(lambda: self.js(
            "return document.getElementById('view-detail').classList.contains('view-active')"),
            what="the detail view after the click")
        self.assertEqual(self.text_of("detail-title"), "Codex CLI")
        self.wait_filled()


if __name__ == "__main__":
    unittest.main()
