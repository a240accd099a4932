"""End-to-end harness: starts the real program and watches it from outside.

It runs inside the private mount and network namespaces that run-e2e sets
up, on the display that with-display provides. The fixture's test CA is
made here and trusted only inside those namespaces: a bundle of the system's
certificates plus the test CA is bind-mounted over the system bundle.
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixture"))
import certificates  # noqa: E402
import server as fixture_server  # noqa: E402

TITLE = "Dravent Pellux"
BAR_GREY = (0xE4, 0xE4, 0xE4)
APP_BLUE = (0x2B, 0x6C, 0xB0)
PAGE_ONE = (0x2F, 0x85, 0x5A)
PAGE_TWO = (0xC0, 0x56, 0x21)
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
STARTUP_TIMEOUT = 40.0
# How long any awaited event may take on a loaded machine.
EVENT_TIMEOUT = 30.0


# ---------------------------------------------------------------- session

class _Session:
    """Once per test process: the certificates and the trust for them."""

    def __init__(self):
        self.workdir = tempfile.mkdtemp(prefix="pellux-e2e-")
        self.chain = certificates.make_chain(os.path.join(self.workdir, "certs"),
                                             fixture_server.HOST)
        self._trust_test_ca()

    def _trust_test_ca(self):
        if os.environ.get("PELLUX_E2E_ISOLATED") != "1":
            raise unittest.SkipTest("run the end-to-end tests through tests/e2e/run-e2e, "
                                    "which gives them private namespaces")
        bundle = os.path.join(self.workdir, "ca-certificates.crt")
        with open(bundle, "wb") as out:
            for part in (SYSTEM_BUNDLE, self.chain.ca_cert):
                with open(part, "rb") as source:
                    out.write(source.read())
                out.write(b"\n")
        subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)

    def close(self):
        subprocess.run(["umount", SYSTEM_BUNDLE], check=False)
        shutil.rmtree(self.workdir, ignore_errors=True)


_session = None


def session():
    global _session
    if _session is None:
        _session = _Session()
    return _session


def close_session():
    global _session
    if _session is not None:
        _session.close()
        _session = None


def program(variable="PELLUX_E2E_PROGRAM"):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{variable} does not name a built program ({path!r})")
    return path


# ---------------------------------------------------------------- waiting

def wait_until(predicate, timeout, what):
    """predicate()'s first truthy value; fails the test after timeout seconds.
    what may be a function, called then for an up-to-date description."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            description = what() if callable(what) else what
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {description}")
        time.sleep(0.05)


def stays(predicate, duration):
    """Whether predicate() holds throughout duration seconds."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(0.05)
    return True


# ---------------------------------------------------------------- X11

def _on_display(display):
    """The environment of a command for display (None: the test's own)."""
    return dict(os.environ, DISPLAY=display) if display else None


def _run(*args, check=True, display=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=20,
                            env=_on_display(display))
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def windows_titled(title=TITLE):
    """Every X window whose name is exactly title, mapped or not."""
    result = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                            capture_output=True, text=True, timeout=20)
    return sorted({int(line) for line in result.stdout.split()})


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int
    map_state: str

    @property
    def viewable(self):
        return self.map_state == "IsViewable"


def geometry(window, display=None):
    """Absolute position, size and map state; None once the window is gone."""
    result = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                            timeout=20, env=_on_display(display))
    if result.returncode != 0:
        return None
    fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(\S+)", result.stdout, re.M))
    return Geometry(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]), fields["Map State"])


def net_wm_state(window):
    """The _NET_WM_STATE atoms without their prefix, e.g. {"ABOVE", "HIDDEN"}."""
    out = _run("xprop", "-id", str(window), "_NET_WM_STATE", check=False)
    return set(re.findall(r"_NET_WM_STATE_([A-Z_]+)", out))


def window_property(window, name):
    """The text xprop prints for one property ("" when not set or gone)."""
    out = _run("xprop", "-len", "64", "-id", str(window), name, check=False)
    return "" if "not found" in out or "no such" in out else out.strip()


def frame_extents(window):
    """The window manager's frame around window: (left, right, top, bottom)."""
    numbers = re.findall(r"\d+", window_property(window, "_NET_FRAME_EXTENTS").split("=")[-1])
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else None


def has_icon(window):
    return "_NET_WM_ICON" in window_property(window, "_NET_WM_ICON")


def active_window():
    out = _run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    match = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def pointer_state(display=None):
    """(x, y, the client window under the pointer or 0), or None."""
    out = _run("xdotool", "getmouselocation", display=display)
    match = re.search(r"x:(-?\d+) y:(-?\d+) screen:\d+ window:(\d+)", out)
    return tuple(int(n) for n in match.groups()) if match else None


def pointer_location(display=None):
    state = pointer_state(display)
    return state[:2] if state else None


# Not xdotool's --sync, which waits forever when the pointer is already there:
# the server's pointer position is polled instead.
def pointer_move(x, y):
    _run("xdotool", "mousemove", str(x), str(y))
    wait_until(lambda: pointer_location() == (x, y), EVENT_TIMEOUT, f"the pointer at {x},{y}")


def click(x, y, repeat=1, delay_ms=60):
    pointer_move(x, y)
    _run("xdotool", "click", "--repeat", str(repeat), "--delay", str(delay_ms), "1")


def double_click(x, y):
    """Two clicks 100 ms apart, as a person makes them."""
    click(x, y, repeat=2, delay_ms=100)


class _XCrossingEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("mode", ctypes.c_int), ("detail", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("crossing", _XCrossingEvent), ("pad", ctypes.c_long * 24)]


class GrabWatch:
    """Whether another client (the window manager, moving or resizing the
    window) has grabbed the pointer away from window, from the crossing
    events the server reports to a connection of our own."""

    _ENTER, _LEAVE = 7, 8
    _NOTIFY_GRAB, _NOTIFY_UNGRAB = 1, 2
    _CROSSING_MASKS = (1 << 4) | (1 << 5)  # EnterWindowMask | LeaveWindowMask

    def __init__(self, window):
        self._x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XSelectInput", "XSync", "XPending", "XNextEvent", "XCloseDisplay"):
            getattr(self._x, name).argtypes = [ctypes.c_void_p] + {
                "XSelectInput": [ctypes.c_ulong, ctypes.c_long], "XSync": [ctypes.c_int],
                "XNextEvent": [ctypes.POINTER(_XEvent)]}.get(name, [])
        self._display = self._x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the display")
        self._window = window
        self.held = False
        self.ever_held = False
        self._x.XSelectInput(self._display, window, self._CROSSING_MASKS)
        self._x.XSync(self._display, 0)

    def poll(self):
        """Takes in the events so far; True while the pointer is grabbed away."""
        self._x.XSync(self._display, 0)
        event = _XEvent()
        while self._x.XPending(self._display) > 0:
            self._x.XNextEvent(self._display, ctypes.byref(event))
            crossing = event.crossing
            if crossing.window != self._window:
                continue
            if event.type == self._LEAVE and crossing.mode == self._NOTIFY_GRAB:
                self.held = self.ever_held = True
            elif event.type == self._ENTER and crossing.mode == self._NOTIFY_UNGRAB:
                self.held = False
        return self.held

    def close(self):
        self._x.XCloseDisplay(self._display)


def drag(window, start, end, steps=12):
    """A press at start, a pointer path to end, a release there. The window
    manager takes the pointer once the program begins the move; every step
    from then on waits until the window has followed."""
    watch = GrabWatch(window)

    def follow(x, y):
        was = geometry(window)
        _run("xdotool", "mousemove", str(x), str(y))
        wait_until(lambda: geometry(window) != was, EVENT_TIMEOUT,
                   f"the window to follow the pointer to {x},{y}")

    try:
        pointer_move(*start)
        _run("xdotool", "mousedown", "1")
        followed = False
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            followed = watch.poll()
            if followed:
                follow(x, y)
            else:
                pointer_move(x, y)
        if not followed:
            # The move began after the last step: the window manager follows
            # only the steps it sees, so the pointer goes on to the end again.
            wait_until(watch.poll, EVENT_TIMEOUT, "the window manager to take the pointer for the move")
            follow(end[0] + 1, end[1])
            follow(*end)
        _run("xdotool", "mouseup", "1")
        wait_until(lambda: not watch.poll(), EVENT_TIMEOUT, "the window manager to end the move")
    finally:
        watch.close()


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


def request_close(window):
    """Asks the window manager to close window as its close button does
    (_NET_CLOSE_WINDOW; the window manager then sends WM_DELETE_WINDOW)."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_XClientMessageEvent)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    client_message, from_a_pager = 33, 2
    event = _XClientMessageEvent(type=client_message, send_event=1, display=display, window=window,
                                 message_type=x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0), format=32)
    event.data[1] = from_a_pager
    substructure_masks = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, substructure_masks, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


class Screenshot:
    """The whole screen, read from a binary PPM that imagemagick writes."""

    def __init__(self, display=None):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                              check=True, timeout=30, env=_on_display(display)).stdout
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not match or match.group(3) != b"255":
            raise RuntimeError("screenshot is not an 8-bit PPM")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self._pixels = data[match.end():]

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self._pixels[offset:offset + 3])

    def column_runs(self, x, y_from, y_to):
        """[(colour, count), ...] down one column, from y_from to y_to (exclusive)."""
        runs = []
        for y in range(y_from, min(y_to, self.height)):
            colour = self.pixel(x, y)
            if runs and runs[-1][0] == colour:
                runs[-1][1] += 1
            else:
                runs.append([colour, 1])
        return [(tuple(colour), count) for colour, count in runs]

    def save(self, path):
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self._pixels)


# ---------------------------------------------------------------- Wayland

class WaylandSession:
    """A weston compositor, optionally with Xwayland, for the tests of a
    Wayland session. weston needs XDG_RUNTIME_DIR (a private folder of mode
    0700); it runs as root with no further flags. It picks a free X display
    number for Xwayland itself and logs it.

    The headless backend has no seat, and Xwayland without a seat crashes at
    the first XTEST pointer event (tried: xdotool mousemove, "Caught signal
    11"). For pointer input, nested=True runs weston's X11 backend full screen
    on the test's own (outer) display instead, which gives weston a seat fed
    by that display's input: pointer_move and click go there, and weston
    passes them on to Xwayland. (XTEST input on Xwayland's own display moves
    only Xwayland's pointer, not weston's, and the next time weston picks a
    surface under its own pointer Xwayland's jumps back there: tried.)"""

    OUTPUT = (1920, 1080)

    def __init__(self, xwayland=True, nested=False):
        self.workdir = tempfile.mkdtemp(prefix="wayland-", dir=session().workdir)
        self.runtime_dir = os.path.join(self.workdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.socket = "wayland-pellux-e2e"
        self._log_path = os.path.join(self.workdir, "weston.log")
        self._log = open(self._log_path, "wb")
        self.outer_display = os.environ.get("DISPLAY") if nested else None
        backend = ["--backend=x11-backend.so", "--fullscreen"] if nested else \
            ["--backend=headless-backend.so"]
        args = ["weston", *backend, f"--width={self.OUTPUT[0]}", f"--height={self.OUTPUT[1]}",
                "--idle-time=0", f"--socket={self.socket}"]
        if xwayland:
            args.append("--xwayland")
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        if not nested:
            environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, env=environment,
                                        start_new_session=True)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime_dir, self.socket))
                   or self.process.poll() is not None, 20, "weston's Wayland socket")
        if self.process.poll() is not None:
            raise RuntimeError(f"weston did not start:\n{self.log()}")
        if nested:
            self._wait_for_full_screen()
        self.x_display = None
        if xwayland:
            found = wait_until(lambda: re.search(r"listening on display (:\d+)", self.log()),
                               20, "weston to announce its Xwayland display")
            self.x_display = found.group(1)
            # Xwayland starts at the first connection; wait until it answers.
            wait_until(lambda: subprocess.run(["xprop", "-display", self.x_display, "-root"],
                                              capture_output=True, timeout=20).returncode == 0,
                       30, "Xwayland to accept connections")

    def _wait_for_full_screen(self):
        """Waits until weston's window covers the outer display from its
        origin, so that a point of weston's (and Xwayland's) screen is the
        same point of the outer one."""
        found = wait_until(lambda: re.search(r"x11 output .*window id (\d+)", self.log()),
                           EVENT_TIMEOUT, "weston to announce its window on the outer display")
        window = int(found.group(1))
        wanted = Geometry(0, 0, *self.OUTPUT, "IsViewable")
        wait_until(lambda: geometry(window, self.outer_display) == wanted, EVENT_TIMEOUT,
                   lambda: f"weston's window full screen on the outer display "
                           f"(it is {geometry(window, self.outer_display)})")

    def pointer_move(self, x, y, window):
        """Moves the outer display's pointer to x,y and waits until weston
        has passed it on: Xwayland has its pointer there, over window."""
        _run("xdotool", "mousemove", str(x), str(y), display=self.outer_display)
        wait_until(lambda: pointer_location(self.outer_display) == (x, y), EVENT_TIMEOUT,
                   f"the outer display's pointer at {x},{y}")
        wait_until(lambda: pointer_state(self.x_display) == (x, y, window), EVENT_TIMEOUT,
                   lambda: f"Xwayland's pointer at {x},{y} over window {window} "
                           f"(it is at x, y, window = {pointer_state(self.x_display)})")

    def click(self, x, y, window):
        self.pointer_move(x, y, window)
        _run("xdotool", "click", "1", display=self.outer_display)

    def keep_failure_artifacts(self, folder, name):
        """weston's log on the error stream and, in folder when there is one,
        that log and a screenshot: Xwayland's screen, or where that cannot be
        read (a rootless Xwayland's cannot), the outer display's, on which
        weston's window shows the same."""
        sys.stderr.write(f"--- weston's log ---\n{self.log()}\n")
        if not folder:
            return
        base = os.path.join(folder, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(self._log_path, base + ".weston.log")
        if self.x_display and keep_screenshot(self.x_display, base + ".ppm"):
            return
        if self.outer_display:
            keep_screenshot(self.outer_display, base + ".outer.ppm")

    def log(self):
        with open(self._log_path, "r", errors="replace") as stream:
            return stream.read()

    def environment(self):
        """What a client of this session sees: the Wayland socket, and the
        Xwayland display when there is one (and no other X display)."""
        environment = {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": self.socket}
        if self.x_display:
            environment["DISPLAY"] = self.x_display
        return environment

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
        self._log.close()


# ---------------------------------------------------------------- the program

class ShellRun:
    """One run of the program with its own data home, stdout and stderr."""

    def __init__(self, path, data_home=None, env=None, args=()):
        self.workdir = tempfile.mkdtemp(prefix="run-", dir=session().workdir)
        self.data_home = data_home or os.path.join(self.workdir, "data")
        os.makedirs(self.data_home, exist_ok=True)
        environment = dict(os.environ)
        environment["XDG_DATA_HOME"] = self.data_home
        environment["XDG_CACHE_HOME"] = os.path.join(self.workdir, "cache")
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self._stdout = open(os.path.join(self.workdir, "stdout"), "wb")
        self._stderr = open(os.path.join(self.workdir, "stderr"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([path, *args], stdin=subprocess.DEVNULL, stdout=self._stdout,
                                        stderr=self._stderr, env=environment,
                                        start_new_session=True)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout:.0f} s") from None

    def stderr(self):
        return self._read("stderr")

    def keep_stderr(self, path):
        shutil.copyfile(os.path.join(self.workdir, "stderr"), path)

    def stdout(self):
        return self._read("stdout")

    def _read(self, name):
        with open(os.path.join(self.workdir, name), "r", errors="replace") as stream:
            return stream.read()

    def stop(self):
        if self.running():
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
        else:
            try:  # helper processes of the engine may outlive the program
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._stdout.close()
        self._stderr.close()


def keep_screenshot(display, path):
    """Saves display's screen (None: the test's own) at path; whether it could be read."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        Screenshot(display).save(path)
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        sys.stderr.write(f"no screenshot of the failure on {display or 'the display'}: {error}\n")
        return False
    sys.stderr.write(f"screen at the failure: {path}\n")
    return True


def is_splash(window, scale=1):
    g = geometry(window)
    return g is not None and g.width == 420 * scale and g.height == 420 * scale


class ShellTestCase(unittest.TestCase):
    """A test that runs the fixture program against a fixture of its own."""

    scale = 1
    fixture_mode = "trusted"
    scenario = {}

    @classmethod
    def setUpClass(cls):
        cls.session = session()

    def setUp(self):
        self.fixture = fixture_server.Fixture(self.session.chain, self.scenario_for_test(),
                                              self.fixture_mode).start()
        self.addCleanup(self.fixture.stop)
        self.runs = []

    def tearDown(self):
        failed = self._outcome_failed()
        if failed:
            self.keep_failure_artifacts(os.environ.get("PELLUX_E2E_ARTIFACTS"))
        for run in self.runs:
            if failed:
                sys.stderr.write(f"--- stderr of the program (pid {run.pid}) ---\n{run.stderr()}\n")
            run.stop()

    def keep_failure_artifacts(self, folder):
        """At a failure, while the test's processes still run: the screen, in
        folder when there is one."""
        if folder:
            keep_screenshot(None, os.path.join(folder, self.id() + ".ppm"))

    def _outcome_failed(self):
        # Python 3.11 records a failure in the result and leaves the outcome's
        # success as it was.
        outcome = getattr(self, "_outcome", None)
        if outcome is None:
            return False
        if not getattr(outcome, "success", True):
            return True
        result = getattr(outcome, "result", None)
        recorded = getattr(result, "failures", []) + getattr(result, "errors", [])
        return any(test is self for test, _ in recorded)

    def scenario_for_test(self):
        return self.scenario

    def start_shell(self, path=None, data_home=None, env=None):
        environment = {"GDK_SCALE": str(self.scale)} if self.scale != 1 else {}
        environment.update(env or {})
        run = ShellRun(path or program(), data_home, environment)
        self.runs.append(run)
        return run

    # The two windows, told apart by size.
    def splash_window(self):
        found = [w for w in windows_titled() if is_splash(w, self.scale)]
        return found[0] if found else None

    def main_window(self):
        found = [w for w in windows_titled() if not is_splash(w, self.scale)]
        return found[0] if found else None

    def wait_for_splash(self):
        return wait_until(lambda: (w := self.splash_window()) and geometry(w).viewable and w,
                          STARTUP_TIMEOUT, "the splash window to be shown")

    def wait_for_reveal(self):
        """Waits until "main" is shown and "splash" is gone; returns main's window."""
        def revealed():
            main = self.main_window()
            g = main and geometry(main)
            return g and g.viewable and self.splash_window() is None and main
        return wait_until(revealed, STARTUP_TIMEOUT, '"main" shown and "splash" gone')

    # Tests that click the bar wait until it has painted: a click before lands nowhere.
    clicks_the_bar = False

    def start_and_reveal(self, **kwargs):
        """Starts the program and waits until "main" is shown (and, for tests that
        click the bar, until the bar has painted)."""
        run = self.start_shell(**kwargs)
        main = self.wait_for_reveal()
        if self.clicks_the_bar:
            self.wait_for_bar(main)
        return run, main

    def wait_for_bar(self, main, display=None):
        """Waits until the bar has painted its red close circle where control_point
        finds it, as seen on display (None: the test's own)."""
        seen = []

        def painted():
            seen[:] = [Screenshot(display).pixel(*control_point(main, "close", self.scale))]
            red, green, blue = seen[0]
            return red > 200 and green < 150 and blue < 150
        wait_until(painted, EVENT_TIMEOUT, lambda: f"the bar to paint its close circle (the pixel there is {seen})")

    def wait_for_load_report(self, path, nav_type=None, after=0, timeout=EVENT_TIMEOUT):
        def matches(report):
            return (report.get("kind") == "load" and report.get("path") == path
                    and (nav_type is None or report.get("nav_type") == nav_type))
        found = wait_until(lambda: [r for r in self.fixture.reports() if matches(r)][after:],
                           timeout, f"the fixture to report a load of {path}"
                           f"{' by ' + nav_type if nav_type else ''}")
        return found[0]

    def click_link_over_page(self, main):
        """A person's click near the remote page's lower left corner (away from
        the windows the program centres over it), once the page with the
        link_over_page scenario has put its link there."""
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "link_over_page", EVENT_TIMEOUT),
                        "the page never put its link over itself")
        click(*self.point_in(main, 60, geometry(main).height // self.scale - 60))

    def point_in(self, window, dx, dy):
        """Absolute screen point at (dx, dy) logical pixels inside window."""
        g = geometry(window)
        return g.x + dx * self.scale, g.y + dy * self.scale


# Where the title bar's controls are, in logical pixels from the window's
# top-left corner (right-hand ones from its right edge): 10 px bar padding,
# 24 px logo cell and 12 px gap before the 32 px arrows; at the right end
# 10 + 3 px padding and three 13 px circles 8 px apart.
BAR_MIDDLE_Y = 19


def control_point(window, name, scale=1):
    g = geometry(window)
    width = g.width // scale
    dx = {
        "back": 62,
        "forward": 94,
        "maximize": width - 62,
        "minimize": width - 41,
        "close": width - 20,
        "bar": width // 2,
    }[name]
    return g.x + dx * scale, g.y + BAR_MIDDLE_Y * scale
