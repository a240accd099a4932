#!/usr/bin/env python3
"""The packaged pages' policy in WebKitGTK itself, the engine the views use.

Loads each page from page_test_server (our own page server, the configured
policy) in a web view and reads back what ran and what applied. Needs a
display. Usage: webkit_policy_check.py PAGE_TEST_SERVER SNIPPET_FILE
"""

import json
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

OBSERVE = """JSON.stringify((() => {
  const bar = document.getElementById('titlebar');
  const styled = document.getElementById('inline-styled');
  const image = document.querySelector('img');
  return {
    listedScriptRan: typeof window.call === 'function' && typeof window.invoke === 'function',
    barHeight: bar ? getComputedStyle(bar).height : null,
    imageWidth: getComputedStyle(image).width,
    unlistedScriptRan: window.unlistedScriptRan === true,
    inlineHandlerRan: window.inlineHandlerRan === true,
    inlineStyleWidth: styled ? getComputedStyle(styled).width : null,
  };
})())"""

# [path, facts that must hold]
CASES = [
    ("/titlebar.html", {"listedScriptRan": True, "barHeight": "38px", "imageWidth": "22px"}),
    ("/splash.html", {"imageWidth": "280px"}),
    (
        "/injected/titlebar.html",
        {
            "listedScriptRan": True,
            "barHeight": "38px",
            "unlistedScriptRan": False,
            "inlineHandlerRan": False,
        },
    ),
    ("/injected/splash.html", {"imageWidth": "280px"}),
]
# Inline style attributes the policy must refuse (the fixture asks for 77px).
REFUSED_STYLE = {"/injected/titlebar.html", "/injected/splash.html"}


class Viewer:
    def __init__(self):
        self.window = Gtk.OffscreenWindow()
        self.window.set_default_size(1000, 420)
        self.view = WebKit2.WebView()
        self.window.add(self.view)
        self.window.show_all()
        self.loop = GLib.MainLoop()
        self.result = None
        self.view.connect("load-changed", self.on_load_changed)
        self.view.connect("load-failed", self.on_load_failed)

    def on_load_changed(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.view.evaluate_javascript(OBSERVE, -1, None, None, None, self.on_observed)

    def on_load_failed(self, _view, _event, uri, error):
        self.result = {"loadFailed": f"{uri}: {error.message}"}
        self.loop.quit()
        return True

    def on_observed(self, view, task):
        try:
            self.result = json.loads(view.evaluate_javascript_finish(task).to_string())
        except GLib.Error as error:
            self.result = {"scriptFailed": error.message}
        self.loop.quit()

    def observe(self, url):
        self.result = None
        self.view.load_uri(url)
        GLib.timeout_add_seconds(60, self.on_timeout)
        self.loop.run()
        return self.result

    def on_timeout(self):
        if self.result is None:
            self.result = {"timedOut": True}
            self.loop.quit()
        return False


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    server = subprocess.Popen([sys.argv[1], "--inject", sys.argv[2]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        origin = server.stdout.readline().decode().strip()
        if not origin:
            print("page_test_server printed no origin", file=sys.stderr)
            return 1
        viewer = Viewer()
        failures = 0
        for path, expected in CASES:
            seen = viewer.observe(origin + path)
            wrong = {key: seen.get(key) for key, value in expected.items() if seen.get(key) != value}
            if path in REFUSED_STYLE and seen.get("inlineStyleWidth") in (None, "77px"):
                wrong["inlineStyleWidth"] = seen.get("inlineStyleWidth")
            status = "ok" if not wrong else "FAILED"
            print(f"{status}: {path}" + ("" if not wrong else f": got {wrong}, whole observation {seen}"))
            failures += bool(wrong)
        print(f"{len(CASES) - failures} passed, {failures} failed")
        return 1 if failures else 0
    finally:
        server.stdin.close()
        server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
