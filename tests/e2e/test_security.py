"""Hostile input against the real window: names, markup and secrets."""
import os
import unittest

import support

SECRET = "sk-test-0123456789-TOPSECRET-abcdef"
HOSTILE_ID = 'x"</script><img src=x onerror="window.__orvanta_pwned=1">\n:install:output:'


class Secrets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.machine = support.FakeMachine()
        # Stored in the user environment after start as well as before: both roads are checked.
        os.environ["OPENAI_API_KEY"] = SECRET
        cls.driver = support.start_app()
        support.wait_until(lambda: cls.driver.execute_script(
            "return document.querySelectorAll('.tool-card').length") == 5, what="the cards")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        os.environ.pop("OPENAI_API_KEY", None)
        cls.machine.close()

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


if __name__ == "__main__":
    unittest.main()
