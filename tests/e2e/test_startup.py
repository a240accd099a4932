"""Start-up, the splash window, the reveal of "main" and the end."""

import unittest

import harness
from harness import TITLE, geometry, net_wm_state, wait_until, windows_titled


class StartUpAndReveal(harness.ShellTestCase):
    clicks_the_bar = True
    # A slow first load keeps the splash on screen long enough to look at it.
    scenario = {"delay_ms": 2500}

    def test_splash_first_then_main_revealed_when_the_first_load_finishes(self):
        run = self.start_shell()
        splash = self.wait_for_splash()

        g = geometry(splash)
        self.assertEqual((g.width, g.height), (420, 420))
        self.assertLessEqual({"ABOVE", "SKIP_TASKBAR"}, net_wm_state(splash))
        self.assertIn(f'"{TITLE}"', harness.window_property(splash, "_NET_WM_NAME"))
        self.assertTrue(harness.has_icon(splash), "splash has no _NET_WM_ICON")
        self.assertEqual(harness.frame_extents(splash), (0, 0, 0, 0))

        # While the fixture holds its answer back: both windows, main hidden.
        main = wait_until(self.main_window, harness.EVENT_TIMEOUT, 'the window "main" to exist')
        self.assertEqual(len(windows_titled()), 2)
        self.assertFalse(geometry(main).viewable, '"main" shown before the first load finished')
        self.assertEqual(self.fixture.reports(), [])

        revealed = self.wait_for_reveal()
        self.assertEqual(revealed, main)
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "load", 10))
        wait_until(lambda: harness.active_window() == main, harness.EVENT_TIMEOUT, '"main" to get the focus')
        self.assertEqual(windows_titled(), [main])

        g = geometry(main)
        self.assertEqual((g.width, g.height), (1280, 840))
        state = net_wm_state(main)
        self.assertNotIn("SKIP_TASKBAR", state)
        self.assertNotIn("ABOVE", state)
        self.assertIn(f'"{TITLE}"', harness.window_property(main, "_NET_WM_NAME"))
        self.assertTrue(harness.has_icon(main), '"main" has no _NET_WM_ICON')
        self.assertEqual(harness.frame_extents(main), (0, 0, 0, 0))
        self.assertTrue(run.running())

    def test_close_circle_ends_the_program_with_status_0(self):
        run, main = self.start_and_reveal()
        harness.click(*harness.control_point(main, "close"))
        self.assertEqual(run.wait_exit(20), 0)
        self.assertEqual(windows_titled(), [])


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
