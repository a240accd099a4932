"""The fixture and the trust for it, checked with a bare web view, so that a
failure in the shell's tests is the shell's and not the harness's."""

import unittest

import harness


class TrustedFixture(harness.ShellTestCase):
    def test_loads_over_tls_signed_by_the_test_ca(self):
        run = self.start_bare_view()
        report = self.wait_for_load_report("/app")
        self.assertEqual(report["internals"], "undefined")  # a bare view has no bridge
        self.assertTrue(run.running())

    def test_history_walk_reaches_the_last_page(self):
        self.fixture.set_scenario({"next": ["/app/one", "/app/two"]})
        self.start_bare_view()
        self.wait_for_load_report("/app/two")
        self.assertEqual([r["path"] for r in self.fixture.reports("load")],
                         ["/app", "/app/one", "/app/two"])

    def start_bare_view(self):
        run = harness.ShellRun(harness.program("PELLUX_E2E_BARE_WEBVIEW"), args=[self.fixture.url])
        self.runs.append(run)
        return run


class UntrustedFixture(harness.ShellTestCase):
    fixture_mode = "untrusted"

    def test_a_certificate_outside_the_test_ca_fails_the_load(self):
        run = harness.ShellRun(harness.program("PELLUX_E2E_BARE_WEBVIEW"), args=[self.fixture.url])
        self.runs.append(run)
        harness.wait_until(lambda: "load-finished" in run.stdout(), 30, "the failed load to finish")
        self.assertEqual(self.fixture.reports(), [])


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
