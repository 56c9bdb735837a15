"""Starts the real orvanta window under WebKitWebDriver for end-to-end tests.

The tests run under Xvfb (see run.sh). Every app gets a temporary HOME and the
fixture programs (fake curl, node, git, ...) first on its PATH, so the
catalog's own scripts run for real without network.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ORVANTA_BUILD", os.path.join(ROOT, "build"))
APP = os.path.join(BUILD, "orvanta")
FIXTURE_BIN = os.path.join(ROOT, "tests", "fixtures", "bin")
SHOTS = os.path.join(BUILD, "screenshots")


class FakeMachine:
    """A temporary HOME with the fixture programs first on PATH."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="orvanta-e2e-")
        self._saved = {k: os.environ.get(k) for k in ("HOME", "XDG_CONFIG_HOME", "PATH")}
        os.environ["HOME"] = self.home
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        os.environ["PATH"] = FIXTURE_BIN + ":/usr/bin:/bin"

    def user_env(self, name, text):
        """Stores variables in the user environment, as a session manager reads them."""
        folder = os.path.join(self.home, ".config", "environment.d")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def tool(self, name, script):
        """Puts a program on the user's ~/.local/bin (which the app adds to PATH)."""
        folder = os.path.join(self.home, ".local", "bin")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)

    def close(self):
        for k, v in self._saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        shutil.rmtree(self.home, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_app():
    """A WebDriver session on a freshly started orvanta window."""
    options = Options()
    options.binary_location = APP
    options.add_argument("--automation")
    options.set_capability("browserName", "Orvanta")
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                 service_log_path=os.path.join(BUILD, "webkitwebdriver.log"))
    driver.set_script_timeout(120)
    return driver


def wait_until(predicate, timeout=30, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def invoke(driver, cmd, args=None):
    """Calls a command through the page's bridge: ("ok", value) or ("err", message)."""
    return driver.execute_async_script(
        """
        const [cmd, args, done] = arguments;
        window.__ORVANTA__.invoke(cmd, args).then(
          (v) => done(['ok', v]),
          (e) => done(['err', e, typeof e]));
        """,
        cmd,
        {} if args is None else args,
    )


def screenshot(driver, name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    driver.save_screenshot(path)
    return path
