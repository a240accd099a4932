"""Downloads from the remote page: saved in the download folder under a free
name, never over the person's own file, and nothing left behind by one that
fails. The program runs with a home folder of the test's own."""

import os
import tempfile

import harness
from harness import EVENT_TIMEOUT, wait_until
import server as fixture_server

OWN_DATA = b"MY OWN DATA"


class Downloads(harness.ShellTestCase):
    def scenario_for_test(self):
        cut = self._testMethodName.endswith("leaves_no_file")
        return {"link_over_page": "/files/cut.csv" if cut else "/files/report.csv"}

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.session.workdir)
        self.downloads = os.path.join(self.home, "Downloads")

    def start(self):
        return self.start_and_reveal(env={"HOME": self.home,
                                          "XDG_CONFIG_HOME": os.path.join(self.home, ".config")})

    def entries(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []

    def read(self, name):
        with open(os.path.join(self.downloads, name), "rb") as stream:
            return stream.read()

    def download(self, main, name):
        """Clicks the download link and returns the file's bytes as soon as name exists."""
        self.click_link_over_page(main)
        wait_until(lambda: name in self.entries(), EVENT_TIMEOUT,
                   lambda: f"{name} in the download folder (it holds {self.entries()})")
        return self.read(name)

    def test_twice_saved_whole_under_two_free_names_beside_the_persons_own_file(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "report.csv"), "wb") as own:
            own.write(OWN_DATA)
        _, main = self.start()

        self.assertEqual(self.download(main, "report (1).csv"), fixture_server.FILE_BYTES)
        self.assertEqual(self.download(main, "report (2).csv"), fixture_server.FILE_BYTES)
        self.assertEqual(self.read("report.csv"), OWN_DATA)
        # The staging folders go once the files are placed.
        wait_until(lambda: self.entries() == ["report (1).csv", "report (2).csv", "report.csv"],
                   EVENT_TIMEOUT, lambda: f"only the three files in the download folder ({self.entries()})")
        self.assertTrue(harness.windows_titled("Downloads"), "no download notice")
        self.assertEqual(len(harness.windows_titled()), 1, "the notice counts as one of the program's windows")

    def test_one_cut_off_midway_leaves_no_file(self):
        run, main = self.start()
        self.click_link_over_page(main)
        wait_until(lambda: "download of cut.csv failed" in run.stderr(), EVENT_TIMEOUT,
                   "the program to report the failed download")
        self.assertTrue(os.path.isdir(self.downloads), "the missing download folder was not made")
        self.assertEqual(self.entries(), [], "the failed download left something behind")
        self.assertTrue(run.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
