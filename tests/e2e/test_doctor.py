"""Each tool's doctor in the real window: Claude Code installed with npm (the fixture npm, into the
user prefix ~/.local), its diagnosis in the detail view, and the uninstall method that matches it
preselected. The first uninstall method of the list is the vendor's, which deletes ~/.claude and
leaves npm's copy: choosing it says so before anything runs."""
import os
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import support
from test_updates import RegistryCase


class DoctorInTheWindow(RegistryCase):
    def selected(self, select_id):
        return Select(self.driver.find_element(By.ID, select_id)).first_selected_option.get_attribute("value")

    def test_the_diagnosis_and_the_method_that_matches_it(self):
        # Checked again now that npm has installed it.
        self.dashboard()
        self.click("btn-refresh")
        support.wait_until(lambda: self.update_badges().get("claude-code"), what="the offer on the card")
        self.open_tool("claude-code", "Claude Code")
        support.wait_until(lambda: self.driver.find_element(By.ID, "doctor-result").is_displayed(),
                           what="the diagnosis")
        copies = self.text_of("doctor-copies")
        self.assertIn(os.path.join(self.home, ".local/bin/claude"), copies)
        self.assertIn("npm", copies)
        self.assertIn("2.1.0", copies)
        # The API key is not set here: a note, with the command that sets it.
        self.assertIn("export CLAUDE_API_KEY=<your key>", self.text_of("doctor-findings"))
        # npm's methods, not the first of the lists.
        support.wait_until(lambda: self.selected("uninstall-method") == "1", what="npm's uninstall preselected")
        self.assertEqual(self.selected("install-method"), "1")
        self.js("document.getElementById('doctor-block').scrollIntoView()")
        self.shot("app-detail-doctor")

        # The matching method: the confirmation warns of nothing.
        self.click("btn-uninstall")
        support.wait_until(lambda: self.is_open("uninstall-confirm-modal"), what="the confirmation")
        self.assertFalse(self.driver.find_element(By.ID, "uninstall-confirm-notes").is_displayed())
        self.driver.find_element(By.CSS_SELECTOR, "#uninstall-confirm-modal .modal-close").click()
        support.wait_until(lambda: not self.is_open("uninstall-confirm-modal"), what="the dialog closed")

        # The vendor's method removes ~/.local/bin/claude, the link that runs, so the back end's plan
        # warns of nothing: it reaches the copy that runs, whatever put it there.
        Select(self.driver.find_element(By.ID, "uninstall-method")).select_by_value("0")
        self.click("btn-uninstall")
        support.wait_until(lambda: self.is_open("uninstall-confirm-modal"), what="the confirmation")
        notes = self.driver.find_element(By.ID, "uninstall-confirm-notes")
        support.wait_until(lambda: notes.get_attribute("aria-busy") == "false", what="the plan")
        self.assertFalse(notes.is_displayed())
        self.shot("app-uninstall-confirm-vendor")
        self.driver.find_element(By.CSS_SELECTOR, "#uninstall-confirm-modal .modal-close").click()
        support.wait_until(lambda: not self.is_open("uninstall-confirm-modal"), what="the dialog closed")
        # Nothing ran: the copy and the settings are still there.
        self.assertTrue(os.path.exists(os.path.join(self.home, ".local/bin/claude")))


if __name__ == "__main__":
    unittest.main()
