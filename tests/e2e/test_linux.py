"""Where a task runs, in the real window: the app is started in the test's own folder, not in the
home folder, and a task starts where a new terminal would, in the home folder. Hermes Agent's
script clones there (and then sets HERMES_HOME=$HOME/hermes-agent); on Debian 12 its pip refuses the
system's Python, and the outcome line says what to do instead."""
import os
import unittest

import support
from test_app import AppCase


class TasksStartAtHome(AppCase):
    def test_hermes_clones_into_the_home_folder_and_pips_refusal_gets_its_hint(self):
        # The app's working folder is the test's: somewhere else than the home folder.
        started_in = os.getcwd()
        self.assertNotEqual(os.path.realpath(started_in), os.path.realpath(self.home))
        self.set_user_env("70-pip.conf", "ORVANTA_FAKE_PIP_EXTERNALLY_MANAGED=1\n")
        self.open_tool("hermes-agent", "Hermes Agent")
        self.click("btn-install")
        support.wait_until(lambda: self.text_of("task-outcome-text") == "失败（exit 1）", what="the failure")
        self.assertIn("error: externally-managed-environment", self.texts("stderr"))
        self.assertEqual(self.text_of("task-outcome-hint"),
                         "Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。"
                         "请在虚拟环境中安装（python3 -m venv），或改用 pipx。")
        self.assertTrue(os.path.isfile(os.path.join(self.home, "hermes-agent", "requirements.txt")))
        self.assertFalse(os.path.exists(os.path.join(started_in, "hermes-agent")))
        self.shot("app-detail-pip-refused")


if __name__ == "__main__":
    unittest.main()
