"""Links of schemes the engine cannot show: the remote page stays in place,
and a person's click, once allowed in the program's prompt, reaches the
desktop's handler for the scheme (a stand-in desktop entry in the run's own
XDG data home)."""

import os
import stat
import subprocess
import tempfile

import harness
from harness import APP_BLUE, EVENT_TIMEOUT, Screenshot, wait_until

MAIL = "mailto:support@example.invalid?subject=help"
UNHANDLED = "x-unhandled-scheme:anything"
PROMPT = "Open Link"


def key(window, keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], check=False, timeout=20)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=False, timeout=20)


class _LinkTest(harness.ShellTestCase):
    def setUp(self):
        super().setUp()
        self.tree = tempfile.mkdtemp(prefix="schemes-", dir=self.session.workdir)
        self.data_home = os.path.join(self.tree, "data")
        self.record = os.path.join(self.tree, "record")
        self.install_mail_handler()

    def install_mail_handler(self):
        """The desktop's mailto: handler: records its arguments."""
        program = os.path.join(self.tree, "stand-in-mail")
        with open(program, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{self.record}.tmp'\n"
                         f"mv '{self.record}.tmp' '{self.record}'\n")
        os.chmod(program, stat.S_IRWXU)
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "stand-in-mail.desktop"), "w") as entry:
            entry.write(f"[Desktop Entry]\nType=Application\nName=Stand-in Mail\nExec={program} %u\n"
                        "MimeType=x-scheme-handler/mailto;\n")
        config = os.path.join(self.tree, "config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\nx-scheme-handler/mailto=stand-in-mail.desktop\n")

    def start(self):
        return self.start_and_reveal(data_home=self.data_home,
                                     env={"XDG_CONFIG_HOME": os.path.join(self.tree, "config")})

    def click_until_prompt(self, main):
        """Clicks the link until the prompt is shown (a click the page has not
        laid its link out for yet lands nowhere); returns the prompt's window."""
        self.click_link_over_page(main)

        def shown():
            found = [w for w in harness.windows_titled(PROMPT) if (g := harness.geometry(w)) and g.viewable]
            if not found:
                self.click_link_over_page(main)
            return found and found[0]
        return wait_until(shown, EVENT_TIMEOUT, "the prompt to open the link")

    def answer_prompt(self, prompt, keys):
        """Sends keys to the prompt until it has gone (keys that come before it
        takes input are lost)."""
        def gone():
            if not harness.windows_titled(PROMPT):
                return True
            key(prompt, keys)
            return False
        wait_until(gone, EVENT_TIMEOUT, f"the prompt to close on {keys}")

    def click_and_answer(self, main, keys):
        """Clicks the link, answers the prompt with keys and waits until it is gone."""
        self.answer_prompt(self.click_until_prompt(main), keys)
        self.assertFalse(os.path.exists(self.record), "the handler was started")
        self.assert_page_in_place(main)

    def assert_page_in_place(self, main):
        # The view may paint afresh while the prompt comes and goes; the
        # engine's error page would stay.
        g = harness.geometry(main)
        x, y = self.point_in(main, 20, g.height // self.scale - 20)
        seen = []
        wait_until(lambda: seen.append(Screenshot().pixel(x, y)) or seen[-1] == APP_BLUE, EVENT_TIMEOUT,
                   lambda: f"the remote page to be shown (the pixel there is {seen[-1]})")
        self.assertEqual(self.fixture.reports("pagehide"), [], "the remote page was left")
        self.assertEqual(len([r for r in self.fixture.reports("load") if r.get("path") == "/app"]), 1)

class MailLink(_LinkTest):
    scenario = {"link_over_page": MAIL}

    def test_a_click_asks_first_and_once_allowed_reaches_the_handler(self):
        _, main = self.start()
        prompt = self.click_until_prompt(main)
        self.assertFalse(os.path.exists(self.record), "the handler ran before the person agreed")
        self.assert_page_in_place(main)

        self.answer_prompt(prompt, "alt+o")
        wait_until(lambda: os.path.exists(self.record), EVENT_TIMEOUT, "the mail handler to be started")
        with open(self.record) as recorded:
            self.assertEqual(recorded.read(), MAIL + "\n")
        self.assert_page_in_place(main)

    def test_a_cancelled_prompt_starts_nothing(self):
        _, main = self.start()
        self.click_and_answer(main, "Escape")


class MailWithoutAClick(_LinkTest):
    scenario = {"mail_now": MAIL}

    def test_no_prompt_without_a_click(self):
        _, main = self.start()
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "mail_tried", EVENT_TIMEOUT))
        self.assertTrue(harness.stays(lambda: not harness.windows_titled(PROMPT), 2),
                        "a page opened the prompt on its own")
        self.assertFalse(os.path.exists(self.record))
        self.assert_page_in_place(main)


def visible_window_names():
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                            capture_output=True, text=True, timeout=20)
    names = []
    for window in result.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                              timeout=20).stdout.strip()
        names.append(name)
    return sorted(n for n in names if n != PROMPT)


class MailThroughWindowOpen(_LinkTest):
    scenario = {"link_over_page": MAIL, "link_opens_window": True}

    def test_window_open_of_a_mail_address_asks_and_opens_no_empty_window(self):
        _, main = self.start()
        before = visible_window_names()
        self.answer_prompt(self.click_until_prompt(main), "alt+o")
        wait_until(lambda: os.path.exists(self.record), EVENT_TIMEOUT, "the mail handler to be started")
        self.assertTrue(harness.stays(lambda: visible_window_names() == before, 2),
                        f"a window opened: {visible_window_names()} (before: {before})")
        self.assert_page_in_place(main)


class UnhandledScheme(_LinkTest):
    scenario = {"link_over_page": UNHANDLED}

    def test_the_prompt_says_no_program_opens_it_and_starts_nothing(self):
        _, main = self.start()
        self.click_and_answer(main, "alt+c")


if __name__ == "__main__":
    import unittest
    unittest.main()
