"""Keys in the remote view: where they go after the reveal, and the engine's
own keys (zoom, reload, history, find, print) in a page that leaves them."""

import unittest

import harness
from harness import wait_until

WIDTH = 1280  # the remote view's width at zoom 1


def press(*keys):
    harness._run("xdotool", "key", "--clearmodifiers", *keys)


class KeysCase(harness.ShellTestCase):
    """The fixture's page with its field; helpers, no tests."""

    scenario = {"keys": {}}

    def start_with_keys_in_page(self):
        """Starts the program; returns once "main" has the focus and the page its field."""
        run, main = self.start_and_reveal()
        ready = self.wait_for_report("keys_ready")
        self.assertTrue(ready["focused"], "the page did not focus its field")
        wait_until(lambda: harness.active_window() == main, harness.EVENT_TIMEOUT, '"main" to get the focus')
        return run, main

    def wait_for_report(self, kind, after=0, **fields):
        def matches(report):
            return report.get("kind") == kind and all(report.get(k) == v for k, v in fields.items())
        found = wait_until(lambda: [r for r in self.fixture.reports() if matches(r)][after:],
                           harness.EVENT_TIMEOUT,
                           lambda: f"a report {kind} {fields or ''}; reports: {self.fixture.reports()}")
        return found[0]

    def reloads(self):
        return [r for r in self.fixture.reports("load") if r.get("nav_type") == "reload"]



class Keys(KeysCase):
    def test_typing_right_after_the_reveal_reaches_the_focused_field(self):
        self.start_with_keys_in_page()
        harness._run("xdotool", "type", "--delay", "60", "pellux")
        self.wait_for_report("typed", value="pellux")

    def page_width(self):
        sizes = [r["inner_width"] for r in self.fixture.reports() if r.get("kind") in ("keys_ready", "resize")]
        return sizes[-1] if sizes else None

    def test_zoom_keys_and_the_ctrl_wheel_step_the_page_and_back(self):
        self.start_with_keys_in_page()
        # The page may first see its width once "main" is shown.
        wait_until(lambda: self.page_width() == WIDTH, harness.EVENT_TIMEOUT,
                   lambda: f"the page at its full width (now {self.page_width()})")
        # Each step changes the width the page sees: 1.1, 1, 0.9, then one
        # wheel notch in, back to 1.
        steps = [
            (["ctrl+plus"], lambda width: WIDTH * 0.9 < width < WIDTH),
            (["ctrl+0"], lambda width: width == WIDTH),
            (["ctrl+minus"], lambda width: WIDTH < width < WIDTH * 1.2),
            (["wheel"], lambda width: width == WIDTH),
        ]
        for keys, expected in steps:
            seen = len(self.fixture.reports("resize"))
            if keys == ["wheel"]:
                harness._run("xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl")
            else:
                press(*keys)
            report = self.wait_for_report("resize", after=seen)
            self.assertTrue(expected(report["inner_width"]), f"{keys}: innerWidth {report['inner_width']}")

    def test_f5_and_ctrl_r_reload_the_page(self):
        self.start_with_keys_in_page()
        for number, key in enumerate(["F5", "ctrl+r"]):
            press(key)
            self.wait_for_load_report("/app", "reload", after=number)
            self.wait_for_report("keys_ready", after=number + 1)

    def test_a_key_the_page_prevents_is_left_to_the_page(self):
        self.fixture.set_scenario({"keys": {"prevent": ["F5"]}})
        self.start_with_keys_in_page()
        press("F5")
        self.wait_for_report("prevented", key="F5")
        press("ctrl+r")
        self.wait_for_load_report("/app", "reload")
        self.assertTrue(harness.stays(lambda: len(self.reloads()) == 1, 1.5),
                        f"the page was reloaded for a key it kept: {self.reloads()}")

    def test_alt_left_and_alt_right_go_back_and_forward(self):
        self.fixture.set_scenario({"keys": {}, "next": ["/app/one"]})
        self.start_with_keys_in_page()
        self.wait_for_load_report("/app/one")
        press("alt+Left")
        self.wait_for_load_report("/app", "back_forward")
        press("alt+Right")
        self.wait_for_load_report("/app/one", "back_forward")

    def test_a_history_key_the_page_prevents_is_left_to_the_page(self):
        self.fixture.set_scenario({"keys": {"prevent": ["ArrowRight"]}, "next": ["/app/one"]})
        self.start_with_keys_in_page()
        self.wait_for_load_report("/app/one")
        press("alt+Left")
        self.wait_for_load_report("/app", "back_forward")
        press("alt+Right")
        self.wait_for_report("prevented", key="ArrowRight")
        self.assertTrue(harness.stays(lambda: not [r for r in self.fixture.reports("load")
                                                   if r["path"] == "/app/one" and r["nav_type"] == "back_forward"],
                                      1.5), "went forward on a key the page kept")

    def test_ctrl_f_finds_text_in_the_page_and_escape_closes_the_bar(self):
        self.start_with_keys_in_page()
        blurred = len(self.fixture.reports("blurred"))
        press("ctrl+f")
        # The bar opens once the page has left the key: typing before it has
        # the keys would go to the page's field.
        self.wait_for_report("blurred", after=blurred)
        harness._run("xdotool", "type", "--delay", "60", "two")
        self.wait_for_report("selected", text="two")
        # Escape closes the bar and gives the keys back to the view (the
        # page's field lost its focus to the match).
        press("Escape")
        seen = len(self.fixture.reports("resize"))
        press("ctrl+plus")
        self.wait_for_report("resize", after=seen)

    def test_ctrl_p_opens_the_print_dialog(self):
        self.start_with_keys_in_page()
        press("ctrl+p")
        dialog = wait_until(lambda: harness.windows_titled("Print"), harness.EVENT_TIMEOUT, "the print dialog")
        press("Escape")
        def closed():
            g = harness.geometry(dialog[0])
            return g is None or not g.viewable
        wait_until(closed, harness.EVENT_TIMEOUT, "the dialog to close")


class KeysAndTheBar(KeysCase):
    clicks_the_bar = True

    def test_f5_in_the_title_bar_reloads_nothing_and_a_click_gives_the_page_the_keys_back(self):
        _, main = self.start_with_keys_in_page()
        harness.click(*harness.control_point(main, "bar"))
        press("F5")
        self.assertTrue(harness.stays(lambda: not self.reloads(), 1.5), "F5 in the bar reloaded the page")
        harness.click(*self.point_in(main, 640, 400))
        press("F5")
        self.wait_for_load_report("/app", "reload")


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
