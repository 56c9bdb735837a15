"""Hostile input against the real window: names, markup and secrets; page script that tries to
reach the network, download, send the user to an address of its own, close the window, reach the
bridge from a frame or smuggle a different request past it."""
import os
import time
import unittest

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
        for index in (1, 2):
            support.wait_until(lambda: d.execute_script(
                "const card = document.querySelectorAll('.tool-card')[arguments[0]];"
                "if (card) card.click();"
                "const b = document.getElementById('btn-install');"
                "return !!b && b.offsetParent !== null", index), what="detail view")
            support.wait_until(lambda: "sk-t…cdef" in d.execute_script("return document.body.innerText"),
                               what="the masked key")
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
        self.assertEqual(verify, ["ok", {"installed": False, "version": None, "error": "Tool not found"}])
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


if __name__ == "__main__":
    unittest.main()
