"""Shared machinery of the page tests: a local server for ui/, one headless Chromium, probes.

The page is served from a thread of this process on a free localhost port. Paths under /csp/
are the same files sent with the content policy the window shell uses, so most tests run the page
under it; the markup tests use the plain paths, where an injected event handler would really run.
"""

import atexit
import functools
import http.server
import json
import os
import pathlib
import shutil
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import fixtures

HERE = pathlib.Path(__file__).resolve().parent
UI_DIR = HERE.parent.parent / "ui"
SHOTS_DIR = pathlib.Path(os.environ.get("ORVANTA_SCREENSHOTS") or "/tmp/orvanta-page-shots")
CSP = "default-src 'self'; img-src 'self' data:"
CSP_PREFIX = "/csp"
# Upper bound for any wait, only to turn a hang into a failure.
WAIT_LIMIT = 10

PROBE_JS = (HERE / "probe.js").read_text(encoding="utf-8")
LANGUAGE_JS = (HERE / "language.js").read_text(encoding="utf-8")
FAKE_BRIDGE_JS = (HERE / "fake_bridge.js").read_text(encoding="utf-8")

PLACEHOLDER = "点击「开始安装」后，命令的实时输出会显示在这里"

# Enabled flags of btn-install, btn-cancel, btn-verify, btn-uninstall.
FILLING = (False, False, False, False)
OPENED = (True, False, True, True)
OPENED_NO_UNINSTALL = (True, False, True, False)
BUSY = (False, True, False, False)
READY = (True, False, True, True)

DANGER_RGB = "rgb(255, 106, 95)"
SUCCESS_RGB = "rgb(63, 185, 80)"


class _Handler(http.server.SimpleHTTPRequestHandler):
    # File name -> seconds its answer is held back: a module that is slow to come.
    delays = {}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(UI_DIR), **kwargs)

    def do_GET(self):
        time.sleep(self.delays.get(self.path.split("?")[0].rsplit("/", 1)[-1], 0))
        super().do_GET()

    def translate_path(self, path):
        if path == CSP_PREFIX or path.startswith(CSP_PREFIX + "/"):
            path = path[len(CSP_PREFIX):] or "/"
        return super().translate_path(path)

    def end_headers(self):
        if self.path.startswith(CSP_PREFIX + "/"):
            self.send_header("Content-Security-Policy", CSP)
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


class _Session:
    def __init__(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.server.server_port
        self.profile = tempfile.mkdtemp(prefix="orvanta-page-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
        for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-dev-shm-usage", "--window-size=900,820",
                    "--lang=zh-CN", "--user-data-dir=" + self.profile):
            options.add_argument(arg)
        service = Service(os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver"))
        self.driver = webdriver.Chrome(service=service, options=options)
        # The app's window is 900 x 820; give the page exactly that viewport.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 900, "height": 820, "deviceScaleFactor": 1, "mobile": False})
        self.user_agent = self.driver.execute_script("return navigator.userAgent")
        self.set_browser_language("zh-CN")
        self.injected = []

    def set_browser_language(self, tag):
        """navigator.language from the next page load on: what the page follows without a back end's
        answer. Headless Chromium does not take it from --lang."""
        self.driver.execute_cdp_cmd("Emulation.setUserAgentOverride",
                                    {"userAgent": self.user_agent, "acceptLanguage": tag})

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.shutdown()
            shutil.rmtree(self.profile, ignore_errors=True)


_session = None


def session():
    global _session
    if _session is None:
        _session = _Session()
        atexit.register(_session.close)
    return _session


class PageTest(unittest.TestCase):
    """Base of every page test: opens the page fresh and checks the probes afterwards."""

    csp = True

    def setUp(self):
        self.session = session()
        self.driver = self.session.driver
        self.page_open = False

    def tearDown(self):
        if self.page_open:
            self.check_probe()

    def check_probe(self):
        probe = self.js("return window.__probe || null")
        self.assertIsNotNone(probe, "probe missing")
        self.assertEqual(probe["errors"], [], "script errors in the page")
        if self.csp:
            self.assertEqual(probe["cspViolations"], [], "content policy violations")

    # -- loading -------------------------------------------------------------------------------

    def open_page(self, bridge=None, early=(), slow=None):
        """Loads the page; `bridge` (a dict, see fake_bridge.js) installs the fake bridge first, the
        scripts `early` run before the page's own; `slow` maps file names to seconds their answer
        is held back."""
        if self.page_open:
            self.check_probe()
        cdp = self.driver.execute_cdp_cmd
        for ident in self.session.injected:
            cdp("Page.removeScriptToEvaluateOnNewDocument", {"identifier": ident})
        self.session.injected = []
        sources = [PROBE_JS]
        if bridge is not None:
            sources.append(FAKE_BRIDGE_JS.replace("/*CONFIG*/null", json.dumps(bridge)))
        sources.extend(early)
        for src in sources:
            ident = cdp("Page.addScriptToEvaluateOnNewDocument", {"source": src})["identifier"]
            self.session.injected.append(ident)
        prefix = CSP_PREFIX if self.csp else ""
        _Handler.delays = dict(slow or {})
        try:
            self.driver.get(self.session.base + prefix + "/index.html")
            self.page_open = True
            self.wait_until(lambda: self.js("return document.readyState") == "complete", "page load")
        finally:
            _Handler.delays = {}

    # -- small helpers -------------------------------------------------------------------------

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def el(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def click(self, element_id):
        self.el(element_id).click()

    def text(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id)

    def has_class(self, element_id, cls):
        return self.js("return document.getElementById(arguments[0]).classList.contains(arguments[1])",
                       element_id, cls)

    def color(self, element):
        return self.js("return getComputedStyle(arguments[0]).color", element)

    def wait_until(self, predicate, what):
        WebDriverWait(self.driver, WAIT_LIMIT, poll_frequency=0.02).until(
            lambda _: predicate(), "timed out waiting for " + what)

    def painted(self):
        """Returns once a frame has been painted after everything the page did so far."""
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")

    def shot(self, name):
        # The screenshot must show the state the test has just asserted.
        self.painted()
        SHOTS_DIR.mkdir(parents=True, exist_ok=True)
        self.driver.save_screenshot(str(SHOTS_DIR / (name + ".png")))

    # -- page state ----------------------------------------------------------------------------

    def cards(self):
        """[(tool id, title, badge text, badge classes)] in grid order."""
        return [tuple(c) for c in self.js("""
            return [...document.querySelectorAll('#tool-grid .tool-card')].map(c => [
              c.dataset.toolId, c.querySelector('.tool-card-title').textContent,
              c.querySelector('.status-badge').textContent,
              c.querySelector('.status-badge').className]);""")]

    def badge(self, tool_id):
        return {c[0]: c[2] for c in self.cards()}[tool_id]

    def terminal(self):
        """[(kind classes, text)] of the console lines, text without its closing line feed."""
        lines = self.js("""
            return [...document.querySelectorAll('#terminal .terminal-line')]
              .map(l => [l.className, l.textContent]);""")
        for _, text in lines:
            self.assertTrue(text.endswith("\n"), "console line without its line feed: %r" % text)
        return [(cls.replace("terminal-line", "").strip(), text[:-1]) for cls, text in lines]

    def terminal_texts(self):
        return [text for _, text in self.terminal()]

    def wait_terminal(self, text):
        self.wait_until(lambda: text in self.terminal_texts(), "console line %r" % text)

    def buttons(self):
        return tuple(self.js(
            "return ['btn-install','btn-cancel','btn-verify','btn-uninstall']"
            ".map(id => !document.getElementById(id).disabled)"))

    def modal_open(self, modal_id):
        return not self.has_class(modal_id, "hidden")

    def open_card(self, tool_id, wait=True):
        """Clicks the tool's card and, unless told not to, waits until the view is filled for it."""
        self.driver.find_element(By.CSS_SELECTOR, '.tool-card[data-tool-id="%s"]' % tool_id).click()
        if wait:
            self.wait_filled(tool_id)

    def filling(self):
        """True while the detail view is being filled (its actions are disabled then)."""
        return self.js("return document.getElementById('view-detail').getAttribute('aria-busy')") == "true"

    def wait_filled(self, tool_id):
        # The click fills synchronously up to its first wait, so the view is already marked busy.
        self.wait_until(lambda: self.js(
            "return document.getElementById('view-detail').getAttribute('aria-busy') === 'false'"),
            "the filled detail view of " + tool_id)

    def chinese_shown(self):
        """The page's own texts in Chinese script that are shown or named (see language.js)."""
        return self.js(LANGUAGE_JS)

    # -- fake bridge ---------------------------------------------------------------------------

    def calls(self, cmd=None):
        calls = self.js("return window.__fake.calls")
        return [c for c in calls if cmd is None or c["cmd"] == cmd]

    def emit(self, name, payload):
        return self.js("return window.__fake.emit(arguments[0], arguments[1])", name, payload)

    def listeners(self, name):
        return self.js("return window.__fake.listenerCount(arguments[0])", name)

    def set_response(self, cmd, response):
        self.js("window.__fake.responses[arguments[0]] = arguments[1]", cmd, response)

    def pending(self):
        """[(command, tool id or None)] of the held calls, oldest first."""
        return [(c["cmd"], (c["args"] or {}).get("toolId")) for c in self.js("return window.__fake.pendingCalls()")]

    def settle(self, cmd, ok=None, err=None, tool=None, code=None):
        """Answers the oldest held call of cmd (of cmd for that tool, when given); a refusal `err`
        carries its `code`."""
        self.wait_until(lambda: any(c == cmd and tool in (None, t) for c, t in self.pending()),
                        "pending call of %s %s" % (cmd, tool or ""))
        outcome = {"err": err, "code": code} if err is not None else {"ok": ok}
        self.js("window.__fake.settle(arguments[0], arguments[1], arguments[2])", cmd, outcome, tool)


class BridgeTest(PageTest):
    """Opens the page with the fake bridge and its five tools; subclasses pick the overrides."""

    bridge_overrides = {}

    def setUp(self):
        super().setUp()
        self.load()

    def load(self, **overrides):
        config = fixtures.bridge(**{**self.bridge_overrides, **overrides})
        self.open_page(config)
        self.wait_until(lambda: len(self.cards()) == 5, "five cards")
        if "verify_all_tools" not in config["hold"]:
            self.wait_until(lambda: all("checking" not in c[3] for c in self.cards()), "the statuses")

    def reopen(self, tool_id):
        """Opens the tool from the dashboard, going Back first if the detail view is shown."""
        if self.has_class("view-detail", "view-active"):
            self.click("btn-back")
        self.open_card(tool_id)

    def placeholder_only(self):
        return self.js("""const t = document.getElementById('terminal');
                          return t.children.length === 1 && t.firstElementChild.className === 'terminal-empty'
                                 && t.firstElementChild.textContent === arguments[0]""", PLACEHOLDER)

    def key_shown(self):
        """[dot classes, variable, value] of the key status block, or [] when it is empty."""
        return self.js("""const [dot, name, value] = document.getElementById('api-key-status').children;
                          return dot ? [dot.className, name.textContent, value.textContent] : []""")

    def start(self, kind):
        """Presses the install button, or the uninstall button and then the confirmation."""
        if kind == "install":
            self.click("btn-install")
        else:
            self.click("btn-uninstall")
            self.click("btn-uninstall-confirm")
