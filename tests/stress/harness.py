"""Runs the real orvanta-headless under load and looks at it from outside.

Shared by stress.py and soak.py. The catalog's own install scripts run for
real, with the fixture programs first on PATH and a temporary HOME, so no
test reaches the network. Standard library only.
"""
import ctypes
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE_BIN = os.path.join(ROOT, "tests", "fixtures", "bin")
DEFAULT_BINARY = os.path.join(ROOT, "build", "orvanta-headless")
MARK_NAME = "ORVANTA_STRESS_MARK"

PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    pass


def become_subreaper():
    """Orphaned grandchildren of the harness (the installer's curl, awk, sleep
    once their shell is killed) come to this process rather than to PID 1,
    which in a container may never reap them: their state is then ours to
    see, and ours to clear."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def proc_stat(pid):
    """(state, ppid) of a process, or None once it has gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()
    return fields[0], int(fields[1])


def all_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def marked_processes(marker):
    """Live processes whose environment carries the marker: the harness and
    everything it started, however deep, unless a child cleared its
    environment (the catalog scripts do not)."""
    needle = ("%s=%s" % (MARK_NAME, marker)).encode()
    found = []
    for pid in all_pids():
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                entries = f.read().split(b"\0")
        except OSError:
            continue
        if needle in entries:
            found.append(pid)
    return found


def children_of(parent):
    """Every process (zombies too) whose parent is `parent`: [(pid, state)]."""
    out = []
    for pid in all_pids():
        st = proc_stat(pid)
        if st is not None and st[1] == parent:
            out.append((pid, st[0]))
    return out


def reap_orphans(keep):
    """Reaps our children other than `keep` (a pid, a collection of pids or
    None) that have ended; returns how many."""
    keep = set() if keep is None else {keep} if isinstance(keep, int) else set(keep)
    reaped = 0
    for pid, _ in children_of(os.getpid()):
        if pid in keep:
            continue
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            continue
        if done == pid:
            reaped += 1
    return reaped


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS for pid %d" % pid)


class FakeHome:
    """A temporary HOME, XDG_CONFIG_HOME and XDG_STATE_HOME; knobs go into its
    environment.d, which the app reads afresh for every child. The state
    folder holds the tool locks every process of a user shares, so harnesses
    with homes of their own never refuse each other's tasks."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="orvanta-stress-")
        self.config = os.path.join(self.path, ".config")
        self.state = os.path.join(self.path, ".local", "state")
        os.makedirs(os.path.join(self.config, "environment.d"))
        os.makedirs(self.state)

    def user_env(self, name, text):
        with open(os.path.join(self.config, "environment.d", name), "w") as f:
            f.write(text)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Harness:
    """One orvanta-headless process. A reader thread parses its stdout into a
    queue, so requests can be written at any time without both sides
    blocking on full pipes."""

    def __init__(self, binary, home, extra_env=None):
        self.marker = uuid.uuid4().hex
        env = {
            "HOME": home.path,
            "XDG_CONFIG_HOME": home.config,
            "XDG_STATE_HOME": home.state,
            "PATH": FIXTURE_BIN + ":/usr/bin:/bin",
            "LANG": "C.UTF-8",
            MARK_NAME: self.marker,
        }
        for name in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra_env or {})
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([os.path.abspath(binary)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr_file, env=env, cwd=home.path)
        self.pid = self.proc.pid
        self.values = queue.Queue()
        self.bad_lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            try:
                self.values.put(json.loads(raw))
            except ValueError:
                self.bad_lines.append(raw[:200])
        self.values.put(None)

    def send(self, *requests):
        data = "".join(json.dumps(r, separators=(",", ":")) + "\n" for r in requests)
        self.proc.stdin.write(data.encode())
        self.proc.stdin.flush()

    def next(self, deadline):
        """The next value written by the harness; None at end of its output."""
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure("timed out waiting for the harness")
        try:
            return self.values.get(timeout=left)
        except queue.Empty:
            raise Failure("timed out waiting for the harness") from None

    def close_input(self):
        self.proc.stdin.close()

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("harness still running %ds after end of input" % timeout) from None

    def stderr_text(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", "replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()



class Router:
    """Routes the harness's output to the runs (tasks or cycles) it belongs to.

    Each run has .index, .id, .cancel_reply. Requests are sent with ids
    "start-<index>" and "cancel-<index>". Events name their task by id, and
    may come before the start reply that tells which run has that id: they
    are held until then.
    """

    def __init__(self, runs, on_event, on_started, problems, what):
        self.runs, self.on_event, self.on_started = runs, on_event, on_started
        self.problems, self.what = problems, what
        self.by_id = {}
        self.held = {}

    def consume(self, v):
        if "event" in v:
            name, p = v["event"], v["payload"]
            kind = name.split(":")[1]
            tid = p.get("taskId") if kind == "start" else p.get("task_id")
            if tid in self.by_id:
                self.on_event(self.by_id[tid], name, kind, p)
            else:
                self.held.setdefault(tid, []).append((name, kind, p))
            return
        rid = str(v.get("id"))
        if rid.startswith("start-"):
            run = self.runs[int(rid[6:])]
            if not isinstance(v.get("ok"), int):
                raise Failure("start of %s %d answered %r" % (self.what, run.index, v))
            run.id = v["ok"]
            if run.id in self.by_id:
                raise Failure("task id %d handed out twice" % run.id)
            self.by_id[run.id] = run
            for e in self.held.pop(run.id, []):
                self.on_event(run, *e)
            self.on_started(run)
        elif rid.startswith("cancel-"):
            run = self.runs[int(rid[7:])]
            run.cancel_reply = ("ok", v["ok"]) if "ok" in v else ("err", v.get("err"))
        else:
            self.problems.append("unexpected reply %r" % v)

    def check_nothing_held(self):
        if self.held:
            self.problems.append("events for tasks never named by a start reply: %r"
                                 % list(self.held)[:5])


def hello(harness, deadline):
    """Round trip of one request: the harness is up and its workers exist.
    Then waits for its start-up work (it reads the login shell's environment
    in the background) to finish, so counts taken next are its idle ones."""
    harness.send({"id": "hello", "cmd": "get_os_type"})
    while True:
        v = harness.next(deadline)
        if v is None:
            raise Failure("harness ended before answering")
        if v.get("id") == "hello":
            if v.get("ok") != "linux":
                raise Failure("unexpected answer to get_os_type: %r" % v)
            steady(harness.pid)
            return


def steady(pid, polls=5, bound=10):
    """Waits until the fd and thread counts stay the same over `polls`
    polls in a row, or `bound` seconds have passed."""
    end = time.monotonic() + bound
    last, same = None, 0
    while same < polls and time.monotonic() < end:
        now = (fd_count(pid), thread_count(pid))
        same = same + 1 if now == last else 0
        last = now
        time.sleep(0.1)


def settle(pid, want_fds, want_threads, bound, on_wait=None):
    """Polls until the harness is back to `want_fds` and `want_threads`, or
    `bound` seconds have passed; returns the last (fds, threads). Reader
    threads end just after their last event, so equality takes a moment."""
    end = time.monotonic() + bound
    while True:
        now = (fd_count(pid), thread_count(pid))
        if now == (want_fds, want_threads) or time.monotonic() >= end:
            return now
        if on_wait is not None:
            on_wait()
        time.sleep(0.05)


def check_no_leftovers(harness, problems, while_running):
    """No process of the test besides the harness itself, and no child of the
    harness left unreaped."""
    live = [p for p in marked_processes(harness.marker) if p != harness.pid]
    if live:
        problems.append("%s: processes of the test still running: %s" % (
            while_running, ", ".join("%d(%s)" % (p, (proc_stat(p) or ("gone",))[0]) for p in live)))
    if harness.proc.poll() is None:
        kids = children_of(harness.pid)
        if kids:
            problems.append("%s: the harness still has children: %s" % (
                while_running, ", ".join("%d(%s)" % k for k in kids)))


def finish(harness, problems, exit_timeout=120):
    """End of input; the harness must drain and exit 0 with nothing on stderr
    (a sanitizer report lands there and turns the exit code non-zero)."""
    return finish_all([harness], problems, exit_timeout)[0]


def finish_all(harnesses, problems, exit_timeout=120):
    """finish() for harnesses running side by side: all of them get end of
    input before any is judged, since a harness still running would
    otherwise count as an orphan of the test. Their exit codes, in order."""
    for harness in harnesses:
        harness.close_input()
    codes = [harness.wait_exit(exit_timeout) for harness in harnesses]
    many = len(harnesses) > 1
    for n, (harness, code) in enumerate(zip(harnesses, codes)):
        who = "harness %d " % n if many else "harness "
        harness.reader.join(10)
        if harness.reader.is_alive():
            problems.append("%shas exited, but something still holds its stdout open" % who)
        err = harness.stderr_text()
        if code != 0:
            problems.append("%sexit code %d" % (who, code))
        if err.strip():
            problems.append("%sstderr:\n" % who + err[:20000])
        if harness.bad_lines:
            problems.append("%s: %d output lines were not JSON, first: %r" % (
                who.strip(), len(harness.bad_lines), harness.bad_lines[0]))
    # Killed group members are reparented to us; reap before looking.
    time.sleep(0.2)
    reap_orphans(keep=None)
    for n, harness in enumerate(harnesses):
        check_no_leftovers(harness, problems, "after exit" + (" of harness %d" % n if many else ""))
    leftover = [(p, s) for p, s in children_of(os.getpid())]
    if leftover:
        problems.append("orphans of the test still present: %r" % leftover)
    # Found and reported; now they go, so a failed run leaves nothing behind.
    for harness in harnesses:
        for pid in marked_processes(harness.marker):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
    time.sleep(0.1)
    reap_orphans(keep=None)
    return codes
