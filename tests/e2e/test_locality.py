"""Only the local page origin itself is local: a page that another local
service serves at another port of the local host name gets nothing."""

import json
import os
import stat
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness
from harness import geometry, net_wm_state

OTHER_PORT = 8080
OTHER_PAGE = f"http://pellux.localhost:{OTHER_PORT}/x"
COMMANDS = [
    ["native:app|name", {}],
    ["native:window|list_all", {}],
    ["minimize_window", {}],
    ["toggle_maximize", {}],
    ["open_external", {"url": "https://example.com/"}],
]

# The other service's page: tries each command and reports its outcome to
# its own server.
OTHER_SCRIPT = """
const commands = %s;
async function tryAll() {
  for (const [name, args] of commands) {
    let outcome;
    try {
      const value = await __SHELL_INTERNALS__.invoke(name, args);
      outcome = {command: name, outcome: "fulfilled", value};
    } catch (error) {
      outcome = {command: name, outcome: "rejected", value: String(error)};
    }
    await fetch("/report", {method: "POST", body: JSON.stringify(outcome)});
  }
}
tryAll();
""" % json.dumps(COMMANDS)


class OtherService:
    """A plain http service of another local program on OTHER_PORT."""

    def __init__(self):
        self.lock = threading.Condition()
        self.paths = []
        self.reports = []
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, status, body=b"", content_type="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                with service.lock:
                    service.paths.append(self.path)
                    service.lock.notify_all()
                if self.path == "/x":
                    page = f"<!doctype html><title>other</title><script>{OTHER_SCRIPT}</script>"
                    self._answer(200, page.encode(), "text/html")
                else:
                    self._answer(404)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                with service.lock:
                    service.reports.append(json.loads(body))
                    service.lock.notify_all()
                self._answer(204)

        self.server = ThreadingHTTPServer(("127.0.0.1", OTHER_PORT), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait(self, predicate, timeout):
        with self.lock:
            self.lock.wait_for(predicate, timeout)
            return predicate()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class AnotherPortOfTheLocalHostName(harness.ShellTestCase):
    scenario = {"leave_with": "toggle_maximize", "leave_to": OTHER_PAGE}

    def setUp(self):
        super().setUp()
        self.other = OtherService()
        self.addCleanup(self.other.stop)
        # An opener that only records what it was asked to open.
        self.bin = os.path.join(self.session.workdir, f"bin-{id(self)}")
        os.makedirs(self.bin, exist_ok=True)
        self.opened = os.path.join(self.bin, "opened")
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(opener, stat.S_IRWXU)

    def nothing_ran(self, main):
        state = net_wm_state(main)
        return (geometry(main).viewable and not {"HIDDEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"} & state
                and not os.path.exists(self.opened))

    def test_its_commands_are_refused_and_nothing_runs(self):
        run, main = self.start_and_reveal(env={"PATH": self.bin + os.pathsep + os.environ["PATH"]})
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "leaving", 20),
                        "the remote page never left for the other service's page")

        # The page may be refused by the route, or shown; when it is shown, it
        # runs and reports every command's outcome.
        if self.other.wait(lambda: "/x" in self.other.paths, 15):
            self.assertTrue(self.other.wait(lambda: len(self.other.reports) == len(COMMANDS), 30),
                            f"the other page reported only {self.other.reports}")
        for report in self.other.reports:
            with self.subTest(command=report["command"]):
                self.assertEqual((report["outcome"], report["value"]),
                                 ("rejected", f"Command {report['command']} not allowed by ACL"))

        self.assertTrue(harness.stays(lambda: self.nothing_ran(main), 2.0),
                        f"a command ran: state {net_wm_state(main)}, opener called: "
                        f"{os.path.exists(self.opened)}")
        self.assertTrue(run.running())


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    import unittest
    unittest.main()
