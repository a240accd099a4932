"""Windows that the remote application opens: a sign-in popup that posts to
its opener and closes itself, a link that opens in a new window, and the end
of the program while a popup is open."""

import unittest

import harness
import server as fixture_server
from harness import EVENT_TIMEOUT, geometry, net_wm_state, wait_until, windows_titled

SIGN_IN_TITLE = fixture_server.SIGN_IN_TITLE
# Where a click reaches the remote page and no popup covers it: near the
# left edge of "main", below the bar.
PAGE_POINT = (40, 200)


class NewWindows(harness.ShellTestCase):
    def open_by_click(self, main, title):
        """Clicks into the remote page and waits until a window titled title is shown."""
        harness.click(*self.point_in(main, *PAGE_POINT))
        return wait_until(lambda: [w for w in windows_titled(title) if geometry(w).viewable],
                          EVENT_TIMEOUT, f'a window titled "{title}"')[0]

    def wait_for(self, kind, path=None):
        return wait_until(lambda: [r for r in self.fixture.reports(kind)
                                   if path is None or r.get("path") == path],
                          EVENT_TIMEOUT, f"the fixture to report {kind} {path or ''}")[0]

    def assert_main_untouched(self, run, main):
        self.assertTrue(geometry(main).viewable)
        self.assertFalse({"HIDDEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & net_wm_state(main))
        self.assertEqual([r["path"] for r in self.fixture.reports("load") if r["path"] == "/app"], ["/app"])
        self.assertTrue(run.running())


class SignInPopup(NewWindows):
    scenario = {"popup": True, "remember": "shared-session"}

    def test_the_popup_posts_to_its_opener_and_closes_itself(self):
        run, main = self.start_and_reveal()
        self.assertEqual(self.wait_for("unasked_popup")["opened"], False)

        popup = self.open_by_click(main, SIGN_IN_TITLE)
        self.assertEqual(self.wait_for("popup_opened")["opened"], True)
        g = geometry(popup)
        self.assertEqual((g.width, g.height), (480, 360))
        # A decorated window of its own, centred on the requester's monitor.
        self.assertNotIn(harness.frame_extents(popup), (None, (0, 0, 0, 0)))
        left, right, top, bottom = harness.frame_extents(popup)
        self.assertLessEqual(abs(g.x + g.width // 2 - 960), left + right)
        self.assertLessEqual(abs(g.y + g.height // 2 - 540), top + bottom)

        # Its page has the bridge, its opener and the opener's cookie; its
        # commands, from a remote origin, are all refused.
        loaded = self.wait_for("load", fixture_server.SIGN_IN_PATH)
        self.assertEqual((loaded["internals"], loaded["opener"]), ("object", True))
        self.assertIn("fixture_mark=shared-session", loaded["cookie"])
        for outcome in loaded["commands"]:
            with self.subTest(command=outcome["command"]):
                self.assertEqual((outcome["outcome"], outcome["value"]),
                                 ("rejected", f"Command {outcome['command']} not allowed by ACL"))

        harness.click(g.x + g.width // 2, g.y + g.height // 2)
        message = self.wait_for("message")
        self.assertEqual(message["data"], fixture_server.SIGN_IN_RESULT)
        self.assertEqual(message["origin"], f"https://{fixture_server.HOST}:{fixture_server.PORT}")
        wait_until(lambda: not windows_titled(SIGN_IN_TITLE), EVENT_TIMEOUT, "the popup to close itself")

        self.assertNotIn("/app/signin?unasked", [r["path"] for r in self.fixture.requests()])
        self.assert_main_untouched(run, main)

    def test_closing_main_with_a_popup_open_ends_the_program_with_status_0(self):
        run, main = self.start_and_reveal()
        self.wait_for_bar(main)
        self.open_by_click(main, SIGN_IN_TITLE)
        harness.click(*harness.control_point(main, "close"))
        self.assertEqual(run.wait_exit(EVENT_TIMEOUT), 0)
        self.assertEqual(windows_titled(SIGN_IN_TITLE), [])


class LinkToANewWindow(NewWindows):
    scenario = {"blank_link": True}

    def test_a_blank_link_opens_a_window_titled_by_its_document_that_its_close_button_closes(self):
        run, main = self.start_and_reveal()
        self.wait_for("load", "/app")
        window = self.open_by_click(main, "fixture /app/one")
        self.assertEqual(self.wait_for("load", "/app/one")["internals"], "object")
        self.assertNotEqual(window, main)
        # "main" still shows the page that has the link.
        self.assertEqual(harness.Screenshot().pixel(*self.point_in(main, *PAGE_POINT)), harness.APP_BLUE)

        harness.request_close(window)
        wait_until(lambda: not windows_titled("fixture /app/one"), EVENT_TIMEOUT, "the window to close")
        self.assert_main_untouched(run, main)


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
