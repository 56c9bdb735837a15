"""Many tasks at once through orvanta-headless, a third of them cancelled.

Every task runs the catalog's real claude-code install with the fake curl's
installer writing numbered lines alternately on stdout and stderr. A seeded
random third of the tasks is cancelled, each once the count of lines
delivered by all tasks together passes a random threshold (zero: right after
its start reply). The children write faster than the harness reads, so the
count tracks the children's progress; late thresholds land just as children
end, so some cancels race the task's own end (answered "No running install
found", and then the task counts as not cancelled).

Pass when:
  - every task that was not cancelled delivers every line of each stream
    exactly once and in order, and completes with exit code 0;
  - a cancelled task delivers a prefix of each stream: whole lines in order
    without duplicates, perhaps ending in the part of a line the killed child
    had written; it completes with a null exit code;
  - every task has exactly one start and exactly one complete (or error)
    event, and the complete event is the task's last (no background process
    holds a pipe open here, so nothing excuses a line after it);
  - once every task has ended, the harness's open fd count and thread count
    come back to what they were before the first task, and no process of the
    test remains besides the harness; at end of input the harness exits 0
    with nothing on stderr (so a sanitizer report fails the run) and leaves
    no process behind.

  /usr/bin/python3 tests/stress/stress.py [--short|--full] [--binary PATH] [--seed N]
"""
import argparse
import os
import random
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

TOOL = "claude-code"


class Task:
    def __init__(self, index, cancel_at):
        self.index = index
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

    def delivered(self):
        return self.pos["stdout"] + self.pos["stderr"]

    def cancelled(self):
        return self.cancel_reply == ("ok", None)


def expected_streams(pairs, home):
    out = ["Installing Claude Code..."] + ["out %d" % i for i in range(1, pairs + 1)]
    out.append("Claude Code installed to %s/.local/bin/claude" % home)
    err = ["err %d" % i for i in range(1, pairs + 1)] + ["downloading 10%", "done"]
    return {"stdout": out, "stderr": err}


def run(binary, tasks_n, pairs, seed, deadline_s):
    rng = random.Random(seed)
    home = h.FakeHome()
    home.user_env("50-pairs.conf", "ORVANTA_FAKE_INSTALL_PAIRS=%d\n" % pairs)
    expect = expected_streams(pairs, home.path)
    total = len(expect["stdout"]) + len(expect["stderr"])
    cancel_count = round(tasks_n / 3)
    chosen = set(rng.sample(range(tasks_n), cancel_count))
    # A child exits while about three quarters of its lines still wait in
    # pipes and buffers, so the thresholds spread over the first quarter of
    # the run: most cancels land on children still writing, the latest race
    # their task's own end.
    tasks = [Task(i, rng.randint(0, total * tasks_n // 4) if i in chosen else None)
             for i in range(tasks_n)]
    waiting = sorted((t for t in tasks if t.cancel_at is not None), key=lambda t: t.cancel_at)
    lines_seen = [0]
    problems = []
    started = time.monotonic()
    deadline = started + deadline_s
    harness = h.Harness(binary, home)
    try:
        h.hello(harness, deadline)
        fd0, thr0 = h.fd_count(harness.pid), h.thread_count(harness.pid)

        harness.send(*[{"id": "start-%d" % t.index, "cmd": "start_install",
                        "args": {"toolId": TOOL, "methodIndex": 0}} for t in tasks])

        def maybe_cancel():
            while waiting and waiting[0].id is not None and lines_seen[0] >= waiting[0].cancel_at:
                t = waiting.pop(0)
                t.cancel_sent = True
                t.cut_at = t.delivered()
                harness.send({"id": "cancel-%d" % t.index, "cmd": "cancel_install",
                              "args": {"taskId": t.id}})


        def on_event(t, name, kind, p):
            if name != "install:%s:%s" % (kind, TOOL):
                t.faults.append("event name %r" % name)
            if kind == "output":
                if t.ends:
                    t.after_end += 1
                stream, line = p["stream"], p["line"]
                k = t.pos[stream]
                want = expect[stream][k] if k < len(expect[stream]) else None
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

        router = h.Router(tasks, on_event, lambda t: maybe_cancel(), problems, "task")
        consume = router.consume

        def all_ended():
            return all(t.id is not None and t.ends and (not t.cancel_sent or t.cancel_reply)
                       for t in tasks)

        while not all_ended():
            v = harness.next(deadline)
            if v is None:
                raise h.Failure("harness ended its output early")
            consume(v)
        ended_at = time.monotonic()

        def drain_now():
            while True:
                try:
                    v = harness.values.get_nowait()
                except h.queue.Empty:
                    return
                if v is not None:
                    consume(v)

        def between_polls():
            drain_now()
            h.reap_orphans(keep=harness.pid)

        fd1, thr1 = h.settle(harness.pid, fd0, thr0, bound=60, on_wait=between_polls)
        drain_now()
        h.reap_orphans(keep=harness.pid)
        h.check_no_leftovers(harness, problems, "after every task ended")
        if (fd1, thr1) != (fd0, thr0):
            problems.append("harness did not come back: fds %d -> %d, threads %d -> %d" % (
                fd0, fd1, thr0, thr1))
        code = h.finish(harness, problems)
        drain_now()  # whatever came after end of input counts too
        router.check_nothing_held()
    except h.Failure as e:
        problems.append(str(e))
        harness.kill()
        code = None
        fd0 = thr0 = fd1 = thr1 = None
        ended_at = time.monotonic()
    finally:
        harness.kill()  # only when something above went wrong: it has exited otherwise
        home.close()

    # Judge every task.
    full = sum(len(s) for s in expect.values())
    delivered_uncancelled = lost = delivered_cancelled = late_cancels = cut = 0
    late = {"cancelled": 0, "uncancelled": 0}
    late_tasks = []
    for t in tasks:
        where = "task %d (id %s)" % (t.index, t.id)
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
            late_tasks.append("%d (%d lines)" % (t.index, t.after_end))
        if t.cancel_sent and t.cancel_reply not in (("ok", None),
                                                    ("err", "No running install found")):
            problems.append("%s: cancel answered %r" % (where, t.cancel_reply))
        end = t.ends[0] if t.ends else None
        if t.cancelled():
            delivered_cancelled += t.delivered()
            cut += t.delivered() < full
            if end and (end[0] != "complete" or end[1].get("exit_code") is not None
                        or end[1].get("success") is not False):
                problems.append("%s: cancelled, but ended with %r" % (where, end))
            continue
        if t.cancel_sent:
            late_cancels += 1
        delivered_uncancelled += t.delivered()
        lost += full - t.delivered()
        if any(t.cut.values()):
            problems.append("%s: not cancelled, but a line came cut: %r" % (where, t.cut))
        if t.delivered() != full:
            problems.append("%s: delivered %d of %d lines (stdout %d/%d, stderr %d/%d)" % (
                where, t.delivered(), full, t.pos["stdout"], len(expect["stdout"]),
                t.pos["stderr"], len(expect["stderr"])))
        if end and (end[0] != "complete" or end[1].get("exit_code") != 0
                    or end[1].get("success") is not True):
            problems.append("%s: ended with %r" % (where, end))

    if late_tasks:
        problems.append("output lines came after the complete event in %d of %d tasks: %s" % (
            len(late_tasks), tasks_n, ", ".join(late_tasks)))
    uncancelled = sum(1 for t in tasks if not t.cancelled())
    print("stress: binary %s" % binary)
    print("stress: seed %d, %d tasks x %d pairs (%d lines each), %d cancels sent, "
          "%d cancelled, %d cancels came after the end" % (
              seed, tasks_n, pairs, full, sum(t.cancel_sent for t in tasks),
              sum(t.cancelled() for t in tasks), late_cancels))
    print("stress: uncancelled tasks %d: lines expected %d, delivered %d, lost %d" % (
        uncancelled, uncancelled * full, delivered_uncancelled, lost))
    print("stress: cancels sent when their task had delivered %s lines (of %d)" % (
        sorted(t.cut_at for t in tasks if t.cancel_sent), full))
    print("stress: cancelled tasks delivered %d lines (prefixes, in order); %d of them cut short, "
          "at lines %s" % (delivered_cancelled, cut,
                           sorted(t.delivered() for t in tasks if t.cancelled())))
    print("stress: output lines that came after their task's complete event: %d of uncancelled "
          "tasks, %d of cancelled tasks" % (late["uncancelled"], late["cancelled"]))
    print("stress: harness fds %s -> %s, threads %s -> %s, exit code %s" % (
        fd0, fd1, thr0, thr1, code))
    print("stress: all tasks ended after %.1f s" % (ended_at - started))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    form = ap.add_mutually_exclusive_group()
    form.add_argument("--short", action="store_true", help="16 tasks x 10,000 pairs (CI)")
    form.add_argument("--full", action="store_true", help="32 tasks x 10,000 pairs (default)")
    ap.add_argument("--binary", default=h.DEFAULT_BINARY)
    ap.add_argument("--tasks", type=int, help="tasks started at once")
    ap.add_argument("--pairs", type=int, help="lines per stream per task")
    ap.add_argument("--seed", type=int, help="seed of the random choices (default: fresh)")
    ap.add_argument("--timeout", type=float, default=600, help="bound against hanging, seconds")
    a = ap.parse_args()
    # Even the short form writes more than a pipe holds, so that children are
    # still writing when their cancel lands.
    tasks = a.tasks if a.tasks is not None else (16 if a.short else 32)
    pairs = a.pairs if a.pairs is not None else 10000
    seed = a.seed if a.seed is not None else int.from_bytes(os.urandom(4), "little")
    print("stress: seed %d (rerun with --seed %d)" % (seed, seed), flush=True)
    h.become_subreaper()
    problems = run(a.binary, tasks, pairs, seed, a.timeout)
    if problems:
        print("stress: FAILED")
        for p in problems:
            print("  - " + p)
        return 1
    print("stress: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
