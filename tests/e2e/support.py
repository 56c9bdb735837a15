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
    """A temporary HOME with the fixture programs first on PATH.

    The XDG folders are set inside it too: one set by the user's session would otherwise take the
    app's settings and task history out of the temporary HOME."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="orvanta-e2e-")
        self._saved = {k: os.environ.get(k) for k in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "PATH")}
        os.environ["HOME"] = self.home
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        os.environ["XDG_STATE_HOME"] = os.path.join(self.home, ".local", "state")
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

    def browser(self):
        """Makes a recorder the user's default web browser; returns the file it writes each
        address it is asked to open to, one a line. Its environment goes to that file's name
        with ".env" added, each variable's name a line."""
        opened = os.path.join(self.home, "browser-opened.txt")
        program = os.path.join(self.home, "browser")
        with open(program, "w") as f:
            # The environment is in place, whole, before the address is written.
            f.write('#!/bin/sh\nenv | cut -d= -f1 > "{0}.env.$$" && mv -f "{0}.env.$$" "{0}.env"\n'
                    'printf "%s\\n" "$1" >> "{0}"\n'.format(opened))
        os.chmod(program, 0o755)
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "orvanta-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % program)
        os.makedirs(os.environ["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=orvanta-test-browser.desktop\n"
                    "x-scheme-handler/https=orvanta-test-browser.desktop\n")
        return opened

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


def process_ended(pid):
    """Whether the process is gone or a zombie. It may go between any two
    looks at /proc, so a failed read counts as gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return "State:\tZ" in f.read()
    except OSError:
        return True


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


def painted(driver):
    """Returns once the page's transitions have ended and a frame has been painted after them."""
    driver.execute_async_script("""
        const done = arguments[0];
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        (async () => {
          // A busy sign turns for as long as its task runs: an endless animation is not waited for.
          const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
          await Promise.all(ending.map((a) => a.finished.catch(() => null)));
          await frame();
          await frame();
          done();
        })();""")


def right_click(driver, element):
    """A real right click of the X pointer on the element (WebDriver's own brings up no context
    menu), then Escape to close whatever menu it opened."""
    window = driver.get_window_rect()
    x, y = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", element)
    # The web view fills the window, which has no decorations under a bare X server.
    subprocess.run(["xdotool", "mousemove", str(window["x"] + x), str(window["y"] + y), "click", "3"],
                   check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Escape"], check=True)


def screenshot(driver, name):
    """Saves what the window shows once the state just asserted is painted; returns the file's path."""
    painted(driver)
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    with open(path, "wb") as f:
        f.write(driver.get_screenshot_as_png())
    return path


def png_rgb(data, rows_needed=None):
    """Decodes an 8-bit, non-interlaced RGB or RGBA PNG into rows of (r, g, b) tuples.

    Enough for the screenshots WebKit takes; the standard library has no image reader.
    Decoding stops after rows_needed rows, as pure Python is slow on a whole window.
    """
    import struct
    import zlib

    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG layout %r" % (header,))
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    rows, prev = [], bytearray(stride)
    for y in range(height if rows_needed is None else min(rows_needed, height)):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        prev = line
    return rows


def element_pixels(driver, element, shot=None):
    """The element's pixels as drawn in the window (WebKit's element screenshots can come back black).

    From a new screenshot, or from the saved one at `shot`."""
    rect = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect(), k = window.devicePixelRatio;"
        "return [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * k));", element)
    left, top, right, bottom = rect
    if shot is None:
        data = driver.get_screenshot_as_png()
    else:
        with open(shot, "rb") as f:
            data = f.read()
    rows = png_rgb(data, bottom)
    return [row[left:right] for row in rows[top:bottom]]


def dominant(pixels):
    """The colour that covers most of the pixels."""
    import collections

    return collections.Counter(p for row in pixels for p in row).most_common(1)[0][0]


def near(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def luminance(rgb):
    r, g, b = rgb
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def app_processes(driver):
    """The app's processes under this driver: {"app": pid, "web view": [network and web process pids]}."""
    def children(pid):
        found = []
        for p in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % p) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found.append(int(p))
        return found

    def name(pid):
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()

    app = [p for p in children(driver.service.process.pid) if name(p) == "orvanta"]
    assert len(app) == 1, "expected one orvanta process under the driver"
    helpers = [p for p in children(app[0]) if name(p).startswith(("WebKitNetwork", "WebKitWebProces"))]
    return {"app": app[0], "web view": helpers}


class Listener:
    """Plain sockets on 127.0.0.1, one TCP and one UDP on the same port, that record every
    connection and datagram, whatever protocol it speaks."""

    def __init__(self):
        import threading
        self.tcp = socket.socket()
        self.tcp.bind(("127.0.0.1", 0))
        self.tcp.listen(64)
        self.port = self.tcp.getsockname()[1]
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", self.port))
        self.seen = []
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        import select
        while not self._stop:
            ready, _, _ = select.select([self.tcp, self.udp], [], [], 0.1)
            for s in ready:
                if s is self.tcp:
                    conn, _ = self.tcp.accept()
                    conn.settimeout(0.5)
                    try:
                        first = conn.recv(64)
                    except OSError:
                        first = b""
                    conn.close()
                    self.seen.append(("tcp", first))
                else:
                    data, _ = self.udp.recvfrom(4096)
                    self.seen.append(("udp", data[:64]))

    def close(self):
        self._stop = True
        self._thread.join()
        self.tcp.close()
        self.udp.close()


class SyscallTrace:
    """strace on running processes (and their threads): connect and send calls, and the files a
    name lookup through the system resolver reads."""

    RESOLVER_FILES = ("/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf", "/etc/gai.conf")

    def __init__(self, pids):
        self.log = tempfile.mktemp(prefix="orvanta-trace-")
        args = ["strace", "-f", "-qq", "-o", self.log, "-e",
                "trace=connect,sendto,sendmsg,sendmmsg,open,openat"]
        for pid in pids:
            args += ["-p", str(pid)]
        self.process = subprocess.Popen(args, stderr=subprocess.DEVNULL)

        def attached():
            for pid in pids:
                with open("/proc/%d/status" % pid) as f:
                    if "TracerPid:\t0\n" in f.read():
                        return False
            return True
        wait_until(attached, timeout=20, what="strace to attach")

    def stop(self):
        """Detaches and returns the calls that reached for the network: (call line, ...)."""
        self.process.terminate()
        self.process.wait(timeout=20)
        with open(self.log, errors="replace") as f:
            lines = f.read().splitlines()
        os.remove(self.log)
        return [line for line in lines
                if "AF_INET" in line or any('"%s"' % name in line for name in self.RESOLVER_FILES)]
