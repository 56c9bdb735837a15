"""Start/complete and start/cancel cycles in one orvanta-headless process.

Half the cycles run the catalog's codex-cli install to its end; the other
half run the claude-code install with the fake installer paused, and cancel
it once its first line has arrived. A process runs one task per tool at a
time, so two cycles are in flight at a time, one of each tool: a cycle is
launched only once the last one of its tool has ended, which its complete
event tells (the tool is free again by then).
Every 100 cycles the run lets the harness go idle and samples its open fds,
threads and resident memory.

Pass when:
  - every task has exactly one start event and ends with exactly one complete
    event, delivers exactly the lines its script writes, and completes with
    exit code 0 (run to its end) or a null exit code (cancelled), its old
    members first and then kind "install", the outcome ("not_found" for the
    codex-cli run, whose fixture installer puts no program anywhere, with
    success false; "cancelled" for the cancel), the copies before and after
    (none: nothing of either tool is ever installed here) and no hints; every
    cancel is answered with null; no start is refused;
  - at every sample the fd and thread counts equal those before the first
    task, and RSS stays within 5 % (plus a small absolute slack) of the
    sample taken after the first 100 cycles;
  - at end of input the harness exits 0 with nothing on stderr and leaves no
    process behind.

  /usr/bin/python3 tests/stress/soak.py [--short|--full] [--binary PATH]
"""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

# One live cycle per tool: a second task for a tool would be refused as busy.
IN_FLIGHT = 2
SAMPLE_EVERY = 100
RSS_GROWTH = 0.05
# Allocator noise: freed memory is not always handed back to the system, and
# a few pages move with the order in which threads ran.
RSS_SLACK_KIB = 1024

RUN = {"tool": "codex-cli", "stdout": ["codex installed"], "stderr": []}
CANCEL = {"tool": "claude-code", "stdout": ["Installing Claude Code..."], "stderr": []}


class Cycle:
    def __init__(self, index):
        self.index = index
        self.kind = RUN if index % 2 == 0 else CANCEL
        self.id = None
        self.cancel_sent = False
        self.cancel_reply = None
        self.starts = 0
        self.ends = []
        self.lines = {"stdout": [], "stderr": []}
        self.after_end = 0
        self.bad_names = []

    def done(self):
        return bool(self.ends) and (self.kind is RUN or self.cancel_reply is not None)

    def judge(self):
        where = "cycle %d (task %s)" % (self.index, self.id)
        out = []
        if self.starts != 1:
            out.append("%s: %d start events" % (where, self.starts))
        if len(self.ends) != 1:
            out.append("%s: %d complete/error events: %r" % (where, len(self.ends), self.ends))
        if self.after_end:
            out.append("%s: %d output lines after its complete event" % (where, self.after_end))
        if self.bad_names:
            out.append("%s: events under other names: %r" % (where, self.bad_names[:3]))
        for stream in ("stdout", "stderr"):
            if self.lines[stream] != self.kind[stream]:
                out.append("%s: %s lines %r, expected %r" % (
                    where, stream, self.lines[stream][:5], self.kind[stream]))
        end = self.ends[0] if self.ends else None
        if self.kind is RUN:
            # The fixture codex installer puts no program anywhere: the check after it says so.
            want = {"tool_id": RUN["tool"], "task_id": self.id, "success": False, "exit_code": 0,
                    "verified": {"installed": False, "version": None,
                                 "error": "Command failed: program not found", "timed_out": False},
                    "kind": "install", "outcome": "not_found", "copies_before": [],
                    "copies_after": [], "hints": []}
        else:
            want = {"tool_id": CANCEL["tool"], "task_id": self.id, "success": False,
                    "exit_code": None, "verified": None, "kind": "install",
                    "outcome": "cancelled", "copies_before": [], "copies_after": [], "hints": []}
            if self.cancel_reply != ("ok", None):
                out.append("%s: cancel answered %r" % (where, self.cancel_reply))
        if end is not None and end != ("complete", want):
            out.append("%s: ended with %r, expected complete %r" % (where, end, want))
        elif end is not None and list(end[1]) != list(want):
            # The new members come after the old ones, which older readers take first.
            out.append("%s: complete members in the order %r, expected %r" % (
                where, list(end[1]), list(want)))
        return out


def run(binary, cycles_n, deadline_s):
    home = h.FakeHome()
    # Read for the claude-code installer only: it pauses until cancelled.
    home.user_env("50-pause.conf", "ORVANTA_FAKE_INSTALL_SLEEP=600\n")
    cycles = [Cycle(i) for i in range(cycles_n)]
    problems = []
    samples = []  # (cycles done, fds, threads, rss KiB)
    started = time.monotonic()
    deadline = started + deadline_s
    harness = h.Harness(binary, home)

    def maybe_cancel(c):
        if c.kind is CANCEL and not c.cancel_sent and c.id is not None and c.lines["stdout"]:
            c.cancel_sent = True
            harness.send({"id": "cancel-%d" % c.index, "cmd": "cancel_install",
                          "args": {"taskId": c.id}})

    def on_event(c, name, kind, p):
        if name != "install:%s:%s" % (kind, c.kind["tool"]):
            c.bad_names.append(name)
        if kind == "start":
            c.starts += 1
        elif kind == "output":
            if c.ends:
                c.after_end += 1
            c.lines[p["stream"]].append(p["line"])
            maybe_cancel(c)
        else:
            c.ends.append((kind, p))

    router = h.Router(cycles, on_event, maybe_cancel, problems, "cycle")
    consume = router.consume

    def drain_now():
        while not harness.values.empty():
            v = harness.values.get_nowait()
            if v is not None:
                consume(v)

    def sample(done):
        def between_polls():
            drain_now()
            h.reap_orphans(keep=harness.pid)
        fds, threads = h.settle(harness.pid, fd0, thr0, bound=30, on_wait=between_polls)
        samples.append((done, fds, threads, h.rss_kib(harness.pid)))
        print("soak: after %4d cycles: fds %d, threads %d, RSS %d KiB" % samples[-1], flush=True)

    try:
        h.hello(harness, deadline)
        fd0, thr0 = h.fd_count(harness.pid), h.thread_count(harness.pid)
        samples.append((0, fd0, thr0, h.rss_kib(harness.pid)))
        print("soak: at start:           fds %d, threads %d, RSS %d KiB" % samples[-1][1:],
              flush=True)
        launched = finished = 0
        live = set()
        while finished < cycles_n:
            # Fill up to the in-flight limit, but never across a sample point:
            # samples are taken with the harness idle.
            next_stop = (finished // SAMPLE_EVERY + 1) * SAMPLE_EVERY
            while (len(live) < IN_FLIGHT and launched < min(cycles_n, next_stop)
                   and cycles[launched].kind["tool"] not in
                   {cycles[i].kind["tool"] for i in live}):
                c = cycles[launched]
                harness.send({"id": "start-%d" % c.index, "cmd": "start_install",
                              "args": {"toolId": c.kind["tool"], "methodIndex": 0}})
                live.add(c.index)
                launched += 1
            v = harness.next(deadline)
            if v is None:
                raise h.Failure("harness ended its output early")
            consume(v)
            for i in [i for i in live if cycles[i].done()]:
                live.discard(i)
                finished += 1
            # Launching stops at each sample point, so reaching it means idle.
            if finished == next_stop:
                sample(finished)
        h.reap_orphans(keep=harness.pid)
        h.check_no_leftovers(harness, problems, "after the last cycle")
        code = h.finish(harness, problems)
        drain_now()
    except h.Failure as e:
        problems.append(str(e))
        harness.kill()
        code = None
    finally:
        harness.kill()  # only when something above went wrong: it has exited otherwise
        home.close()
    elapsed = time.monotonic() - started

    for c in cycles:
        problems.extend(c.judge())
    router.check_nothing_held()
    fd0, thr0 = samples[0][1:3] if samples else (None, None)
    for done, fds, threads, _ in samples[1:]:
        if (fds, threads) != (fd0, thr0):
            problems.append("after %d cycles: fds %d, threads %d; at start fds %d, threads %d" % (
                done, fds, threads, fd0, thr0))
    base = next((s for s in samples if s[0] == SAMPLE_EVERY), None)
    if base is not None:
        bound = base[3] * (1 + RSS_GROWTH) + RSS_SLACK_KIB
        for done, _, _, rss in samples:
            if done > SAMPLE_EVERY and rss > bound:
                problems.append("after %d cycles RSS %d KiB, above %d KiB (%d KiB after %d "
                                "cycles + %d %% + %d KiB)" % (
                                    done, rss, bound, base[3], SAMPLE_EVERY, RSS_GROWTH * 100,
                                    RSS_SLACK_KIB))
    cancelled = sum(1 for c in cycles if c.cancel_reply == ("ok", None))
    print("soak: binary %s" % binary)
    print("soak: %d cycles (%d run to the end, %d cancelled) in %.1f s, exit code %s" % (
        cycles_n, sum(1 for c in cycles if c.kind is RUN and c.ends), cancelled, elapsed, code))
    if base is not None and len(samples) > 2:
        later = [s for s in samples if s[0] > SAMPLE_EVERY]
        print("soak: growth after the first %d cycles: fds %+d, threads %+d, RSS %+d KiB "
              "(%+.2f %%, largest later sample against the one after %d)" % (
                  SAMPLE_EVERY, max(s[1] for s in later) - base[1],
                  max(s[2] for s in later) - base[2], max(s[3] for s in later) - base[3],
                  100.0 * (max(s[3] for s in later) - base[3]) / base[3], SAMPLE_EVERY))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    form = ap.add_mutually_exclusive_group()
    form.add_argument("--short", action="store_true", help="200 cycles (CI)")
    form.add_argument("--full", action="store_true", help="1,000 cycles (default)")
    ap.add_argument("--binary", default=h.DEFAULT_BINARY)
    ap.add_argument("--cycles", type=int, help="number of cycles, a multiple of 100")
    ap.add_argument("--timeout", type=float, default=1800, help="bound against hanging, seconds")
    a = ap.parse_args()
    cycles = a.cycles if a.cycles is not None else (200 if a.short else 1000)
    if cycles < 2 * SAMPLE_EVERY or cycles % SAMPLE_EVERY:
        ap.error("--cycles must be a multiple of %d, at least %d" % (SAMPLE_EVERY, 2 * SAMPLE_EVERY))
    h.become_subreaper()
    problems = run(a.binary, cycles, a.timeout)
    if problems:
        print("soak: FAILED")
        for p in problems[:50]:
            print("  - " + p)
        if len(problems) > 50:
            print("  ... and %d more" % (len(problems) - 50))
        return 1
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
