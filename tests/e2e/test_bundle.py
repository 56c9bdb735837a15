"""Bundles in the real window: 导出 saves this machine's tools where the file chooser says, 导入 opens a
bundle, shows its plan with a box per tool and runs what is ticked in the tool's console. The
chooser is GTK's; here the bridge's stand-in answers for it (ORVANTA_TEST_CHOOSER), so the path
comes from the shell as it would from the user."""
import json
import os
import tempfile
import unittest

import support
from test_updates import RegistryCase, PACKAGE


class Bundles(RegistryCase):
    @classmethod
    def setUpClass(cls):
        cls.chooser_dir = tempfile.mkdtemp(prefix="orvanta-chooser-")
        cls.chooser = os.path.join(cls.chooser_dir, "answer")
        os.environ["ORVANTA_TEST_CHOOSER"] = cls.chooser
        try:
            super().setUpClass()
        finally:
            del os.environ["ORVANTA_TEST_CHOOSER"]

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        for name in os.listdir(cls.chooser_dir):
            os.remove(os.path.join(cls.chooser_dir, name))
        os.rmdir(cls.chooser_dir)

    def choose(self, path):
        """What the user picks in the next chooser: a path, or None for a cancel."""
        with open(self.chooser, "w") as f:
            f.write((path or "") + "\n")

    def progress(self):
        return self.js("const e = document.getElementById('bundle-progress');"
                       "return e.classList.contains('hidden') ? null : e.textContent;")

    def test_export_then_import_changes_what_differs(self):
        self.dashboard()
        saved = os.path.join(self.chooser_dir, "tools.json")
        self.choose(saved)
        self.click("btn-export")
        support.wait_until(lambda: (self.progress() or "").startswith("已将"), what="the export")
        with open(saved) as f:
            bundle = json.load(f)
        # OpenCode's program fails without a version: it is named as left out, never guessed.
        self.assertEqual(self.progress(), "已将 %d 个工具导出到 %s；未导出（无法读取版本）：OpenCode"
                         % (len(bundle["tools"]), saved))
        self.assertNotIn("opencode", [t["id"] for t in bundle["tools"]])
        claude = next(t for t in bundle["tools"] if t["id"] == "claude-code")
        self.assertEqual((claude["version"], claude["source"]), ("2.1.0", "npm"))

        # The same file with another version of Claude Code: the plan changes that one only.
        claude["version"] = "2.1.5"
        with open(saved, "w") as f:
            json.dump(bundle, f)
        self.choose(saved)
        self.click("btn-import")
        support.wait_until(lambda: self.is_open("bundle-modal") and self.js(
            "return document.querySelectorAll('#bundle-steps .bundle-step').length") == len(bundle["tools"]),
            what="the plan")
        rows = self.js("""return [...document.querySelectorAll('#bundle-steps .bundle-step')].map(r => [
            r.querySelector('input').dataset.toolId, r.querySelector('.bundle-step-what').textContent,
            r.querySelector('input').checked]);""")
        self.assertIn(["claude-code", "2.1.0 → 2.1.5（npm）", True], rows)
        self.assertEqual([r[0] for r in rows if r[2]], ["claude-code"])
        self.shot("app-bundle-plan")
        self.click("btn-bundle-apply")
        support.wait_until(lambda: self.progress() == "清单应用结束：1/1 个成功", what="the bundle's end")
        self.assertIn("install -g %s@2.1.5" % PACKAGE, self.npm_calls())
        self.open_tool("claude-code", "Claude Code")
        self.assertEqual(self.texts()[0], "按清单处理 Claude Code（2.1.5）…")
        self.assertIn("added 1 package in 1s", self.texts("stdout"))

        # A cancelled chooser does nothing.
        self.dashboard()
        self.choose(None)
        calls = len(self.npm_calls())
        self.click("btn-import")
        support.painted(self.driver)
        self.assertFalse(self.is_open("bundle-modal"))
        self.assertEqual(len(self.npm_calls()), calls)


if __name__ == "__main__":
    unittest.main()
