"""The title bar driven with real pointer input."""

import time
import unittest

import harness
from harness import control_point, geometry, net_wm_state, wait_until

MAXIMIZED = {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}


def is_maximized(window):
    return MAXIMIZED <= net_wm_state(window)


class WindowButtons(harness.ShellTestCase):
    clicks_the_bar = True

    def test_minimize_circle_iconifies_main(self):
        run, main = self.start_and_reveal()
        harness.click(*control_point(main, "minimize"))
        wait_until(lambda: "HIDDEN" in net_wm_state(main), harness.EVENT_TIMEOUT, '"main" to be minimised')
        self.assertFalse(geometry(main).viewable)
        self.assertTrue(run.running())

    def test_maximize_circle_twice_comes_back_to_the_same_place(self):
        _, main = self.start_and_reveal()
        before = geometry(main)
        harness.click(*control_point(main, "maximize"))
        wait_until(lambda: is_maximized(main), harness.EVENT_TIMEOUT, '"main" to be maximised')
        wait_until(lambda: geometry(main).width > before.width, harness.EVENT_TIMEOUT, '"main" to grow')
        # The bar lays itself out again for the new width after the window grew.
        wait_until(lambda: harness.Screenshot().pixel(*control_point(main, "maximize")) != harness.BAR_GREY,
                   harness.EVENT_TIMEOUT, "the maximise circle at its new place")
        harness.click(*control_point(main, "maximize"))
        wait_until(lambda: not is_maximized(main), harness.EVENT_TIMEOUT, '"main" to be restored')
        wait_until(lambda: geometry(main) == before, harness.EVENT_TIMEOUT, '"main" back at its place and size')

    def test_double_click_on_the_bar_toggles_maximise(self):
        _, main = self.start_and_reveal()
        before = geometry(main)
        harness.double_click(*control_point(main, "bar"))
        wait_until(lambda: is_maximized(main), harness.EVENT_TIMEOUT, "a double-click to maximise")
        # The state comes before the new size: the bar must be painted where
        # the second double-click aims, at the maximised width.
        self.wait_for_bar(main)
        time.sleep(0.6)  # a person's pause, past the double-click interval: input timing, not a wait
        harness.double_click(*control_point(main, "bar"))
        wait_until(lambda: not is_maximized(main), harness.EVENT_TIMEOUT, "a second double-click to restore")
        wait_until(lambda: (geometry(main).width, geometry(main).height)
                   == (before.width, before.height), harness.EVENT_TIMEOUT, '"main" back at its size')

    def test_press_and_drag_on_the_bar_moves_the_window(self):
        _, main = self.start_and_reveal()
        before = geometry(main)
        start = control_point(main, "bar")
        # Right and down, away from the screen edges the window manager resists.
        harness.drag(main, start, (start[0] + 150, start[1] + 100))
        wait_until(lambda: (geometry(main).x, geometry(main).y) == (before.x + 150, before.y + 100),
                   harness.EVENT_TIMEOUT, lambda: f'"main" to follow the drag by (+150, +100) from {before}, '
                   f'now {geometry(main)}')
        self.assertFalse(is_maximized(main))

    def test_a_click_on_the_bar_without_a_drag_leaves_the_window_in_place(self):
        _, main = self.start_and_reveal()
        before = geometry(main)
        x, y = control_point(main, "bar")
        watch = harness.GrabWatch(main)
        self.addCleanup(watch.close)
        harness.click(x, y)
        # A move begun for the press would come with the page's command: an
        # absence is watched for a while, here and after the moves.
        harness.stays(lambda: not watch.poll(), 0.5)
        for step in range(1, 11):
            harness.pointer_move(x + 15 * step, y + 10 * step)
        self.assertTrue(harness.stays(lambda: geometry(main) == before, 1.0),
                        f"moved from {before} to {geometry(main)} with no button held")
        watch.poll()
        self.assertFalse(watch.ever_held, "the window manager took the pointer for a move")

    def test_double_click_on_a_button_does_not_toggle_maximise(self):
        _, main = self.start_and_reveal()
        harness.double_click(*control_point(main, "back"))
        self.assertTrue(harness.stays(lambda: not is_maximized(main), 1.5))


class History(harness.ShellTestCase):
    clicks_the_bar = True
    scenario = {"next": ["/app/one", "/app/two"]}

    def colour_below_bar(self, main):
        g = geometry(main)
        return harness.Screenshot().pixel(g.x + g.width // 2, g.y + 38 + 10)

    def test_back_and_forward_move_through_the_applications_history(self):
        _, main = self.start_and_reveal()
        self.wait_for_load_report("/app/two")
        wait_until(lambda: self.colour_below_bar(main) == harness.PAGE_TWO, harness.EVENT_TIMEOUT, "page two shown")

        harness.click(*control_point(main, "back"))
        self.wait_for_load_report("/app/one", "back_forward")
        wait_until(lambda: self.colour_below_bar(main) == harness.PAGE_ONE, harness.EVENT_TIMEOUT, "page one shown")

        harness.click(*control_point(main, "forward"))
        self.wait_for_load_report("/app/two", "back_forward")
        wait_until(lambda: self.colour_below_bar(main) == harness.PAGE_TWO, harness.EVENT_TIMEOUT, "page two again")

    def test_back_at_the_first_entry_changes_nothing(self):
        self.fixture.set_scenario({})
        run, main = self.start_and_reveal()
        self.wait_for_load_report("/app")
        harness.click(*control_point(main, "back"))
        self.assertTrue(harness.stays(lambda: len(self.fixture.reports("load")) == 1, 1.5))
        self.assertTrue(run.running())


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
