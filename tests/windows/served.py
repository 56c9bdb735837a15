"""The Windows build's page server under Wine, driven by Debian's Chromium on this machine:
orvanta-cli.exe serve shows the five tools with their statuses and answers as the Windows back end;
its guard refuses what it refuses on Linux; orvanta.exe serves and opens the browser through the
shell (Wine's winebrowser, pointed at a recorder), and a second start opens the running one's page.

Usage: served.py BUILD_DIR (with WINEPREFIX set up, as tests/windows/run.sh does)."""

import http.client
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

BUILD = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build-win").resolve()
WAIT = 90  # seconds; Wine starts slowly, and only a hang should fail here
TOOLS = {"claude-code", "codex-cli", "qwen-code", "opencode", "hermes-agent"}


def wait_until(predicate, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def status(port, path, headers):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("GET", path, headers=headers)
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


class WindowsServe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orvanta-win-served-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--disable-dev-shm-usage", "--window-size=1100,900",
                    "--user-data-dir=" + os.path.join(cls.scratch, "profile")):
            options.add_argument(arg)
        # Chromium keeps caches under HOME: the scratch folder's, not the user's.
        service = Service("/usr/bin/chromedriver", env={**os.environ, "HOME": cls.scratch})
        cls.driver = webdriver.Chrome(service=service, options=options)
        cls.started = []

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for process in cls.started:
            if process.poll() is None:
                process.kill()
                process.wait(WAIT)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def start(self, program, *args):
        process = subprocess.Popen(["wine", str(BUILD / program), *args], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.started.append(process)
        return process

    def stop(self, process):
        process.kill()
        process.wait(WAIT)
        process.stdout.close()

    def page_shows_the_tools(self, address):
        self.driver.get(address)
        badges = lambda: self.driver.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('.tool-card')].map((c) =>"
            " [c.dataset.toolId, c.querySelector('.status-badge').className.replace('status-badge', '').trim()]))")
        wait_until(lambda: len(badges()) == 5 and "checking" not in badges().values(), "the statuses")
        found = badges()
        self.assertEqual(set(found), TOOLS)
        # Nothing is installed in a fresh Wine prefix: each checked, each missing.
        self.assertEqual(set(found.values()), {"missing"})
        os_type = self.driver.execute_async_script(
            "const done = arguments[0]; window.__ORVANTA__.invoke('get_os_type').then(done, done)")
        self.assertEqual(os_type, "windows")

    def test_1_orvanta_cli_serve_shows_the_five_tools_with_their_statuses(self):
        server = self.start("orvanta-cli.exe", "serve", "--no-open")
        address = server.stdout.readline().strip()
        port = urllib.parse.urlsplit(address).port
        self.page_shows_the_tools(address)
        shots = pathlib.Path(os.environ.get("ORVANTA_SCREENSHOTS") or BUILD / "screenshots")
        shots.mkdir(parents=True, exist_ok=True)
        self.driver.save_screenshot(str(shots / "served-windows.png"))
        # The same guard as on Linux.
        host = {"Host": "127.0.0.1:%d" % port}
        self.assertEqual(status(port, "/assets/icons/opencode.svg", host), 401)
        self.assertEqual(status(port, "/", {"Host": "attacker.example:%d" % port}), 421)
        self.assertEqual(status(port, "/?" + urllib.parse.urlsplit(address).query, host), 401)  # spent
        self.stop(server)

    def test_2_orvanta_exe_opens_the_browser_and_a_second_start_the_running_page(self):
        # Wine's winebrowser, which the shell hands web addresses to, runs a recorder instead of a
        # browser of this machine.
        opened = pathlib.Path(self.scratch) / "opened.txt"
        recorder = pathlib.Path(self.scratch) / "recorder"
        recorder.write_text('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        recorder.chmod(0o755)
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d",
                        str(recorder), "/f"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=WAIT)
        lines = lambda: opened.read_text().split() if opened.exists() else []
        first = self.start("orvanta.exe")
        wait_until(lambda: len(lines()) == 1, "the browser opened")
        address = lines()[0]
        self.page_shows_the_tools(address)
        second = self.start("orvanta.exe")
        self.assertEqual(second.wait(WAIT), 0)
        wait_until(lambda: len(lines()) == 2, "the browser opened again")
        again = lines()[1]
        self.assertEqual(urllib.parse.urlsplit(again).port, urllib.parse.urlsplit(address).port)
        self.assertNotEqual(again, address)
        self.assertIsNone(first.poll())
        # The fresh address opens the same server's page.
        self.page_shows_the_tools(again)
        second.stdout.close()
        self.stop(first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
