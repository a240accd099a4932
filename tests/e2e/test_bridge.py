"""What the remote application sees of the shell, and what it may not do."""

import unittest

import harness
from harness import geometry, net_wm_state

COMMANDS = ["minimize_window", "toggle_maximize", "close_window", "start_dragging",
            "go_back", "go_forward", "open_external"]


class RemoteApplication(harness.ShellTestCase):
    def test_the_page_sees_the_bridge_and_the_global_api(self):
        self.start_and_reveal()
        report = self.wait_for_load_report("/app")
        self.assertEqual(report["internals"], "object")
        self.assertEqual(report["invoke"], "function")

    def test_every_shell_command_from_the_remote_page_is_refused(self):
        self.fixture.set_scenario({"try": COMMANDS})
        run, main = self.start_and_reveal()
        for command in COMMANDS:
            with self.subTest(command=command):
                report = self.fixture.wait_for_report(
                    lambda r, c=command: r.get("kind") == "command" and r["command"] == c, 20)
                self.assertIsNotNone(report, f"no outcome reported for {command}")
                self.assertEqual((report["outcome"], report["value"]),
                                 ("rejected", f"Command {command} not allowed by ACL"))
        state = net_wm_state(main)
        self.assertTrue(geometry(main).viewable)
        self.assertFalse({"HIDDEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & state, state)
        self.assertTrue(run.running())
        self.assertEqual([r["path"] for r in self.fixture.reports("load")], ["/app"])

    def test_a_command_sent_while_leaving_for_the_local_origin_stays_refused(self):
        # Sent in the same task as the navigation to the local origin: it must
        # carry the sending document's origin, not the view's next address.
        self.fixture.set_scenario({"leave_with": "toggle_maximize"})
        run, main = self.start_and_reveal()
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "leaving", 20))
        self.assertTrue(harness.stays(
            lambda: not {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & net_wm_state(main), 2.0),
            "a remote command ran as if it were local")
        self.assertTrue(run.running())

    def test_the_local_pages_cannot_be_framed_or_fetched_by_the_remote_page(self):
        self.fixture.set_scenario({"frame_local": True})
        run, _ = self.start_and_reveal()
        fetched = self.fixture.wait_for_report(lambda r: r.get("kind") == "local_fetch", 20)
        frame = self.fixture.reports("frame")
        self.assertIsNotNone(fetched)
        self.assertEqual(fetched["outcome"], "rejected", fetched)  # mixed content
        self.assertEqual(len(frame), 1)
        self.assertNotIn("Dravent Pellux controls", frame[0]["shows"], frame[0])
        self.assertTrue(run.running())


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
