"""A task that ends while the window is not in front is told on the desktop, through
org.freedesktop.Notifications: the tests run a recording notification service on a bus of their
own (dbus-daemon, python3-dbusmock's notification template)."""
import os
import subprocess
import time
import unittest

import dbus

import support

NOTIFICATIONS = "org.freedesktop.Notifications"


class PrivateNotificationService:
    """A session bus of the test's own with a notification service on it that records every call."""

    def __init__(self):
        self.bus_process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                            stdout=subprocess.PIPE, text=True)
        self.address = self.bus_process.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = dbus.bus.BusConnection(self.address)
        support.wait_until(lambda: self.bus.name_has_owner(NOTIFICATIONS), what="the notification service")

    def service_object(self):
        return self.bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications")

    def calls(self):
        return [args for _, method, args in self.service_object().GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
                if method == "Notify"]

    def notices(self):
        """(summary, body) of every notification asked for so far."""
        return [(str(args[3]), str(args[4])) for args in self.calls()]

    def actions(self, index):
        """The actions of the index-th notification, as [key, label, ...]."""
        return [str(a) for a in self.calls()[index][5]]

    def invoke_action(self, notification_id, action="default"):
        """The service says the user chose an action of a notification, as a desktop does on a click."""
        self.service_object().EmitSignal(NOTIFICATIONS, "ActionInvoked", "us", [dbus.UInt32(notification_id), action],
                               dbus_interface="org.freedesktop.DBus.Mock")

    def forge_action(self, notification_id):
        """Another client of the bus sends the same signal, posing as the service."""
        message = dbus.lowlevel.SignalMessage("/org/freedesktop/Notifications", NOTIFICATIONS, "ActionInvoked")
        message.append(dbus.UInt32(notification_id), "default", signature="us")
        self.bus.send_message(message)

    def close(self):
        for process in (self.mock, self.bus_process):
            process.terminate()
            process.wait(timeout=10)
        self.bus_process.stdout.close()


class TaskEndNotifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = PrivateNotificationService()
        cls.machine = support.FakeMachine()
        saved = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.service.address
        try:
            cls.driver = support.start_app()
        except BaseException:
            cls.machine.close()
            cls.service.close()
            raise
        finally:
            if saved is None:
                os.environ.pop("DBUS_SESSION_BUS_ADDRESS")
            else:
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = saved

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.machine.close()
        cls.service.close()

    def install(self, tool_id, method=0):
        status, task = support.invoke(self.driver, "start_install", {"toolId": tool_id, "methodIndex": method})
        self.assertEqual(status, "ok", task)
        return task

    def wait_notice(self, count):
        support.wait_until(lambda: len(self.service.notices()) >= count, what="notification %d" % count)
        return self.service.notices()[count - 1]

    def pointer(self, x, y):
        """Without a window manager the focus follows the pointer: into the window, or beside it."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.5)

    def wait_ended(self, count):
        def ended():
            status, records = support.invoke(self.driver, "get_history")
            return status == "ok" and len(records) >= count and all(r["outcome"] != "running" for r in records)
        support.wait_until(ended, timeout=30, what="%d tasks to end" % count)

    def test_each_end_says_which_tool_and_how_it_ended(self):
        # In front, the window tells the end itself.
        self.pointer(640, 512)
        self.install("claude-code")
        self.wait_ended(1)
        time.sleep(0.5)
        self.assertEqual(self.service.notices(), [])
        # Elsewhere, every end is told.
        self.pointer(5, 5)
        self.install("claude-code")
        summary, body = self.wait_notice(1)
        # The second install of the same version is, as the verdict says, a reinstall; the body names
        # the copy that runs after it.
        self.assertEqual(summary, "Claude Code 2.0.14 重新安装完成")
        self.assertRegex(body, r"^运行的副本：/.*/claude$")

        self.machine.user_env("50-fail.conf", "ORVANTA_FAKE_CURL_FAIL=6\n")
        self.install("claude-code")
        # Over an installed copy, with the vendor's script saying no version, the core plans the
        # install as a reinstall, and the notice says so.
        self.assertEqual(self.wait_notice(2), ("Claude Code 重新安装失败（exit 6）", "详情见 Orvanta 的输出。"))
        os.remove(os.path.join(self.machine.home, ".config", "environment.d", "50-fail.conf"))

        self.machine.user_env("50-slow.conf", "ORVANTA_FAKE_INSTALL_SLEEP=20\n")
        task = self.install("claude-code")
        time.sleep(0.5)
        self.assertEqual(support.invoke(self.driver, "cancel_install", {"taskId": task})[0], "ok")
        self.assertEqual(self.wait_notice(3), ("Claude Code 重新安装已取消", ""))
        self.assertEqual(len(self.service.notices()), 3, "a notice too many")


    def detail_shows(self):
        """The tool whose detail view is shown, or None on the dashboard."""
        return self.driver.execute_script(
            "return document.getElementById('view-detail').classList.contains('view-active') ? "
            "document.getElementById('detail-title').textContent : null")

    def test_the_notices_action_opens_the_window_at_its_tool(self):
        self.driver.execute_script(
            "if (document.getElementById('view-detail').classList.contains('view-active')) "
            "document.getElementById('btn-back').click()")
        support.wait_until(lambda: self.detail_shows() is None, what="the dashboard")
        before = len(self.service.notices())
        self.pointer(5, 5)
        self.install("claude-code")
        self.wait_notice(before + 1)
        # The action the desktop runs on a click of the notice, labelled for those that show it.
        self.assertEqual(self.service.actions(before), ["default", "在 Orvanta 中查看"])
        # The service numbers its notices from 1, one after another.
        notice_id = before + 1

        # Neither another client posing as the service nor a notice this window never showed opens anything.
        self.service.forge_action(notice_id)
        self.service.invoke_action(notice_id + 100)
        self.service.invoke_action(notice_id, "something-else")
        time.sleep(1)
        self.assertIsNone(self.detail_shows())

        self.service.invoke_action(notice_id)
        support.wait_until(lambda: self.detail_shows() == "Claude Code", what="the detail view of the notice's tool")
        support.wait_until(lambda: self.driver.execute_script(
            "return document.getElementById('view-detail').getAttribute('aria-busy') === 'false'"),
            what="the filled detail view")


if __name__ == "__main__":
    unittest.main()
