"""The dashboard's switch of the daily update check in the real window: it turns the systemd user
timer on and off through systemctl (a recording one on PATH here)."""
import os
import shutil
import tempfile
import unittest

import support
from test_app import AppCase

SYSTEMCTL = """#!/bin/sh
echo "$*" >> "$ORVANTA_SYSTEMCTL_DIR/calls"
state=$(cat "$ORVANTA_SYSTEMCTL_DIR/state")
case "$2" in
  is-enabled) echo "$state"; [ "$state" = enabled ];;
  enable) echo enabled > "$ORVANTA_SYSTEMCTL_DIR/state";;
  disable) echo disabled > "$ORVANTA_SYSTEMCTL_DIR/state";;
esac
"""


class BackgroundChecks(AppCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = tempfile.mkdtemp(prefix="orvanta-systemctl-")
        with open(os.path.join(cls.fake, "systemctl"), "w") as f:
            f.write(SYSTEMCTL)
        os.chmod(os.path.join(cls.fake, "systemctl"), 0o755)
        with open(os.path.join(cls.fake, "state"), "w") as f:
            f.write("disabled\n")
        os.environ["ORVANTA_SYSTEMCTL_DIR"] = cls.fake
        # The machine puts the fixtures first on PATH; this systemctl goes before them.
        fixtures = support.FIXTURE_BIN
        support.FIXTURE_BIN = cls.fake + ":" + fixtures
        try:
            super().setUpClass()
        finally:
            support.FIXTURE_BIN = fixtures

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.environ.pop("ORVANTA_SYSTEMCTL_DIR", None)
        shutil.rmtree(cls.fake, ignore_errors=True)

    def calls(self):
        try:
            with open(os.path.join(self.fake, "calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_the_switch_enables_and_disables_the_timer(self):
        box = lambda: self.driver.find_element("id", "background-checks")
        support.wait_until(lambda: box().is_enabled(), what="the background checks")
        self.assertFalse(box().is_selected())
        box().click()
        support.wait_until(lambda: box().is_enabled() and box().is_selected(), what="the timer turned on")
        self.assertIn("--user enable --now orvanta-check.timer", self.calls())
        box().click()
        support.wait_until(lambda: box().is_enabled() and not box().is_selected(), what="the timer turned off")
        self.assertIn("--user disable --now orvanta-check.timer", self.calls())


if __name__ == "__main__":
    unittest.main()
