"""The strip and the application view as a screenshot shows them, at the
scale factors the tests can set (GDK_SCALE)."""

import unittest

import harness
from harness import geometry, wait_until


class Layout(harness.ShellTestCase):
    def strip_and_below(self, main):
        """The colour runs down the middle column of main, from its top row."""
        g = geometry(main)
        shot = harness.Screenshot()
        return shot.column_runs(g.x + g.width // 2, g.y, g.y + g.height)

    def assert_strip_then_application(self, main):
        strip = 38 * self.scale

        last = []

        # Both views paint on their own time: the column settles once it is
        # the strip's grey above the application's blue and nothing else.
        def settled():
            last[:] = self.strip_and_below(main)
            return (len(last) == 2 and last[0][0] == harness.BAR_GREY and last[1][0] == harness.APP_BLUE
                    and list(last))
        runs = wait_until(settled, harness.EVENT_TIMEOUT,
                          lambda: f"the strip's grey above the application's blue; column: {last[:4]}")
        self.assertEqual(runs[0], (harness.BAR_GREY, strip),
                         f"the strip should be {strip} rows of #e4e4e4; column: {runs[:4]}")
        g = geometry(main)
        visible = min(g.height, harness.Screenshot().height - g.y)
        self.assertEqual(runs[1], (harness.APP_BLUE, visible - strip),
                         "the application view should fill the rest down to the bottom")


class LayoutAtScale1(Layout):
    def test_strip_is_38_rows_and_the_application_fills_the_rest(self):
        _, main = self.start_and_reveal()
        self.assert_strip_then_application(main)


class LayoutAtScale2(Layout):
    scale = 2

    def test_strip_is_76_rows_and_the_application_fills_the_rest(self):
        _, main = self.start_and_reveal()
        self.assert_strip_then_application(main)


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
