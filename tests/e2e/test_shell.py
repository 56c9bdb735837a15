"""The desktop window end to end: bridge, events, security, automation, start failure."""
import http.server
import os
import subprocess
import threading
import time
import unittest

import support


class RecordingServer:
    """A local web server that records every request it gets."""

    def __init__(self):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                body = b"<script>parent.postMessage('loaded', '*')</script>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Shell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.web = RecordingServer()
        cls.machine = support.FakeMachine()
        cls.driver = support.start_app()
        support.wait_until(
            lambda: cls.driver.execute_script("return !!window.__ORVANTA__ && document.readyState === 'complete'"),
            what="the page and its bridge")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.machine.close()
        cls.web.close()

    def test_window_and_automation(self):
        size = self.driver.execute_script("return [window.innerWidth, window.innerHeight]")
        self.assertEqual(size, [900, 820])
        self.assertEqual(self.driver.title, "Orvanta")
        self.assertTrue(self.driver.current_url.startswith("orvanta://app/"))
        shot = support.screenshot(self.driver, "shell-window")
        self.assertGreater(os.path.getsize(shot), 1000)

    def test_window_cannot_be_made_smaller_than_its_minimum(self):
        d = self.driver
        d.set_window_size(500, 400)
        time.sleep(0.5)
        inner = d.execute_script("return [window.innerWidth, window.innerHeight]")
        self.assertGreaterEqual(inner[0], 850)
        self.assertGreaterEqual(inner[1], 650)
        d.set_window_size(1100, 900)
        support.wait_until(lambda: d.execute_script("return window.innerWidth") > 900, what="resize")

    def test_second_launch_has_its_own_window_and_registry(self):
        first = support.invoke(self.driver, "start_uninstall", {"toolId": "hermes-agent", "methodIndex": 0})
        second_app = support.start_app()
        try:
            second = support.invoke(second_app, "start_uninstall",
                                    {"toolId": "hermes-agent", "methodIndex": 0})
        finally:
            second_app.quit()
        self.assertEqual(second, ["ok", 1])
        self.assertEqual(first[0], "ok")
        self.assertGreaterEqual(first[1], 1)
        third = support.invoke(self.driver, "start_uninstall", {"toolId": "hermes-agent", "methodIndex": 0})
        self.assertEqual(third, ["ok", first[1] + 1])

    def test_bridge_results_and_rejections(self):
        d = self.driver
        self.assertEqual(support.invoke(d, "get_os_type"), ["ok", "linux"])
        # Member order survives the bridge (read back as the page sees it).
        text = d.execute_async_script(
            "const done = arguments[0];"
            "window.__ORVANTA__.invoke('get_app_info').then((v) => done(JSON.stringify(v)));")
        self.assertRegex(text, r'^\{"name":"Orvanta","version":"0\.2\.0","copyright":".+","license":".+",'
                               r'"description":"一键安装 5 款主流 AI 编码 CLI 工具的桌面应用"\}$')
        self.assertEqual(support.invoke(d, "get_config", {"toolId": "nope"}),
                         ["err", "Tool not found", "string"])
        self.assertEqual(support.invoke(d, "no_such_command"),
                         ["err", "Command no_such_command not found", "string"])
        self.assertEqual(support.invoke(d, "get_config", {})[1],
                         "invalid args `toolId` for command `get_config`: "
                         "command get_config missing required key toolId")
        self.assertEqual(support.invoke(d, "cancel_install", {"taskId": 12345}),
                         ["err", "No running install found", "string"])

    def test_task_command_answers_and_its_events_arrive(self):
        d = self.driver
        result = d.execute_async_script(
            """
            const done = arguments[0];
            (async () => {
              // Keep only this task's events: an earlier task of the tool may still be ending.
              const seen = [];
              let reply = null;
              const finish = () => {
                const mine = seen.filter(([, p]) => (p.taskId ?? p.task_id) === reply);
                if (mine.some(([k]) => k === 'complete')) done({ seen: mine, reply });
              };
              const offs = [];
              for (const kind of ['start', 'output', 'complete']) {
                offs.push(await window.__ORVANTA__.listen('uninstall:' + kind + ':hermes-agent', (p) => {
                  seen.push([kind, p]);
                  if (reply !== null) finish();
                }));
              }
              // One task per tool: an earlier test's task of this tool may not have ended yet.
              for (;;) {
                try {
                  reply = await window.__ORVANTA__.invoke('start_uninstall', { toolId: 'hermes-agent', methodIndex: 0 });
                  break;
                } catch (err) {
                  if (!String(err).includes('A task for this tool is already running')) {
                    done({ error: String(err) });
                    return;
                  }
                  await new Promise((r) => setTimeout(r, 100));
                }
              }
              finish();
            })();
            """)
        self.assertNotIn("error", result)
        kinds = [k for k, _ in result["seen"]]
        self.assertEqual(kinds[0], "start")
        self.assertEqual(kinds[-1], "complete")
        self.assertEqual(kinds.count("output"), 3)
        task = result["reply"]
        self.assertIsInstance(task, int)
        self.assertEqual(result["seen"][0][1], {"taskId": task, "toolId": "hermes-agent"})
        complete = result["seen"][-1][1]
        # The uninstall only prints advice and exits 0; hermes is not there to be found.
        self.assertEqual(sorted(complete), ["copies_after", "copies_before", "exit_code", "hints", "kind", "outcome",
                                            "success", "task_id", "tool_id", "verified"])
        self.assertEqual({k: complete[k] for k in ("tool_id", "task_id", "success", "exit_code")},
                         {"tool_id": "hermes-agent", "task_id": task, "success": True, "exit_code": 0})
        self.assertEqual(complete["verified"]["installed"], False)

    def test_burst_of_lines_arrives_whole_and_in_order(self):
        self.machine.user_env("50-burst.conf", "ORVANTA_FAKE_INSTALL_LINES=100000\n")
        try:
            result = self.driver.execute_async_script(
                """
                const done = arguments[0];
                (async () => {
                  let count = 0, inOrder = true, expect = 1;
                  const api = window.__ORVANTA__;
                  const offs = [];
                  offs.push(await api.listen('install:output:claude-code', (p) => {
                    count++;
                    if (/^[0-9]+$/.test(p.line)) { inOrder = inOrder && Number(p.line) === expect; expect++; }
                  }));
                  offs.push(await api.listen('install:complete:claude-code', (p) => {
                    offs.forEach((off) => off());
                    done({ count, inOrder, last: expect - 1, complete: p });
                  }));
                  await api.invoke('start_install', { toolId: 'claude-code', methodIndex: 0 });
                })();
                """)
        finally:
            os.remove(os.path.join(self.machine.home, ".config", "environment.d", "50-burst.conf"))
        self.assertEqual(result["last"], 100000)
        self.assertTrue(result["inOrder"])
        self.assertEqual(result["complete"]["exit_code"], 0)
        # The installer's own two lines on each stream come with the burst.
        self.assertEqual(result["count"], 100000 + 4)

    def test_navigation_away_is_refused(self):
        d = self.driver
        for url in [self.web.url + "top", "https://example.com/", "file:///etc/passwd",
                    "data:text/html,<p>hi</p>", "about:blank"]:
            d.execute_script("location.href = arguments[0]", url)
            time.sleep(0.3)
            self.assertTrue(d.execute_script("return location.href").startswith("orvanta://app/"), url)
            self.assertTrue(d.execute_script("return !!window.__ORVANTA__"), url)
        self.assertIsNone(d.execute_script(
            "return window.open(arguments[0]) || window.open('orvanta://app/')", self.web.url + "popup"))
        time.sleep(0.3)
        self.assertEqual(self.web.paths, [])
        self.assertEqual(len(d.window_handles), 1)


class StartFailure(unittest.TestCase):
    def test_no_display_exits_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run([support.APP], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 101)
        self.assertTrue(run.stderr.startswith("error while running application: "), run.stderr)


if __name__ == "__main__":
    unittest.main()
