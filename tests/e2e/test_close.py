"""Closing the window while an install runs: the install is not cut off, and
the process leaves once it has ended."""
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


class CloseDuringInstall(unittest.TestCase):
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

    def test_the_install_finishes_and_then_the_process_exits(self):
        claude = os.path.join(self.machine.home, ".local", "bin", "claude")
        self.assertEqual(support.invoke(self.driver, "start_install",
                                        {"toolId": "claude-code", "methodIndex": 0}), ["ok", 1])
        # The install's shell and its children (the web view's own processes aside).
        installer = [p for p in descendants(self.app) if not os.path.realpath(
            "/proc/%d/exe" % p).startswith("/usr/lib")]
        self.assertTrue(installer, "the installer's processes")
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app), "--name", "^Orvanta$"],
                                 capture_output=True, text=True).stdout.split()
        self.assertTrue(windows, "the app's window")
        for w in windows:
            ask_to_close(int(w))
        support.wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app), "--name", "^Orvanta$"],
            capture_output=True, text=True).stdout.split(), what="the window to go")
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
        folder = os.path.join(os.environ["XDG_STATE_HOME"], "orvanta")
        with open(os.path.join(folder, "history.jsonl")) as f:
            records = [json.loads(line) for line in f if line.strip()]
        ended = records[-1]
        self.assertEqual((ended["tool_id"], ended["outcome"], ended["exit_code"]),
                         ("claude-code", "succeeded", 0))
        with open(os.path.join(folder, "logs", ended["record_id"] + ".jsonl")) as f:
            logged = [json.loads(line) for line in f]
        self.assertIn("Claude Code installed to " + claude, logged)


if __name__ == "__main__":
    unittest.main()
