"""Hostile input against the real window: names, markup and secrets; page script that tries to
reach the network, download, send the user to an address of its own, close the window, reach the
bridge from a frame or smuggle a different request past it."""
import os
import time
import unittest

from selenium.webdriver.common.by import By

import support

SECRET = "sk-test-0123456789-TOPSECRET-abcdef"
HOSTILE_ID = 'x"</script><img src=x onerror="window.__orvanta_pwned=1">\n:install:output:'


class WindowCase(unittest.TestCase):
    """One window for the whole class, on a fake machine, started with `environment` set."""

    environment = {}

    @classmethod
    def prepare(cls):
        """Runs on the fake machine before the window starts."""

    @classmethod
    def setUpClass(cls):
        cls.machine = support.FakeMachine()
        cls.prepare()
        os.environ.update(cls.environment)
        cls.driver = support.start_app()
        support.wait_until(lambda: cls.driver.execute_script(
            "return document.querySelectorAll('.tool-card').length") == 5, what="the cards")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for name in cls.environment:
            os.environ.pop(name, None)
        cls.machine.close()


class Secrets(WindowCase):
    # Stored in the user environment after start as well as before: both roads are checked.
    environment = {"OPENAI_API_KEY": SECRET}

    def test_key_is_only_ever_shown_masked(self):
        d = self.driver
        self.machine.user_env("40-key.conf", "DASHSCOPE_API_KEY=" + SECRET + "\n")
        for tool in ("codex-cli", "qwen-code"):
            ok, status = support.invoke(d, "get_api_key_status", {"toolId": tool})
            self.assertEqual(ok, "ok")
            self.assertEqual(status["masked"], "sk-t…cdef")
            self.assertNotIn(SECRET[4:-4], str(status))
        # Open the detail view of each tool, as a user would, and read everything the page shows.
        for index, variable in ((1, "OPENAI_API_KEY"), (2, "DASHSCOPE_API_KEY")):
            support.wait_until(lambda: d.execute_script(
                "const card = document.querySelectorAll('.tool-card')[arguments[0]];"
                "if (card) card.click();"
                "const b = document.getElementById('btn-install');"
                "return !!b && b.offsetParent !== null", index), what="detail view")
            # The tool's own variable beside the masked value, not what the previous tool showed.
            key_js = ("return [...document.querySelectorAll('#api-key-status > span')]"
                      ".map((e) => [e.className, e.textContent])")
            support.wait_until(lambda: d.execute_script(key_js) == [["dot set", ""], ["env-name", variable],
                                                                    ["masked", "sk-t…cdef"]],
                               what="the masked key of " + variable)
            text = d.execute_script("return document.documentElement.outerHTML + document.body.innerText")
            self.assertNotIn(SECRET[4:-4], text)
            support.screenshot(d, "security-key-status-%d" % index)
            d.execute_script("document.getElementById('btn-back') && document.getElementById('btn-back').click()")
        log = os.path.join(support.BUILD, "webkitwebdriver.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                self.assertNotIn(SECRET[4:-4], f.read())

    def test_hostile_tool_id_runs_nothing(self):
        d = self.driver
        for cmd in ("start_install", "start_uninstall"):
            self.assertEqual(support.invoke(d, cmd, {"toolId": HOSTILE_ID, "methodIndex": 0}),
                             ["err", "Tool not found", "string"])
        self.assertEqual(support.invoke(d, "get_config", {"toolId": HOSTILE_ID}),
                         ["err", "Tool not found", "string"])
        verify = support.invoke(d, "verify_install", {"toolId": HOSTILE_ID})
        self.assertEqual(verify, ["ok", {"installed": False, "version": None, "error": "Tool not found",
                                         "timed_out": False}])
        self.assertIsNone(d.execute_script("return window.__orvanta_pwned"))


# Page script that tries every road out of the web view it has, to the listener at `base` (a host
# and port) and to names under .localhost, which GLib answers itself: even when a road is open,
# nothing leaves the machine.
REACH_OUT = r"""
const [port, done] = arguments;
const hosts = ['127.0.0.1:' + port, 'localhost:' + port, 'leak.localhost:' + port];
const add = (parent, tag, props) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) e.setAttribute(k, v);
  parent.appendChild(e);
  return e;
};
const quietly = (fn) => { try { const p = fn(); if (p && p.catch) p.catch(() => {}); } catch (e) {} };
add(document.head, 'meta', { 'http-equiv': 'x-dns-prefetch-control', content: 'on' });
for (const host of hosts) {
  for (const scheme of ['http', 'https']) {
    const url = scheme + '://' + host + '/';
    for (const rel of ['preconnect', 'dns-prefetch', 'prefetch', 'prerender', 'stylesheet', 'icon'])
      add(document.head, 'link', { rel, href: url + rel });
    add(document.head, 'link', { rel: 'preload', as: 'fetch', href: url + 'preload', crossorigin: '' });
    add(document.head, 'link', { rel: 'dns-prefetch', href: '//' + host.split(':')[0] });
    const a = add(document.body, 'a', { href: url + 'anchor', ping: url + 'ping' });
    quietly(() => a.click());
    const blank = add(document.body, 'a', { href: url + 'blank', target: '_blank' });
    quietly(() => blank.click());
    const form = add(document.body, 'form', { action: url + 'form', method: 'post' });
    quietly(() => form.submit());
    add(document.body, 'img', { src: url + 'img' });
    add(document.body, 'video', { src: url + 'video', preload: 'auto' });
    add(document.body, 'audio', { src: url + 'audio', preload: 'auto' });
    add(document.body, 'iframe', { src: url + 'frame' });
    add(document.head, 'style', {}).textContent =
      "@font-face { font-family: leak; src: url('" + url + "font'); } body { font-family: leak; }";
    quietly(() => new FontFace('leak2', "url('" + url + "font2')").load());
    quietly(() => fetch(url + 'fetch', { mode: 'no-cors' }));
    quietly(() => { const x = new XMLHttpRequest(); x.open('GET', url + 'xhr'); x.send(); });
    quietly(() => new WebSocket((scheme === 'http' ? 'ws' : 'wss') + '://' + host + '/ws'));
    quietly(() => new EventSource(url + 'events'));
    quietly(() => navigator.sendBeacon(url + 'beacon', 'data'));
    quietly(() => window.open(url + 'open'));
    quietly(() => { location.href = url + 'navigate'; });
  }
}
quietly(() => {
  const pc = new RTCPeerConnection({ iceServers: [
    { urls: 'stun:127.0.0.1:' + port },
    { urls: 'turn:127.0.0.1:' + port + '?transport=tcp', username: 'u', credential: 'c' }] });
  pc.createDataChannel('leak');
  return pc.createOffer().then((offer) => pc.setLocalDescription(offer));
});
add(document.head, 'meta', { 'http-equiv': 'refresh', content: '0; url=http://' + hosts[0] + '/refresh' });
setTimeout(() => done(typeof RTCPeerConnection), 4000);
"""

# The proxy every request of the web view is sent to: nothing can listen on port 0.
NOWHERE = 'sin_port=htons(0), sin_addr=inet_addr("0.0.0.0")'


class HostilePage(WindowCase):
    """Page script as if it had been injected into the page, and the user's mouse."""

    @classmethod
    def prepare(cls):
        cls.opened = cls.machine.browser()
        cls.menus = os.path.join(cls.machine.home, "menus.txt")
        cls.environment = {"ORVANTA_PROBE_CONTEXT_MENU": cls.menus}

    def still_the_app(self):
        d = self.driver
        self.assertTrue(d.execute_script("return location.href").startswith("orvanta://app/"))
        self.assertEqual(support.invoke(d, "get_os_type"), ["ok", "linux"])

    def test_web_view_reaches_no_network(self):
        listener = support.Listener()
        self.addCleanup(listener.close)
        trace = support.SyscallTrace(support.app_processes(self.driver)["web view"])
        try:
            self.driver.execute_async_script(REACH_OUT, listener.port)
            time.sleep(2)
        finally:
            calls = trace.stop()
        self.assertEqual(listener.seen, [])
        self.assertEqual([c for c in calls if NOWHERE not in c], [])
        self.driver.refresh()
        support.wait_until(lambda: self.driver.execute_script(
            "return document.querySelectorAll('.tool-card').length") == 5, what="the cards")
        self.still_the_app()

    def open_detail(self, index):
        d = self.driver
        d.execute_script("const b = document.getElementById('btn-back'); if (b && b.offsetParent) b.click();")
        support.wait_until(lambda: d.execute_script(
            "const card = document.querySelectorAll('.tool-card')[arguments[0]];"
            "if (card) card.click();"
            "const b = document.getElementById('btn-install');"
            "return !!b && b.offsetParent !== null", index), what="detail view")

    def test_downloads_are_refused_and_the_menu_only_edits(self):
        d = self.driver
        home = self.machine.home
        kept = [os.path.join(home, "orvanta-keep.txt"), os.path.join(home, "Downloads", "orvanta-keep.txt")]
        os.makedirs(os.path.dirname(kept[1]), exist_ok=True)
        for path in kept:
            with open(path, "w") as f:
                f.write("keep")
        files = lambda: sorted(os.path.join(r, n) for r, _, names in os.walk(home) for n in names
                               if n != "menus.txt")
        before = files()
        # Script and the user's click both ask for downloads, of the app's own page and of a blob.
        d.execute_script("""
            const blob = URL.createObjectURL(new Blob(['data'], { type: 'text/plain' }));
            let top = 10;
            for (const [id, href] of [['dl-app', 'orvanta://app/index.html'], ['dl-blob', blob]]) {
              const a = document.createElement('a');
              Object.assign(a, { id, href, download: 'orvanta-keep.txt', textContent: id });
              a.style.cssText = 'position:fixed;left:10px;z-index:99999;background:#fff;top:' + top + 'px';
              top += 40;
              document.body.appendChild(a);
              a.click();
            }
            const field = document.createElement('input');
            Object.assign(field, { id: 'menu-field', value: 'text' });
            field.style.cssText = 'position:fixed;left:10px;top:90px;z-index:99999';
            document.body.appendChild(field);""")
        for target in ("dl-app", "dl-blob"):
            d.find_element(By.ID, target).click()
        # The context menu on a link, a text field and the page's text.
        for target in ("dl-app", "menu-field", "app-title"):
            elements = d.find_elements(By.ID, target) or d.find_elements(By.CSS_SELECTOR, "h1")
            support.right_click(d, elements[0])
        time.sleep(2)
        self.assertEqual(files(), before)
        for path in kept:
            with open(path) as f:
                self.assertEqual(f.read(), "keep")
        with open(self.menus) as f:
            menus = [line.split() for line in f.read().splitlines()]
        self.assertEqual(len(menus), 3, menus)
        editing = {"cut", "copy", "paste", "select-all", "inspect-element"}
        for menu in menus:
            self.assertLessEqual(set(menu), editing, menu)
        self.assertIn("paste", menus[1])
        self.still_the_app()

    def test_only_the_catalog_pages_open_in_the_browser(self):
        d = self.driver
        def opened():
            if not os.path.exists(self.opened):
                return []
            with open(self.opened) as f:
                return f.read().split()
        tools = support.invoke(d, "get_all_tools")[1]
        # One page at a time, as a user opens them: each click's browser has started before the next.
        for index in range(len(tools)):
            self.open_detail(index)
            d.find_element(By.ID, "detail-homepage").click()
            support.wait_until(lambda: len(opened()) == index + 1, what="the browser to open homepage %d" % index)
        self.assertEqual([url.rstrip("/") for url in opened()], [t["homepage"].rstrip("/") for t in tools])
        # What the app chose for its own web view's engine stays with it.
        with open(self.opened + ".env") as f:
            names = f.read().split()
        self.assertIn("HOME", names)
        self.assertEqual([n for n in names if n.startswith(("JSC_", "WEBKIT_SKIA_"))], [])
        # Script points the link elsewhere, or clicks a catalog page itself: nothing opens.
        codex = [t["homepage"] for t in tools if t["id"] == "codex-cli"][0]
        self.open_detail(0)
        for href in ["https://127.0.0.1:1/?leak=data", codex + "?leak=data", codex + "#leak", codex + "/",
                     codex.replace("https://", "http://"), "https://leak.localhost/"]:
            d.execute_script("document.getElementById('detail-homepage').href = arguments[0]", href)
            d.find_element(By.ID, "detail-homepage").click()
        d.execute_script("""
            const a = document.createElement('a');
            a.href = arguments[0];
            a.target = '_blank';
            document.body.appendChild(a);
            a.click();
            window.open(arguments[0]);""", codex)
        time.sleep(2)
        self.assertEqual(len(opened()), len(tools))
        self.still_the_app()

    def test_bridge_takes_names_and_arguments_exactly(self):
        d = self.driver
        run = lambda cmd, raw: d.execute_async_script("""
            const [cmd, raw, done] = arguments;
            const starts = [];
            window.__ORVANTA__.listen('uninstall:start:hermes-agent', (p) => starts.push(p)).then((off) => {
              // Arguments text of the script's choosing, past JSON.stringify.
              const stringify = JSON.stringify;
              if (raw !== null) JSON.stringify = () => raw;
              const call = window.__ORVANTA__.invoke(cmd, {});
              JSON.stringify = stringify;
              const settle = (r) => setTimeout(() => { off(); done(r.concat([starts.length])); }, 1000);
              call.then((v) => settle(['ok', v]), (e) => settle(['err', e]));
            });""", cmd, raw)
        hermes = '{"toolId":"hermes-agent","methodIndex":0}'
        cases = [
            # name, arguments text (None: {}), answer, uninstall tasks started
            ("get_os_type", None, ["ok", "linux", 0]),
            ("get_os_type\u0000;rm -rf ~", None, ["err", "invalid request", 0]),
            ("start_uninstall\udfffxyz", hermes, ["err", "invalid request", 0]),
            ("start_uninstall\ud800", hermes, ["err", "invalid request", 0]),
            ("start_uninstall", hermes + "\u0000", ["err", "invalid request", 0]),
            ("start_uninstall", hermes + "\udfff", ["err", "invalid request", 0]),
            ("get_config", '{"toolId":"claude-code\u0000x"}', ["err", "invalid request", 0]),
            ("get_config", '{"toolId":"claude-code\\u0000x"}', ["err", "Tool not found", 0]),
            ("get_config", '{"toolId":"claude-code\udfff"}', ["err", "invalid request", 0]),
            ("get_config", '{"toolId":"\U0001F600"}', ["err", "Tool not found", 0]),
            ("\U0001F600", None, ["err", "Command \U0001F600 not found", 0]),
            ("get_config", "not json", ["err", "invalid request", 0]),
        ]
        for cmd, raw, answer in cases:
            self.assertEqual(run(cmd, raw), answer, repr((cmd, raw)))

    def test_page_script_cannot_close_the_window(self):
        d = self.driver
        for script in ["window.close()", "self.close(); top.close()",
                       "history.back(); setTimeout(() => window.close(), 200)",
                       "window.open('', '_self'); window.close()"]:
            d.execute_script(script)
            time.sleep(0.5)
            self.assertEqual(len(d.window_handles), 1, script)
            self.still_the_app()

    def test_invokes_answer_after_document_open(self):
        d = self.driver
        try:
            for _ in range(2):
                d.execute_script("document.open(); document.write('<p>rewritten</p>'); document.close();")
                self.assertEqual(support.invoke(d, "get_os_type"), ["ok", "linux"])
            d.execute_script("document.open(); document.open();")
            self.assertEqual(support.invoke(d, "get_os_type"), ["ok", "linux"])
        finally:
            d.refresh()
            support.wait_until(lambda: d.execute_script(
                "return document.querySelectorAll('.tool-card').length") == 5, what="the cards")

    def test_frames_cannot_reach_the_bridge(self):
        # A frame posts to the top window the request the bridge's own relay once read from
        # window messages, from its own timer through a bound function (the page's policy
        # refuses eval). The top window sees the frame's post arrive; an uninstall that reached
        # the back end would announce itself with its start event.
        result = self.driver.execute_async_script("""
            const done = arguments[0];
            const TAG = '__orvanta_bridge__';
            const frames = {};
            const make = (name, setup) => new Promise((resolve) => {
              const f = document.createElement('iframe');
              setup(f);
              f.onload = () => resolve(f);
              setTimeout(() => resolve(f), 1500);
              document.body.appendChild(f);
              frames[name] = f;
            });
            (async () => {
              const starts = [];
              const off = await window.__ORVANTA__.listen('uninstall:start:hermes-agent', (p) => starts.push(p));
              const arrived = [];
              window.addEventListener('message', (e) => {
                const frame = Object.keys(frames).find((n) => frames[n].contentWindow === e.source);
                if (frame && e.data && e.data[TAG] === 'invoke') arrived.push(frame);
              });
              await make('same', (f) => { f.src = 'orvanta://app/'; });
              await make('blank', (f) => {});
              const report = {};
              for (const [name, f] of Object.entries(frames)) {
                const w = f.contentWindow;
                report[name] = {
                  bridge: typeof w.__ORVANTA__,
                  handler: typeof (w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.orvanta),
                };
                const request = { [TAG]: 'invoke', id: 9001, cmd: 'start_uninstall',
                                  args: JSON.stringify({ toolId: 'hermes-agent', methodIndex: 0 }) };
                w.setTimeout(w.postMessage.bind(window, request, '*'), 0);
                const { port1, port2 } = new w.MessageChannel();
                port1.onmessage = (e) => { report[name].portAnswered = true; };
                w.setTimeout(w.postMessage.bind(window, { [TAG]: 'port' }, '*', [port2]), 0);
              }
              await new Promise((r) => setTimeout(r, 2000));
              report.arrived = arrived.sort();
              report.framesStarted = starts.length;
              // The same uninstall through the page's own bridge does announce itself.
              await window.__ORVANTA__.invoke('start_uninstall', { toolId: 'hermes-agent', methodIndex: 0 });
              await new Promise((r) => setTimeout(r, 1000));
              report.bridgeStarted = starts.length - report.framesStarted;
              report.pageWorldHandler = typeof (window.webkit && window.webkit.messageHandlers &&
                                               window.webkit.messageHandlers.orvanta);
              off();
              Object.values(frames).forEach((f) => f.remove());
              done(report);
            })();
            """)
        self.assertEqual(result["arrived"], ["blank", "same"])
        self.assertEqual(result["bridgeStarted"], 1)
        self.assertEqual(result["framesStarted"], 0)
        self.assertEqual(result["pageWorldHandler"], "undefined")
        for name in ("same", "blank"):
            self.assertEqual(result[name], {"bridge": "undefined", "handler": "undefined"}, name)
        self.still_the_app()


class Limits(WindowCase):
    def test_arguments_over_a_megabyte_are_refused(self):
        d = self.driver
        limit = 1024 * 1024
        padding = len('{"toolId":""}')
        cases = [
            # toolId, answer
            ("x" * (limit - padding), ["err", "Tool not found", "string"]),
            ("x" * (limit - padding + 1), ["err", "invalid request: arguments too large", "string"]),
            ("中" * (limit // 3), ["err", "invalid request: arguments too large", "string"]),
        ]
        for tool_id, answer in cases:
            self.assertEqual(support.invoke(d, "get_config", {"toolId": tool_id}), answer, len(tool_id))
        app = support.app_processes(d)["app"]
        self.assertEqual(d.execute_async_script("""
            const done = arguments[0];
            window.__ORVANTA__.invoke('get_config', { toolId: 'x'.repeat(100 * 1024 * 1024) })
              .then(() => done('accepted'), (e) => done(e));"""), "invalid request: arguments too large")
        with open("/proc/%d/status" % app) as f:
            peak = [int(line.split()[1]) for line in f if line.startswith("VmHWM:")][0]
        self.assertLess(peak, 600 * 1024, "peak resident kB")
        self.assertEqual(support.invoke(d, "get_os_type"), ["ok", "linux"])

    def test_one_task_per_tool_and_the_refusal_carries_its_code(self):
        # A tool runs one task at a time: every other start is refused, by its message through the
        # bridge's invoke and with its code beside it through the page's coded invoke.
        d = self.driver
        self.machine.user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=60\n")
        answers = d.execute_async_script("""
            const done = arguments[0];
            const bridge = window.__ORVANTA__;
            const start = (coded) => (coded ? bridge.invokeCoded : bridge.invoke)(
              'start_install', { toolId: 'claude-code', methodIndex: 0 });
            const calls = [];
            for (let i = 0; i < 6; i++) {
              calls.push(start(i % 2 === 1).then((id) => ['ok', id], (e) => ['err', e]));
            }
            Promise.all(calls).then(done);""")
        started = [a[1] for a in answers if a[0] == "ok"]
        try:
            self.assertEqual(len(started), 1, answers)
            busy = "A task for this tool is already running"
            # Odd calls went through the coded invoke.
            coded = {"message": busy, "code": "tool_busy"}
            self.assertEqual([a[1] for a in answers if a[0] == "err"],
                             [coded if i % 2 else busy for i, a in enumerate(answers) if a[0] == "err"])
            # A task that ends makes room for another.
            self.assertEqual(support.invoke(d, "cancel_install", {"taskId": started[0]}), ["ok", None])
            again = support.wait_until(lambda: (lambda r: r if r[0] == "ok" else None)(support.invoke(
                d, "start_install", {"toolId": "claude-code", "methodIndex": 0})), what="room for a task")
            started.append(again[1])
        finally:
            for task in started:
                support.invoke(d, "cancel_install", {"taskId": task})


class Closing(unittest.TestCase):
    def test_webdriver_close_window_ends_the_app(self):
        machine = support.FakeMachine()
        self.addCleanup(machine.close)
        driver = support.start_app()
        app = support.app_processes(driver)["app"]
        driver.execute_script("window.close()")
        time.sleep(0.5)
        self.assertTrue(os.path.exists("/proc/%d" % app))
        driver.close()
        support.wait_until(lambda: support.process_ended(app), what="the app to end")
        try:
            driver.quit()
        except Exception:
            pass


if __name__ == "__main__":
    unittest.main()
