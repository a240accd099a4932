"""Start-up when the remote application cannot be reached or trusted, and
with an address that does not parse."""

import unittest

import harness


class FailedFirstLoad(harness.ShellTestCase):
    def reveal_despite_failed_load(self):
        run, main = self.start_and_reveal()
        self.assertEqual(harness.windows_titled(), [main])
        self.assertTrue(run.running())
        self.assertEqual(self.fixture.reports(), [])
        return run


class FixtureDown(FailedFirstLoad):
    fixture_mode = "down"

    def test_main_is_revealed_and_splash_closed(self):
        self.reveal_despite_failed_load()


class FixtureUntrusted(FailedFirstLoad):
    fixture_mode = "untrusted"

    def test_main_is_revealed_and_no_page_request_gets_through(self):
        self.reveal_despite_failed_load()
        self.assertEqual(self.fixture.requests(), [])


class UnparsableAddress(harness.ShellTestCase):
    fixture_mode = "down"

    def test_stops_with_status_101_and_says_why(self):
        run = self.start_shell(harness.program("PELLUX_E2E_BAD_URL_PROGRAM"))
        self.assertEqual(run.wait_exit(30), 101)
        self.assertRegex(run.stderr(), r"valid Pellux URL: \S")
        self.assertEqual(harness.windows_titled(), [])


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
