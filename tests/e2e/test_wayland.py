"""The program in a Wayland session: it runs through Xwayland, and stops
with one clear line where no X11 display can be opened."""

import os
import unittest

import harness
from harness import geometry, wait_until, windows_titled


class ThroughXwayland(harness.ShellTestCase):
    # A slow first load keeps the splash on screen long enough to see it first.
    scenario = {"delay_ms": 2500}

    def setUp(self):
        super().setUp()
        # Nested in the test's display, whose pointer is weston's.
        self.wayland = harness.WaylandSession(xwayland=True, nested=True)
        self.addCleanup(self.wayland.close)
        # The harness's window probes go to Xwayland's display.
        saved = os.environ["DISPLAY"]
        os.environ["DISPLAY"] = self.wayland.x_display
        self.addCleanup(os.environ.__setitem__, "DISPLAY", saved)

    def keep_failure_artifacts(self, folder):
        self.wayland.keep_failure_artifacts(folder, self.id())
        for run in self.runs if folder else ():
            run.keep_stderr(os.path.join(folder, f"{self.id()}.{run.pid}.stderr"))

    def test_splash_then_main_then_the_close_circle_ends_it_with_status_0(self):
        run = self.start_shell(env=self.wayland.environment())
        splash = self.wait_for_splash()
        main = wait_until(self.main_window, 10, 'the window "main" to exist')
        self.assertFalse(geometry(main).viewable, '"main" shown before the first load finished')
        self.assertTrue(geometry(splash).viewable)

        self.assertEqual(self.wait_for_reveal(), main)
        # Weston's window manager lists the windows a moment after the map.
        wait_until(lambda: windows_titled() == [main], harness.EVENT_TIMEOUT,
                   lambda: f'"main" as the only window of the title (listed: {windows_titled()})')
        g = geometry(main)
        self.assertEqual((g.width, g.height), (1280, 840))

        # Xwayland's screen cannot be read back; weston's window on the outer
        # display shows it at the same place.
        self.wait_for_bar(main, display=self.wayland.outer_display)
        self.wayland.click(*harness.control_point(main, "close"), window=main)
        self.assertEqual(run.wait_exit(harness.EVENT_TIMEOUT), 0, run.stderr())
        self.assertNotIn("unsupported window handle", run.stderr())


class WithoutXwayland(harness.ShellTestCase):
    fixture_mode = "down"

    def test_stops_with_status_101_and_one_line_asking_for_an_x11_display(self):
        wayland = harness.WaylandSession(xwayland=False)
        self.addCleanup(wayland.close)
        environment = dict(wayland.environment(), DISPLAY=None)
        run = self.start_shell(env=environment)
        self.assertEqual(run.wait_exit(30), 101)
        lines = run.stderr().splitlines()
        self.assertEqual(len(lines), 1, run.stderr())
        self.assertRegex(lines[0], r"^error while running Dravent Pellux: .*X11 display.*Xwayland")


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
