"""Closing the window while an install runs: the user is asked. Kept running,
the install is not cut off and the process leaves once it has ended; cancelled,
the install and everything it started end at once, and so does the process.
With nothing running the window closes without a question."""
import ctypes
import json
import os
import subprocess
import time
import unittest

import support


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_to_close(window):
    """What a window manager sends when the user clicks the title bar's close
    button: WM_DELETE_WINDOW. (WebDriver's Close Window would also end its
    session, and with it the process.)"""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    assert display, "no X display"
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def state(pid):
    """The process state letter, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        kids = children(todo.pop())
        out += kids
        todo += kids
    return out


def visible_windows(pid, name=None):
    command = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    command += ["--name", name] if name else []
    return subprocess.run(command, capture_output=True, text=True).stdout.split()


def window_name(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()


def prompts(pid, main):
    """The app's visible windows other than its main ones: the question about the running tasks."""
    return [w for w in visible_windows(pid) if w not in main]


def answer_prompt(test, key):
    """Presses a key in the prompt: Alt+K keeps the tasks, Alt+C cancels them, Escape goes back."""
    support.wait_until(lambda: prompts(test.app, test.main), what="the question about the running tasks")
    prompt = prompts(test.app, test.main)[0]
    test.assertEqual(window_name(prompt), "任务仍在运行 — Orvanta")
    subprocess.run(["xdotool", "windowfocus", "--sync", prompt], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


class AppWindow(unittest.TestCase):
    """A fresh app whose fixture installer pauses before it writes the program."""

    def setUp(self):
        self.machine = support.FakeMachine()
        self.addCleanup(self.machine.close)
        # The fixture installer pauses before it writes the program.
        self.machine.user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=8\n")
        self.driver = support.start_app()
        self.addCleanup(self.quit_driver)
        apps = [p for p in descendants(self.driver.service.process.pid)
                if os.path.realpath("/proc/%d/exe" % p) == os.path.realpath(support.APP)]
        self.assertEqual(len(apps), 1, "the app process under WebKitWebDriver")
        self.app = apps[0]

    def quit_driver(self):
        try:
            self.driver.quit()
        except Exception:  # its browser has gone already, as it should
            pass

    def close_window(self):
        self.main = visible_windows(self.app, "^Orvanta$")
        self.assertTrue(self.main, "the app's window")
        for w in self.main:
            ask_to_close(int(w))

    def wait_window_gone(self):
        support.wait_until(lambda: not visible_windows(self.app, "^Orvanta$"), what="the window to go")


class CloseDuringInstall(AppWindow):
    def start_install(self):
        """Starts the slow install; its shell and its children (the web view's own processes aside)."""
        self.assertEqual(support.invoke(self.driver, "start_install",
                                        {"toolId": "claude-code", "methodIndex": 0}), ["ok", 1])
        installer = [p for p in descendants(self.app) if not os.path.realpath(
            "/proc/%d/exe" % p).startswith("/usr/lib")]
        self.assertTrue(installer, "the installer's processes")
        return installer

    def last_record(self):
        folder = os.path.join(os.environ["XDG_STATE_HOME"], "orvanta")
        with open(os.path.join(folder, "history.jsonl")) as f:
            records = [json.loads(line) for line in f if line.strip()]
        return folder, records[-1]

    def test_the_window_title_names_the_running_task(self):
        main = visible_windows(self.app, "^Orvanta$")
        self.assertEqual(len(main), 1, "the app's window")
        d = self.driver
        support.wait_until(lambda: d.execute_script(
            "const c = document.querySelector('.tool-card[data-tool-id=\"claude-code\"]');"
            "if (c && !document.getElementById('view-detail').classList.contains('view-active')) c.click();"
            "const b = document.getElementById('btn-install');"
            "return !!b && b.offsetParent !== null && !b.disabled && "
            "document.getElementById('view-detail').getAttribute('aria-busy') === 'false'"), what="the detail view")
        d.execute_script("document.getElementById('btn-install').click()")
        support.wait_until(lambda: window_name(main[0]) == "正在安装 Claude Code — Orvanta", what="the title of the task")
        d.execute_script("document.getElementById('btn-cancel').click()")
        support.wait_until(lambda: window_name(main[0]) == "Orvanta", what="the title without a task")
        self.assertEqual(d.execute_script("return document.getElementById('task-outcome-text').textContent"), "已取消")

    def test_going_back_keeps_the_window_and_the_install(self):
        self.start_install()
        self.close_window()
        answer_prompt(self, "Escape")
        support.wait_until(lambda: not prompts(self.app, self.main), what="the question to go")
        self.assertEqual(visible_windows(self.app, "^Orvanta$"), self.main, "the window went")
        self.assertEqual(support.invoke(self.driver, "get_os_type"), ["ok", "linux"])

    def test_cancel_and_quit_ends_the_install_and_the_process(self):
        claude = os.path.join(self.machine.home, ".local", "bin", "claude")
        installer = self.start_install()
        self.close_window()
        answer_prompt(self, "alt+c")
        self.wait_window_gone()
        # Well before the installer's pause of 8 s is over.
        support.wait_until(lambda: state(self.app) in (None, "Z"), timeout=5, what="the process to exit")
        # Ended: gone, or ended and not yet reaped by the process it was handed to.
        for p in installer:
            support.wait_until(lambda: state(p) in (None, "Z"), timeout=5,
                               what="process %d of the install to end" % p)
        self.assertFalse(os.path.exists(claude))
        _, ended = self.last_record()
        self.assertEqual((ended["tool_id"], ended["outcome"], ended["exit_code"]), ("claude-code", "cancelled", None))

    def test_the_install_finishes_and_then_the_process_exits(self):
        claude = os.path.join(self.machine.home, ".local", "bin", "claude")
        installer = self.start_install()
        self.close_window()
        answer_prompt(self, "alt+k")
        self.wait_window_gone()
        self.assertNotIn(state(self.app), (None, "Z"), "the process left before its install ended")
        self.assertFalse(os.path.exists(claude))
        support.wait_until(lambda: os.path.exists(claude), timeout=30, what="the installed program")
        with open(claude) as f:
            self.assertIn("Claude Code", f.read())
        support.wait_until(lambda: state(self.app) in (None, "Z"), timeout=30,
                           what="the process to exit after its install")
        for p in installer:
            self.assertIn(state(p), (None,), "process %d of the install was left behind" % p)
        # Its record and its log were finished though no window was left.
        folder, ended = self.last_record()
        self.assertEqual((ended["tool_id"], ended["outcome"], ended["exit_code"]),
                         ("claude-code", "succeeded", 0))
        with open(os.path.join(folder, "logs", ended["record_id"] + ".jsonl")) as f:
            logged = [json.loads(line) for line in f]
        self.assertIn("Claude Code installed to " + claude, logged)


class CloseWithNothingRunning(AppWindow):
    def test_the_window_closes_at_once(self):
        self.close_window()
        self.wait_window_gone()
        support.wait_until(lambda: state(self.app) in (None, "Z"), timeout=10, what="the process to exit")
        self.assertFalse(prompts(self.app, self.main))


if __name__ == "__main__":
    unittest.main()
