"""Many tasks at once through orvanta-headless, a third of them cancelled.

A process runs one task per tool at a time, so the load comes from several
harness processes side by side, each with a home (and state folder, where
the tool locks live) of its own, each running one task for each of several
tools at once. Every task runs the catalog's real install script of its tool
with the fake curl's installer writing numbered lines alternately on stdout
and stderr. A seeded random third of the tasks is cancelled, each once the
count of lines delivered by all tasks of all harnesses together passes a
random threshold (zero: right after its start reply). The children write
faster than the harnesses read, so the count tracks the children's progress;
late thresholds land just as children end, so some cancels race the task's
own end (answered "No running install found", and then the task counts as
not cancelled). Meanwhile the first harness is asked to start a second
install of a tool whose task it runs, held open for the purpose, and must
refuse it as tool_busy.

Pass when:
  - every task that was not cancelled delivers every line of each stream
    exactly once and in order, and completes with exit code 0 and its tool's
    outcome (Claude Code's installer puts a program in place: "installed";
    the others' put none: "not_found");
  - a cancelled task delivers a prefix of each stream: whole lines in order
    without duplicates, perhaps ending in the part of a line the killed child
    had written; it completes with a null exit code and outcome "cancelled";
  - every task has exactly one start and exactly one complete (or error)
    event, and the complete event is the task's last (no background process
    holds a pipe open here, so nothing excuses a line after it);
  - the second start of a running tool is answered tool_busy and starts
    nothing;
  - once every task has ended, each harness's open fd count and thread count
    come back to what they were before its first task, and no process of the
    test remains besides the harnesses; at end of input every harness exits 0
    with nothing on stderr (so a sanitizer report fails the run) and leaves
    no process behind.

  /usr/bin/python3 tests/stress/stress.py [--short|--full] [--binary PATH] [--seed N]
"""
import argparse
import os
import queue
import random
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

# Each tool's fake installer: (stdout's first lines, stdout's last lines,
# stderr's last lines) around the numbered pairs, and the outcome of a task
# run to its end. Claude Code's comes first: the busy check holds it open.
TOOLS = {
    "claude-code": (["Installing Claude Code..."],
                    ["Claude Code installed to {home}/.local/bin/claude"],
                    ["downloading 10%", "done"], "installed"),
    "codex-cli": ([], ["codex installed"], [], "not_found"),
    "opencode": ([], ["opencode installed"], [], "not_found"),
    # Run as bash -c "$(curl …)" -s --source bailian: $0 is "-s".
    "qwen-code": ([], ["qwen installer args: --source bailian"], [], "not_found"),
}
TOOL_ORDER = list(TOOLS)
SUCCESS = {"installed", "updated", "downgraded", "reinstalled", "rolled_back", "uninstalled"}
BUSY = {"err": "A task for this tool is already running", "code": "tool_busy"}


class Task:
    def __init__(self, harness_n, index, tool, cancel_at):
        self.harness_n = harness_n
        self.index = index  # within its harness: its requests are "start-<index>"
        self.tool = tool
        self.cancel_at = cancel_at  # lines of all tasks before the cancel is sent; None: never
        self.id = None
        self.cancel_sent = False
        self.cut_at = None  # lines of this task seen when its cancel was sent
        self.cancel_reply = None
        self.starts = 0
        self.ends = []  # (kind, payload) of complete and error events
        self.pos = {"stdout": 0, "stderr": 0}  # whole lines delivered as expected
        self.cut = {"stdout": None, "stderr": None}  # a partial last line
        self.faults = []
        self.after_end = 0
        self.expect = None

    def delivered(self):
        return self.pos["stdout"] + self.pos["stderr"]

    def full(self):
        return len(self.expect["stdout"]) + len(self.expect["stderr"])

    def cancelled(self):
        return self.cancel_reply == ("ok", None)


# Pairs between two pauses of a child's writing.
PACE = 10


def expected_streams(tool, pairs, home):
    first, last, err_last = TOOLS[tool][:3]
    out = first + ["out %d" % i for i in range(1, pairs + 1)] + [s.format(home=home) for s in last]
    err = ["err %d" % i for i in range(1, pairs + 1)] + err_last
    return {"stdout": out, "stderr": err}


class Side:
    """One harness with its home and its tasks."""

    def __init__(self, n, tools):
        self.n = n
        self.tools = tools
        self.home = h.FakeHome()
        self.harness = None
        self.tasks = []
        self.router = None
        self.fd0 = self.thr0 = self.fd1 = self.thr1 = None
        self.gate = None
        self.busy_sent = False
        self.busy_reply = None


def run(binary, harnesses_n, tools_n, pairs, seed, deadline_s):
    rng = random.Random(seed)
    sides = []
    for n in range(harnesses_n):
        # Rotated, so that every tool's installer takes its turn in the short form too.
        side = Side(n, [TOOL_ORDER[(n * tools_n + j) % len(TOOL_ORDER)] for j in range(tools_n)])
        # Paced, the children write for about as long as their lines take to
        # be delivered: most cancels land on children still writing, the
        # latest race their task's own end.
        side.home.user_env("50-pairs.conf", "ORVANTA_FAKE_INSTALL_PAIRS=%d\nORVANTA_FAKE_INSTALL_PACE=%d\n"
                           % (pairs, PACE))
        sides.append(side)
    # The busy check's task: Claude Code's in the first harness, which waits at
    # the gate after its pairs until the refusal has come, so it surely still
    # runs when the second start lands. Never cancelled, for the same reason.
    busy_side = sides[0]
    busy_side.gate = os.path.join(busy_side.home.path, "busy-answered")
    busy_side.home.user_env("60-gate.conf", "ORVANTA_FAKE_INSTALL_GATE=%s\n" % busy_side.gate)
    slots = [(side, j, tool) for side in sides for j, tool in enumerate(side.tools)]
    expects = [expected_streams(tool, pairs, side.home.path) for side, _, tool in slots]
    total = sum(len(e["stdout"]) + len(e["stderr"]) for e in expects)
    held_open = [k for k, (side, _, tool) in enumerate(slots)
                 if side is busy_side and tool == "claude-code"][0]
    cancel_count = round(len(slots) / 3)
    chosen = set(rng.sample([k for k in range(len(slots)) if k != held_open], cancel_count))
    # A child exits while about three quarters of its lines still wait in
    # pipes and buffers, so the thresholds spread over the first quarter of
    # the run: most cancels land on children still writing, the latest race
    # their task's own end.
    tasks = []
    for k, (side, j, tool) in enumerate(slots):
        t = Task(side.n, j, tool, rng.randint(0, total // 4) if k in chosen else None)
        t.expect = expects[k]
        side.tasks.append(t)
        tasks.append(t)
    held_task = tasks[held_open]
    waiting = sorted((t for t in tasks if t.cancel_at is not None), key=lambda t: t.cancel_at)
    lines_seen = [0]
    problems = []
    started = time.monotonic()
    deadline = started + deadline_s
    merged = queue.Queue()  # (side, value) from every harness, None at the end of one's output
    codes = None
    try:
        for side in sides:
            side.harness = h.Harness(binary, side.home)
        for side in sides:
            h.hello(side.harness, deadline)
            side.fd0, side.thr0 = h.fd_count(side.harness.pid), h.thread_count(side.harness.pid)

        def forward(side):
            while True:
                v = side.harness.values.get()
                merged.put((side, v))
                if v is None:
                    return
        for side in sides:
            threading.Thread(target=forward, args=(side,), daemon=True).start()
        pids = [side.harness.pid for side in sides]

        def maybe_cancel():
            while waiting and waiting[0].id is not None and lines_seen[0] >= waiting[0].cancel_at:
                t = waiting.pop(0)
                t.cancel_sent = True
                t.cut_at = t.delivered()
                sides[t.harness_n].harness.send({"id": "cancel-%d" % t.index,
                                                 "cmd": "cancel_install",
                                                 "args": {"taskId": t.id}})

        def on_started(t):
            if t is held_task and not busy_side.busy_sent:
                busy_side.busy_sent = True
                busy_side.harness.send({"id": "busy", "cmd": "start_install",
                                        "args": {"toolId": t.tool, "methodIndex": 0}})
            maybe_cancel()

        def on_event(t, name, kind, p):
            if name != "install:%s:%s" % (kind, t.tool):
                t.faults.append("event name %r" % name)
            if kind == "output":
                if t.ends:
                    t.after_end += 1
                stream, line = p["stream"], p["line"]
                k = t.pos[stream]
                want = t.expect[stream][k] if k < len(t.expect[stream]) else None
                if t.cut[stream] is not None:
                    t.faults.append("%s: %r after the cut line %r" % (stream, line, t.cut[stream]))
                elif line == want:
                    t.pos[stream] = k + 1
                elif want and line and want.startswith(line):
                    # A child killed in mid-write leaves part of a line
                    # without its LF; that part must be the stream's last line.
                    t.cut[stream] = line
                else:
                    t.faults.append("%s line %d: got %r, expected %r" % (
                        stream, k + 1, line, want or "(end of stream)"))
                lines_seen[0] += 1
                maybe_cancel()
            elif kind == "start":
                t.starts += 1
            elif kind in ("complete", "error"):
                t.ends.append((kind, p))
            else:
                t.faults.append("unexpected event %r" % name)

        for side in sides:
            side.router = h.Router(side.tasks, on_event, on_started, problems,
                                   "harness %d task" % side.n)

        def consume(side, v):
            if v is None:
                raise h.Failure("harness %d ended its output early" % side.n)
            if side is busy_side and v.get("id") == "busy":
                side.busy_reply = {k: x for k, x in v.items() if k != "id"}
                # Answered either way: the held task may go on to its end.
                with open(side.gate, "w"):
                    pass
                return
            side.router.consume(v)

        def all_ended():
            return busy_side.busy_reply is not None and all(
                t.id is not None and t.ends and (not t.cancel_sent or t.cancel_reply)
                for t in tasks)

        for side in sides:
            side.harness.send(*[{"id": "start-%d" % t.index, "cmd": "start_install",
                                 "args": {"toolId": t.tool, "methodIndex": 0}}
                                for t in side.tasks])
        while not all_ended():
            left = deadline - time.monotonic()
            if left <= 0:
                raise h.Failure("timed out waiting for the harnesses")
            try:
                side, v = merged.get(timeout=left)
            except queue.Empty:
                raise h.Failure("timed out waiting for the harnesses") from None
            consume(side, v)
        ended_at = time.monotonic()

        def drain_now(at_end=False):
            while True:
                try:
                    side, v = merged.get_nowait()
                except queue.Empty:
                    return
                if v is not None or not at_end:
                    consume(side, v)

        def between_polls():
            drain_now()
            h.reap_orphans(keep=pids)

        for side in sides:
            side.fd1, side.thr1 = h.settle(side.harness.pid, side.fd0, side.thr0, bound=60,
                                           on_wait=between_polls)
        drain_now()
        h.reap_orphans(keep=pids)
        for side in sides:
            h.check_no_leftovers(side.harness, problems,
                                 "harness %d, after every task ended" % side.n)
            if (side.fd1, side.thr1) != (side.fd0, side.thr0):
                problems.append("harness %d did not come back: fds %d -> %d, threads %d -> %d" % (
                    side.n, side.fd0, side.fd1, side.thr0, side.thr1))
        codes = h.finish_all([side.harness for side in sides], problems)
        for side in sides:
            side.harness.reader.join(10)
        time.sleep(0.1)  # the forwarders hand on what came after end of input
        drain_now(at_end=True)  # whatever came after end of input counts too
        for side in sides:
            side.router.check_nothing_held()
    except h.Failure as e:
        problems.append(str(e))
        ended_at = time.monotonic()
    finally:
        for side in sides:
            if side.harness is not None:
                side.harness.kill()  # only when something above went wrong: it has exited otherwise
            side.home.close()

    if busy_side.busy_reply != BUSY:
        problems.append("harness %d: a second start of %s while its task ran was answered %r, "
                        "expected %r" % (busy_side.n, held_task.tool, busy_side.busy_reply, BUSY))

    # Judge every task.
    delivered_uncancelled = lost = delivered_cancelled = late_cancels = cut = 0
    expected_uncancelled = 0
    late = {"cancelled": 0, "uncancelled": 0}
    late_tasks = []
    for t in tasks:
        where = "harness %d task %d %s (id %s)" % (t.harness_n, t.index, t.tool, t.id)
        full = t.full()
        for f in t.faults[:5]:
            problems.append("%s: %s" % (where, f))
        if len(t.faults) > 5:
            problems.append("%s: ... and %d more faults" % (where, len(t.faults) - 5))
        if t.starts != 1:
            problems.append("%s: %d start events" % (where, t.starts))
        if len(t.ends) != 1:
            problems.append("%s: %d complete/error events: %r" % (where, len(t.ends), t.ends))
        if t.after_end:
            late["cancelled" if t.cancelled() else "uncancelled"] += t.after_end
            late_tasks.append("%d/%d (%d lines)" % (t.harness_n, t.index, t.after_end))
        if t.cancel_sent and t.cancel_reply not in (("ok", None),
                                                    ("err", "No running install found")):
            problems.append("%s: cancel answered %r" % (where, t.cancel_reply))
        end = t.ends[0] if t.ends else None
        if t.cancelled():
            delivered_cancelled += t.delivered()
            cut += t.delivered() < full
            if end and (end[0] != "complete" or end[1].get("exit_code") is not None
                        or end[1].get("success") is not False
                        or end[1].get("outcome") != "cancelled"):
                problems.append("%s: cancelled, but ended with %r" % (where, end))
            continue
        if t.cancel_sent:
            late_cancels += 1
        expected_uncancelled += full
        delivered_uncancelled += t.delivered()
        lost += full - t.delivered()
        if any(t.cut.values()):
            problems.append("%s: not cancelled, but a line came cut: %r" % (where, t.cut))
        if t.delivered() != full:
            problems.append("%s: delivered %d of %d lines (stdout %d/%d, stderr %d/%d)" % (
                where, t.delivered(), full, t.pos["stdout"], len(t.expect["stdout"]),
                t.pos["stderr"], len(t.expect["stderr"])))
        outcome = TOOLS[t.tool][3]
        if end and (end[0] != "complete" or end[1].get("exit_code") != 0
                    or end[1].get("outcome") != outcome
                    or end[1].get("success") is not (outcome in SUCCESS)):
            problems.append("%s: ended with %r, expected exit code 0 and outcome %r" % (
                where, end, outcome))

    if late_tasks:
        problems.append("output lines came after the complete event in %d of %d tasks: %s" % (
            len(late_tasks), len(tasks), ", ".join(late_tasks)))
    uncancelled = sum(1 for t in tasks if not t.cancelled())
    print("stress: binary %s" % binary)
    print("stress: seed %d, %d harnesses x %d tools = %d tasks x %d pairs (%d lines in all), "
          "%d cancels sent, %d cancelled, %d cancels came after the end" % (
              seed, harnesses_n, tools_n, len(tasks), pairs, total,
              sum(t.cancel_sent for t in tasks), sum(t.cancelled() for t in tasks), late_cancels))
    print("stress: uncancelled tasks %d: lines expected %d, delivered %d, lost %d" % (
        uncancelled, expected_uncancelled, delivered_uncancelled, lost))
    print("stress: cancels sent when their task had delivered %s lines (of about %d)" % (
        sorted(t.cut_at for t in tasks if t.cancel_sent), 2 * pairs))
    print("stress: cancelled tasks delivered %d lines (prefixes, in order); %d of them cut short, "
          "at lines %s" % (delivered_cancelled, cut,
                           sorted(t.delivered() for t in tasks if t.cancelled())))
    print("stress: output lines that came after their task's complete event: %d of uncancelled "
          "tasks, %d of cancelled tasks" % (late["uncancelled"], late["cancelled"]))
    print("stress: second start of %s in harness %d while its task ran: %r" % (
        held_task.tool, busy_side.n, busy_side.busy_reply))
    for side in sides:
        print("stress: harness %d (%s): fds %s -> %s, threads %s -> %s, exit code %s" % (
            side.n, ", ".join(side.tools), side.fd0, side.fd1, side.thr0, side.thr1,
            codes[side.n] if codes else None))
    print("stress: all tasks ended after %.1f s" % (ended_at - started))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    form = ap.add_mutually_exclusive_group()
    form.add_argument("--short", action="store_true",
                      help="8 harnesses x 2 tools = 16 tasks x 10,000 pairs (CI)")
    form.add_argument("--full", action="store_true",
                      help="8 harnesses x 4 tools = 32 tasks x 10,000 pairs (default)")
    ap.add_argument("--binary", default=h.DEFAULT_BINARY)
    ap.add_argument("--harnesses", type=int, help="harness processes side by side")
    ap.add_argument("--tools", type=int, choices=range(1, len(TOOLS) + 1),
                    help="tools each harness runs a task for at once")
    ap.add_argument("--pairs", type=int, help="lines per stream per task")
    ap.add_argument("--seed", type=int, help="seed of the random choices (default: fresh)")
    ap.add_argument("--timeout", type=float, default=600, help="bound against hanging, seconds")
    a = ap.parse_args()
    # Even the short form writes more than a pipe holds, so that children are
    # still writing when their cancel lands.
    harnesses = a.harnesses if a.harnesses is not None else 8
    tools = a.tools if a.tools is not None else (2 if a.short else len(TOOLS))
    if harnesses < 1:
        ap.error("--harnesses must be at least 1")
    pairs = a.pairs if a.pairs is not None else 10000
    seed = a.seed if a.seed is not None else int.from_bytes(os.urandom(4), "little")
    print("stress: seed %d (rerun with --seed %d)" % (seed, seed), flush=True)
    h.become_subreaper()
    problems = run(a.binary, harnesses, tools, pairs, seed, a.timeout)
    if problems:
        print("stress: FAILED")
        for p in problems:
            print("  - " + p)
        return 1
    print("stress: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
