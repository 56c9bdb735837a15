"""The page served by `orvanta-cli serve` to an ordinary Chromium: the real back end behind HTTP on
127.0.0.1, the fixture programs on its PATH and a temporary HOME. The dashboard shows the five tools
with their statuses, an npm install streams into the console and ends, and then every request the
page made is sent again as it was and with one thing changed (no token, a foreign Host, a foreign
Origin): as it was it is answered, changed it is refused with a 4xx. The socket listens on 127.0.0.1
alone, the token stays out of the browser's history, a second serve opens the running one, and
SIGTERM with a task running lets the task end before the server exits."""

import http.client
import importlib.util
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

TOKEN_HEADER = "X-Orvanta-Token"

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
# The window tests' machine, loaded under a name of its own: both suites have modules named alike.
_spec = importlib.util.spec_from_file_location("e2e_support", ROOT / "tests" / "e2e" / "support.py")
support = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(support)

BUILD = pathlib.Path(os.environ.get("ORVANTA_BUILD") or ROOT / "build")
CLI = BUILD / "orvanta-cli"
REGISTRY_ANSWERS = ROOT / "tests" / "fixtures" / "registry-answers"
SHOTS = pathlib.Path(os.environ.get("ORVANTA_SCREENSHOTS") or "/tmp/orvanta-page-shots")
WAIT = 30  # seconds; only turns a hang into a failure

TOOLS = ["claude-code", "codex-cli", "qwen-code", "opencode", "hermes-agent"]


def wait_until(predicate, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Machine(support.FakeMachine):
    """The window tests' machine (a temporary HOME, the fixture programs first on PATH), with the
    fixture npm installing into ~/.local, whose bin the back end puts on PATH."""

    def __init__(self):
        super().__init__()
        self.env = {**os.environ, "LANG": "zh_CN.UTF-8",
                    "ORVANTA_FAKE_NPM_REGISTRY": str(REGISTRY_ANSWERS),
                    "ORVANTA_FAKE_NPM_PREFIX": os.path.join(self.home, ".local")}

    def record(self):
        return pathlib.Path(self.env["XDG_STATE_HOME"]) / "orvanta" / "serve.json"

    def token(self):
        """The session's token, from the file only the user can read."""
        return json.loads(self.record().read_text())["token"]

    def serve(self, *args):
        """`orvanta-cli serve --no-open` started; its first line is the page's address."""
        process = subprocess.Popen([str(CLI), "serve", "--no-open", *args], env=self.env, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        address = process.stdout.readline().strip()
        return process, address


def browser(profile, log_requests=False):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--window-size=1100,900", "--lang=zh-CN",
                "--user-data-dir=" + profile):
        options.add_argument(arg)
    if log_requests:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")),
                            options=options)


def send(port, method, path, headers, body=None, stream=False):
    """The status of one request sent as given; a stream's status alone, without its body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers.items():
            connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        if not stream:
            response.read()
        return response.status
    finally:
        connection.close()


class ServedPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CLI.exists():
            raise AssertionError("%s is missing: build the project first" % CLI)
        cls.machine = Machine()
        # One tool that is there, so the statuses say something.
        cls.machine.tool("opencode", 'echo "0.9.1"')
        cls.server, cls.address = cls.machine.serve()
        cls.port = urllib.parse.urlsplit(cls.address).port
        cls.token = cls.machine.token()
        cls.profile = tempfile.mkdtemp(prefix="orvanta-served-chromium-")
        cls.driver = browser(cls.profile, log_requests=True)
        cls.driver.get(cls.address)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        if cls.server.poll() is None:
            cls.server.send_signal(signal.SIGTERM)
            cls.server.wait(WAIT)
        cls.server.stdout.close()
        cls.server.stderr.close()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.machine.close()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def badges(self):
        return self.js("return Object.fromEntries([...document.querySelectorAll('.tool-card')].map((c) =>"
                       " [c.dataset.toolId, c.querySelector('.status-badge').className.replace('status-badge', '').trim()]))")

    def shot(self, name):
        SHOTS.mkdir(parents=True, exist_ok=True)
        self.driver.save_screenshot(str(SHOTS / (name + ".png")))

    def test_1_the_dashboard_shows_the_five_tools_with_their_statuses(self):
        wait_until(lambda: len(self.badges()) == 5 and "checking" not in self.badges().values(), "the statuses")
        badges = self.badges()
        self.assertEqual(sorted(badges), sorted(TOOLS))
        self.assertEqual(badges.pop("opencode"), "installed")
        self.assertEqual(set(badges.values()), {"missing"})
        # The real back end, not the development stand-in: its OS, and the address without the token.
        self.assertEqual(self.js("return window.__ORVANTA__ !== undefined && typeof window.__ORVANTA__.invoke"), "function")
        self.assertEqual(self.js("return location.href"), "http://127.0.0.1:%d/" % self.port)
        self.assertNotIn(self.token, self.js("return document.cookie + location.href + document.referrer"))
        # The address printed opens the page once: its ticket is spent.
        ticket_path = "/?" + urllib.parse.urlsplit(self.address).query
        self.assertEqual(send(self.port, "GET", ticket_path, {"Host": "127.0.0.1:%d" % self.port}), 401)
        self.shot("served-dashboard")

    def test_2_an_install_streams_into_the_console_and_ends(self):
        wait_until(lambda: len(self.badges()) == 5, "the cards")
        self.driver.find_element(By.CSS_SELECTOR, '.tool-card[data-tool-id="codex-cli"]').click()
        select = Select(self.driver.find_element(By.ID, "install-method"))
        wait_until(lambda: any("npm" in o.text for o in select.options), "the npm method")
        npm = next(o for o in select.options if "npm" in o.text)
        select.select_by_value(npm.get_attribute("value"))
        wait_until(lambda: self.driver.find_element(By.ID, "btn-install").is_enabled(), "the install button")
        self.driver.find_element(By.ID, "btn-install").click()
        # A plan with warnings asks first.
        time.sleep(0.3)
        if self.driver.find_element(By.ID, "install-confirm-modal").is_displayed():
            self.driver.find_element(By.ID, "btn-install-confirm").click()
        lines = lambda: self.js("return [...document.querySelectorAll('#terminal .terminal-line')].map((l) => l.textContent)")
        wait_until(lambda: any("added 1 package" in line for line in lines()), "npm's line in the console")
        wait_until(lambda: not self.driver.find_element(By.ID, "task-outcome").get_attribute("class").count("hidden"),
                   "the task's end")
        wait_until(lambda: self.driver.find_element(By.ID, "btn-install").is_enabled(), "the buttons back")
        self.assertFalse(self.driver.find_element(By.ID, "btn-cancel").is_enabled())
        self.assertTrue(os.path.exists(os.path.join(self.machine.home, ".local", "bin", "codex")))
        self.shot("served-install")
        self.driver.find_element(By.ID, "btn-back").click()
        wait_until(lambda: self.badges().get("codex-cli") == "installed", "codex-cli installed on its card")

    def test_3_every_call_the_page_made_is_refused_without_the_token_or_from_elsewhere(self):
        wait_until(lambda: len(self.badges()) == 5, "the cards")
        calls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            request = message["params"]["request"]
            url = urllib.parse.urlsplit(request["url"])
            if url.port != self.port:
                continue
            path = url.path + ("?" + url.query if url.query else "")
            body = request.get("postData")
            headers = {k: v for k, v in request["headers"].items() if k.lower() not in ("content-length",)}
            calls.append((request["method"], path, headers, body))
        kinds = {(method, urllib.parse.urlsplit(path).path) for method, path, _, _ in calls}
        # The page's document, its bridge, modules, style and icons, its commands and its event stream.
        for expected in [("GET", "/"), ("GET", "/__orvanta/bridge.js"), ("POST", "/__orvanta/invoke"),
                         ("GET", "/__orvanta/events"), ("GET", "/assets/icons/opencode.svg")]:
            self.assertIn(expected, kinds)
        self.assertGreater(len(calls), 20)
        cookie = next(c for c in self.driver.get_cookies() if c["name"] == "orvanta-%d" % self.port)
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.assertEqual(cookie["value"], self.token)
        own = "orvanta-%d=%s" % (self.port, self.token)
        host = "127.0.0.1:%d" % self.port
        origin = "http://127.0.0.1:%d" % self.port
        seen = set()
        for method, path, headers, body in calls:
            if (method, path, body) in seen:
                continue
            seen.add((method, path, body))
            stream = path.startswith("/__orvanta/events")
            if "ticket=" in path:
                # The printed address's ticket was spent by the browser: whoever replays it gets nothing.
                with self.subTest(call=(method, path)):
                    self.assertEqual(send(self.port, method, path, {"Host": host}), 401)
                continue
            base = {"Host": host, "Cookie": own}
            if "Content-Type" in headers:
                base["Content-Type"] = headers["Content-Type"]
            if method == "POST":
                base["Origin"] = origin
            cases = {
                "as the page sent it": base,
                "without the token": {k: v for k, v in base.items() if k != "Cookie"},
                "with another token": {**base, "Cookie": "orvanta-%d=%s" % (self.port, "0" * len(self.token))},
                "for another host": {**base, "Host": "attacker.example:%d" % self.port},
                "for another port": {**base, "Host": "127.0.0.1:%d" % (self.port + 1)},
                "from another origin": {**base, "Origin": "http://attacker.example"},
                "from a page with no origin": {**base, "Origin": "null"},
            }
            for case, sent in cases.items():
                with self.subTest(call=(method, path), case=case):
                    status = send(self.port, method, path, sent, body, stream)
                    if case == "as the page sent it":
                        self.assertIn(status, (200, 303), "%s %s" % (method, path))
                    else:
                        self.assertTrue(400 <= status < 500, "%s %s: %d" % (method, path, status))
        # A refusal never carries a CORS grant.
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("OPTIONS", "/__orvanta/invoke", headers={
            "Host": host, "Origin": "http://attacker.example", "Access-Control-Request-Method": "POST"})
        response = connection.getresponse()
        response.read()
        self.assertTrue(400 <= response.status < 500)
        self.assertFalse([h for h in response.getheaders() if h[0].lower().startswith("access-control-")])
        connection.close()

    def test_4_answers_carry_the_windows_confinement(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", "/", headers={"Host": "127.0.0.1:%d" % self.port,
                                                "Cookie": "orvanta-%d=%s" % (self.port, self.token)})
        response = connection.getresponse()
        body = response.read().decode()
        headers = {k.lower(): v for k, v in response.getheaders()}
        connection.close()
        self.assertEqual(response.status, 200)
        self.assertIn("default-src 'self'", headers["content-security-policy"])
        self.assertIn("frame-ancestors 'none'", headers["content-security-policy"])
        self.assertEqual(headers["x-frame-options"], "DENY")
        self.assertEqual(headers["x-content-type-options"], "nosniff")
        self.assertFalse([k for k in headers if k.startswith("access-control-")])
        # The bridge comes before the page's first module.
        self.assertLess(body.index('src="/__orvanta/bridge.js"'), body.index('type="module"'))
        # The development stand-in is never served, even with the token: its name is the one the
        # bridge module imports it by.
        cookie = {"Host": "127.0.0.1:%d" % self.port, "Cookie": "orvanta-%d=%s" % (self.port, self.token)}

        def module(path):
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            connection.request("GET", path, headers=cookie)
            text = connection.getresponse().read().decode()
            connection.close()
            return text
        entry = re.search(r'<script type="module" src="([^"]+)"', body).group(1)
        backend = re.search(r"\./(backend-[0-9a-f]+\.js)", module("/" + entry)).group(1)
        stand_in = "/assets/" + re.search(r"\./(dev_backend-[0-9a-f]+\.js)", module("/assets/" + backend)).group(1)
        self.assertEqual(send(self.port, "GET", stand_in, {"Host": "127.0.0.1:%d" % self.port,
                                                           "Cookie": "orvanta-%d=%s" % (self.port, self.token)}), 404)

    def test_5_requests_are_bounded_in_size_and_rate(self):
        headers = {"Host": "127.0.0.1:%d" % self.port, "Cookie": "orvanta-%d=%s" % (self.port, self.token),
                   "Content-Type": "application/json", "Origin": "http://127.0.0.1:%d" % self.port}
        # Refused from its header alone: the body is never waited for.
        self.assertEqual(send(self.port, "POST", "/__orvanta/invoke",
                              {**headers, "Content-Length": str(2 << 20)}), 413)
        self.assertEqual(send(self.port, "GET", "/", {**headers, "X-Filler": "y" * (32 << 10)}), 431)
        # Without the token the budget is small: a burst runs out of it within two hundred, once
        # the earlier refusals' share has come back.
        time.sleep(2.5)
        statuses = []
        for _ in range(200):
            statuses.append(send(self.port, "GET", "/assets/icons/opencode.svg", {"Host": headers["Host"]}))
            if statuses[-1] == 429:
                break
        self.assertEqual(statuses[-1], 429)
        self.assertEqual(set(statuses[:-1]), {401})
        self.assertGreater(len(statuses), 10)
        # A command of the page still goes through: the budgets are apart.
        ok = send(self.port, "POST", "/__orvanta/invoke", headers, json.dumps({"cmd": "get_os_type"}))
        self.assertEqual(ok, 200)

    def test_6_the_socket_listens_on_127_0_0_1_only(self):
        listening = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for row in f.readlines()[1:]:
                    local, state = row.split()[1], row.split()[3]
                    if state == "0A" and int(local.split(":")[1], 16) == self.port:
                        listening.append((table, local.split(":")[0]))
        self.assertEqual(listening, [("/proc/net/tcp", "0100007F")])
        # Another address of this machine reaches nothing.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.settimeout(3)
            self.assertNotEqual(s.connect_ex(("127.0.0.2", self.port)), 0)

    def test_7_a_second_serve_opens_the_running_one(self):
        record = self.machine.record()
        self.assertEqual(stat.S_IMODE(record.stat().st_mode), 0o600)
        second = subprocess.run([str(CLI), "serve", "--no-open"], env=self.machine.env, text=True,
                                capture_output=True, timeout=WAIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        address = second.stdout.splitlines()[0]
        self.assertIn(str(self.server.pid), second.stderr)
        self.assertIsNone(self.server.poll())
        # The running one's page, with a ticket of its own that opens it.
        self.assertEqual(urllib.parse.urlsplit(address).port, self.port)
        self.assertNotEqual(address, self.address)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", address[len("http://127.0.0.1:%d" % self.port):],
                           headers={"Host": "127.0.0.1:%d" % self.port})
        response = connection.getresponse()
        response.read()
        connection.close()
        self.assertEqual(response.status, 303)
        self.assertIn("orvanta-%d=%s;" % (self.port, self.token), response.getheader("Set-Cookie"))
        self.assertIn("HttpOnly", response.getheader("Set-Cookie"))


class TokenAndEnd(unittest.TestCase):
    def setUp(self):
        if not CLI.exists():
            raise AssertionError("%s is missing: build the project first" % CLI)
        self.machine = Machine()
        self.addCleanup(self.machine.close)
        self.home = self.machine.home

    def test_the_token_stays_out_of_the_browsers_history(self):
        server, address = self.machine.serve()
        self.addCleanup(server.stderr.close)
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait, WAIT)
        self.addCleanup(server.send_signal, signal.SIGTERM)
        token = self.machine.token()
        profile = tempfile.mkdtemp(prefix="orvanta-served-history-")
        self.addCleanup(shutil.rmtree, profile, True)
        driver = browser(profile)
        try:
            driver.get(address)
            wait_until(lambda: driver.execute_script("return document.querySelectorAll('.tool-card').length") == 5,
                       "the cards")
            # Chromium writes its history when it goes.
        finally:
            driver.quit()
        history = pathlib.Path(profile) / "Default" / "History"
        wait_until(history.exists, "the history file")
        copy = pathlib.Path(profile) / "history-copy"
        shutil.copy(history, copy)
        with sqlite3.connect(copy) as db:
            urls = [row[0] for row in db.execute("SELECT url FROM urls")]
        self.assertIn("http://127.0.0.1:%d/" % urllib.parse.urlsplit(address).port, urls)
        self.assertFalse([u for u in urls if token in u], urls)
        # What the history keeps of the printed address opens nothing any more.
        port = urllib.parse.urlsplit(address).port
        for url in urls:
            if "ticket=" in url:
                self.assertEqual(send(port, "GET", url[len("http://127.0.0.1:%d" % port):],
                                      {"Host": "127.0.0.1:%d" % port}), 401)

    def test_sigterm_lets_a_running_task_end_then_exits(self):
        # An npm install that takes a while: the fixture npm behind one that first sleeps, then leaves
        # a mark that it ran to its end.
        marker = os.path.join(self.home, "ended")
        slow = os.path.join(self.home, "slow-bin")
        os.makedirs(slow)
        with open(os.path.join(slow, "npm"), "w") as f:
            f.write('#!/bin/sh\ncase "$1" in install|i) sleep 2; touch "%s" ;; esac\nexec "%s" "$@"\n'
                    % (marker, os.path.join(support.FIXTURE_BIN, "npm")))
        os.chmod(os.path.join(slow, "npm"), 0o755)
        self.machine.env["PATH"] = slow + ":" + self.machine.env["PATH"]
        server, address = self.machine.serve()
        port = urllib.parse.urlsplit(address).port
        token = self.machine.token()
        headers = {"Host": "127.0.0.1:%d" % port, "Cookie": "orvanta-%d=%s" % (port, token),
                   "Content-Type": "application/json", "Origin": "http://127.0.0.1:%d" % port}
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
        connection.request("POST", "/__orvanta/invoke",
                           json.dumps({"cmd": "start_install", "args": {"toolId": "codex-cli", "methodIndex": 1}}),
                           headers)
        reply = json.loads(connection.getresponse().read())
        connection.close()
        self.assertIn("ok", reply, reply)
        server.send_signal(signal.SIGTERM)
        # It stops serving at once, and says why it has not gone yet.
        wait_until(lambda: send_or_none(port) is None, "the server to stop listening")
        self.assertIsNone(server.poll())
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(server.wait(WAIT), 0)
        self.assertTrue(os.path.exists(marker), "the task ran to its end")
        err = server.stderr.read()
        self.assertIn("1 个任务", err)
        server.stdout.close()
        server.stderr.close()
        self.assertFalse((pathlib.Path(self.machine.env["XDG_STATE_HOME"]) / "orvanta" / "serve.json").exists())


    def test_a_second_signal_cancels_the_running_task(self):
        slow = os.path.join(self.home, "slow-bin")
        os.makedirs(slow)
        with open(os.path.join(slow, "npm"), "w") as f:
            f.write('#!/bin/sh\ncase "$1" in install|i) exec sleep 300 ;; esac\nexec "%s" "$@"\n'
                    % os.path.join(support.FIXTURE_BIN, "npm"))
        os.chmod(os.path.join(slow, "npm"), 0o755)
        self.machine.env["PATH"] = slow + ":" + self.machine.env["PATH"]
        server, address = self.machine.serve()
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.stderr.close)
        port = urllib.parse.urlsplit(address).port
        token = self.machine.token()
        headers = {"Host": "127.0.0.1:%d" % port, TOKEN_HEADER: token, "Content-Type": "application/json"}
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
        connection.request("POST", "/__orvanta/invoke",
                           json.dumps({"cmd": "start_install", "args": {"toolId": "codex-cli", "methodIndex": 1}}),
                           headers)
        self.assertIn("ok", json.loads(connection.getresponse().read()))
        connection.close()
        wait_until(lambda: "sleep 300" in subprocess.run(["ps", "-eo", "args"], capture_output=True,
                                                         text=True).stdout, "the install running")
        server.send_signal(signal.SIGINT)
        wait_until(lambda: send_or_none(port) is None, "the server to stop listening")
        server.send_signal(signal.SIGINT)
        # Cancelled, as the window's close question can: the task and what it started end now.
        self.assertEqual(server.wait(WAIT), 130)
        self.assertIn("正在取消", server.stderr.read())

    def test_the_browser_is_opened_at_the_address(self):
        opened = self.machine.browser()
        # xdg-open hands a web address to the desktop's handler only in a graphical session; the
        # recorder needs no display of its own.
        process = subprocess.Popen([str(CLI), "serve"], env={**self.machine.env, "DISPLAY": ":99"}, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, WAIT)
        self.addCleanup(process.send_signal, signal.SIGTERM)
        address = process.stdout.readline().strip()
        recorded = lambda: pathlib.Path(opened).read_text().split() if os.path.exists(opened) else []
        wait_until(recorded, "the browser opened")
        self.assertEqual(recorded(), [address])


def send_or_none(port):
    try:
        return send(port, "GET", "/", {"Host": "127.0.0.1:%d" % port})
    except OSError:
        return None


if __name__ == "__main__":
    unittest.main()
