"""The remote application's cookies and storage last from one run to the next."""

import os
import unittest
import uuid

import harness

IDENTIFIER = "localhost.dravent.pellux"


class BrowsingData(harness.ShellTestCase):
    clicks_the_bar = True

    def test_a_second_run_finds_the_first_runs_cookie_and_storage(self):
        mark = uuid.uuid4().hex
        self.fixture.set_scenario({"remember": mark})
        first, main = self.start_and_reveal()
        fresh = self.wait_for_load_report("/app")
        self.assertEqual((fresh["cookie"], fresh["storage"]), ("", None))
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "remembered", 20))
        harness.click(*harness.control_point(main, "close"))
        self.assertEqual(first.wait_exit(20), 0)
        self.assertTrue(os.path.isdir(os.path.join(first.data_home, IDENTIFIER)),
                        os.listdir(first.data_home))

        self.fixture.set_scenario({})
        self.start_and_reveal(data_home=first.data_home)
        again = self.wait_for_load_report("/app", after=1)
        self.assertIn(f"fixture_mark={mark}", again["cookie"])
        self.assertEqual(again["storage"], mark)


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
