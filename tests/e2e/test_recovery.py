"""A web process of the running program ended from outside (kill -9, as the
kernel's memory killer or an engine crash ends it): the views on it come
back by themselves, and one whose process keeps ending shows the
platform's error page with a button that tries again."""

import os
import signal
import unittest

import harness
from harness import control_point, geometry, net_wm_state, wait_until

# How long a person may wait for a view to come back.
RECOVERY_TIMEOUT = 15.0
MAXIMIZED = {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}
# The error page's button, #1a5fb4.
BUTTON_BLUE = (0x1A, 0x5F, 0xB4)
# The link "one" at the top left of the fixture's pages, in logical pixels
# from the remote view's top-left corner.
LINK_ONE = (8, 8)


def web_processes(program_pid):
    """The pids of the engine's web processes started by the program."""
    found = set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                line = stat.read()
        except OSError:
            continue
        command = line[line.find("(") + 1:line.rfind(")")]
        state, ppid = line[line.rfind(")") + 2:].split()[:2]
        if int(ppid) == program_pid and command == "WebKitWebProces" and state != "Z":
            found.add(int(name))
    return found


def launched(pid):
    """Whether the process is past its launch: it has loaded the program's web
    process extension. A web process killed before that takes the program with
    it (the engine stops the UI process when a new process's first message
    never comes), so the tests kill only launched ones."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return "/web-extensions/" in maps.read()
    except OSError:
        return False


def launched_web_processes(program_pid):
    return {pid for pid in web_processes(program_pid) if launched(pid)}


def thread_names(pid):
    names = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names.append(comm.read().strip())
    except OSError:
        return []
    return names


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_for_processes(run, count):
    """The program's web processes, once count of them have launched."""
    return wait_until(lambda: len(found := launched_web_processes(run.pid)) == count and found,
                      harness.EVENT_TIMEOUT,
                      lambda: f"{count} launched web processes of the program (now {web_processes(run.pid)})")


def packaged_pages_process(run):
    """The title bar's process: the packaged pages' views run without
    acceleration, so theirs is the one without a compositor thread."""
    def without_compositor():
        found = [pid for pid in web_processes(run.pid)
                 if (names := thread_names(pid)) and not any("Compositor" in name for name in names)]
        return found[0] if len(found) == 1 else None
    return wait_until(without_compositor, harness.EVENT_TIMEOUT, "the packaged pages' web process")


class Recovery(harness.ShellTestCase):
    clicks_the_bar = True

    def replaced(self, run, killed, count=2):
        """Waits until the killed process is gone and count processes run again."""
        wait_until(lambda: killed not in (now := launched_web_processes(run.pid)) and len(now) == count,
                   RECOVERY_TIMEOUT, f"web process {killed} replaced")

    def circles_work(self, main):
        self.wait_for_bar(main)
        harness.click(*control_point(main, "maximize"))
        wait_until(lambda: MAXIMIZED <= net_wm_state(main), RECOVERY_TIMEOUT, '"main" maximised by its circle')
        wait_until(lambda: harness.Screenshot().pixel(*control_point(main, "maximize")) != harness.BAR_GREY,
                   harness.EVENT_TIMEOUT, "the maximise circle at its new place")
        harness.click(*control_point(main, "maximize"))
        wait_until(lambda: not MAXIMIZED & net_wm_state(main), RECOVERY_TIMEOUT, '"main" restored by its circle')

    def link_reaches_the_fixture(self, main):
        def loads_of_one():
            return len([r for r in self.fixture.reports("load") if r.get("path") == "/app/one"])
        before = loads_of_one()
        point = self.point_in(main, LINK_ONE[0], 38 + LINK_ONE[1])

        # A page still coming back takes no click: it is clicked again until one lands.
        def clicked_and_arrived():
            harness.click(*point)
            return not harness.stays(lambda: loads_of_one() == before, 1.0)
        wait_until(clicked_and_arrived, RECOVERY_TIMEOUT, "a click on a link in the remote page to reach the fixture")

    def test_each_web_process_killed_in_turn_leaves_both_views_working(self):
        # The remote page keeps a value and tries a command at each fresh load of /app.
        self.fixture.set_scenario({"remember": "kept", "try": ["minimize_window"]})
        run, main = self.start_and_reveal()
        packaged = packaged_pages_process(run)
        remote = next(iter(wait_for_processes(run, 2) - {packaged}))
        for pid in (remote, packaged):
            kill(pid)
            self.replaced(run, pid)
            if pid == remote:
                wait_until(lambda: len(self.fixture.reports("command")) == 2, RECOVERY_TIMEOUT,
                           "the reloaded remote page to try its command")
            self.circles_work(main)
            self.link_reaches_the_fixture(main)
        loads = self.fixture.reports("load")
        self.assertTrue(all(r.get("internals") == "object" for r in loads),
                        f"a page came back without the bridge: {loads}")
        reloaded = [r for r in loads if r.get("path") == "/app"][1]
        self.assertEqual(reloaded.get("storage"), "kept", "the browsing data was lost")
        self.assertIn("fixture_mark=kept", reloaded.get("cookie", ""))
        outcomes = [r.get("outcome") for r in self.fixture.reports("command")]
        self.assertEqual(outcomes, ["rejected", "rejected"], "the remote origin's command was not refused")
        self.assertTrue(run.running())

    def test_a_process_killed_four_times_within_a_minute_gives_the_error_page_and_its_button(self):
        run, main = self.start_and_reveal()
        remote = next(iter(wait_for_processes(run, 2) - {packaged_pages_process(run)}))
        for _ in range(4):
            bar = wait_until(lambda: next(iter(launched_web_processes(run.pid) - {remote}), None),
                             RECOVERY_TIMEOUT, "the title bar's web process back")
            kill(bar)
            wait_until(lambda: bar not in web_processes(run.pid), harness.EVENT_TIMEOUT, f"{bar} gone")

        # The window manager's frame lets the person close the frameless window.
        wait_until(lambda: (harness.frame_extents(main) or (0, 0, 0, 0))[2] > 0, RECOVERY_TIMEOUT,
                   '"main" to get a frame while its title bar is the error page')
        button = wait_until(lambda: self.error_page_button(main), RECOVERY_TIMEOUT,
                            "the error page's button in the title bar")
        self.assertIn(remote, web_processes(run.pid), "the remote view's process was touched")
        harness.click(*button)
        wait_until(lambda: harness.frame_extents(main) in (None, (0, 0, 0, 0)), RECOVERY_TIMEOUT,
                   '"main" frameless again once its title bar is back')
        self.circles_work(main)
        self.assertTrue(run.running())

    def error_page_button(self, main):
        g = geometry(main)
        shot = harness.Screenshot()
        y = g.y + harness.BAR_MIDDLE_Y
        xs = [x for x in range(g.x, g.x + g.width) if shot.pixel(x, y) == BUTTON_BLUE]
        return ((xs[0] + xs[-1]) // 2, y) if len(xs) > 10 else None


class KilledDuringStartUp(harness.ShellTestCase):
    clicks_the_bar = True
    # The remote view's first load is held back, so that the kill comes before it finishes.
    scenario = {"delay_ms": 3000}

    def test_a_kill_while_the_splash_shows_still_reveals_main(self):
        run = self.start_shell()
        self.wait_for_splash()
        first = wait_for_processes(run, 2)
        self.assertEqual(self.fixture.reports(), [], "the first load finished before the kill")
        for pid in first:
            kill(pid)
        main = self.wait_for_reveal()
        self.wait_for_bar(main)
        wait_until(lambda: [r for r in self.fixture.reports("load") if r.get("path") == "/app"],
                   RECOVERY_TIMEOUT, "the remote page to load again")
        self.assertTrue(run.running())


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
