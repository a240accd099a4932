"""The program's page route against other local users, floods of connections,
held connections and the local host name at other ports."""

import re
import socket
import subprocess
import threading
import unittest

import harness
from harness import wait_until

LOCAL = "http://pellux.localhost"
# Another local user; the tests run as root, so setpriv can become it.
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
HELD = 70  # more than the 64 workers that the route once had

# A client that any user can run: "exchange PORT REQUEST" prints the repr of
# what it received; "bursts PORT" makes 10 bursts of 100 connections, each
# connecting, waiting half a second and closing.
CLIENT = r"""
import socket, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
if mode == "exchange":
    data = b""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(sys.argv[3].encode("latin-1"))
        while chunk := s.recv(65536):
            data += chunk
    except OSError:
        pass
    sys.stdout.write(repr(data))
else:
    for burst in range(10):
        held = []
        for i in range(100):
            try:
                held.append(socket.create_connection(("127.0.0.1", port), timeout=10))
            except OSError:
                pass
        time.sleep(0.5)
        for s in held:
            s.close()
    sys.stdout.write("done")
"""


def run_client(*args, as_nobody=False):
    command = (AS_NOBODY if as_nobody else []) + ["/usr/bin/python3", "-c", CLIENT, *map(str, args)]
    return subprocess.run(command, capture_output=True, text=True, timeout=120, cwd="/").stdout


def route_port(pid):
    """The loopback port that the program's page route listens on."""
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, timeout=20).stdout
    for line in out.splitlines():
        match = re.search(r"127\.0\.0\.1:(\d+)\s.*pid=%d," % pid, line)
        if match:
            return int(match.group(1))
    return None


def exchange(port, request):
    """Everything the route answers this process's request with."""
    data = b""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(request.encode("latin-1"))
        while chunk := s.recv(65536):
            data += chunk
    return data


def parse(response):
    head, _, body = response.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in lines[1:])
    return int(lines[0].split()[1]), headers, body


def local_get(path):
    return f"GET {LOCAL}{path} HTTP/1.1\r\nHost: pellux.localhost\r\nConnection: close\r\n\r\n"


class Upstream:
    """A plain TCP service on loopback that counts its connections, answers a
    WebSocket handshake with 101, an ordinary request with a small page, and
    holds every connection open until it is stopped."""

    def __init__(self, port=0):
        self._server = socket.create_server(("127.0.0.1", port), backlog=1024)
        self.port = self._server.getsockname()[1]
        self._lock = threading.Lock()
        self._connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def accepted(self):
        with self._lock:
            return len(self._connections)

    def _accept(self):
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            with self._lock:
                self._connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = connection.recv(65536)
                if not chunk:
                    return
                data += chunk
            if b"upgrade: websocket" in data.lower():
                connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                   b"Connection: Upgrade\r\n\r\n")
            elif not data.startswith(b"CONNECT"):
                page = b"<!doctype html><title>another service</title>"
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                                   % len(page) + page)
            while connection.recv(65536):
                pass
        except OSError:
            pass

    def stop(self):
        self._server.close()
        with self._lock:
            for connection in self._connections:
                connection.close()


class PageRoute(harness.ShellTestCase):
    scenario = {"go_when_told": True}

    def setUp(self):
        super().setUp()
        self.upstream = Upstream()
        self.addCleanup(self.upstream.stop)

    def start_with_route(self):
        run, main = self.start_and_reveal()
        self.wait_for_load_report("/app")
        port = wait_until(lambda: route_port(run.pid), 20, "the page route to listen")
        return run, main, port

    def assert_serves_packaged_pages(self, port):
        status, headers, body = parse(exchange(port, local_get("/splash.html")))
        self.assertEqual(status, 200)
        self.assertIn(b"Dravent Pellux", body)

    def test_bursts_of_connections_leave_the_program_running_and_serving(self):
        run, _, port = self.start_with_route()
        self.assertEqual(run_client("bursts", port, as_nobody=True), "done")
        self.assertEqual(run_client("bursts", port), "done")
        self.assertTrue(run.running(), run.stderr())
        self.assert_serves_packaged_pages(port)

    def test_another_users_connect_and_get_are_closed_unanswered(self):
        run, _, port = self.start_with_route()
        upstream = f"127.0.0.1:{self.upstream.port}"
        requests = [
            f"CONNECT {upstream} HTTP/1.1\r\nHost: {upstream}\r\n\r\n",
            f"GET http://{upstream}/ HTTP/1.1\r\nHost: {upstream}\r\nConnection: close\r\n\r\n",
            f"GET {LOCAL}/titlebar.html HTTP/1.1\r\nX-Platform-Page-Id: 1\r\nConnection: close\r\n\r\n",
        ]
        for request in requests:
            with self.subTest(request=request.split("\r\n")[0]):
                self.assertEqual(run_client("exchange", port, request, as_nobody=True), "b''")
        self.assertEqual(self.upstream.accepted, 0)
        # The program's own user still goes through.
        self.assertTrue(run_client("exchange", port, requests[1]).startswith("b'HTTP/1.1 200 OK"))
        self.assertEqual(self.upstream.accepted, 1)

    def test_a_bad_escape_in_a_local_path_gets_the_page_servers_answer(self):
        _, _, port = self.start_with_route()
        status, headers, body = parse(exchange(port, local_get("/%zz")))
        self.assertEqual((status, headers.get("Content-Type"), body), (500, "text/plain", b"asset not found: %zz"))
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), LOCAL)

    def test_the_local_host_name_at_another_port_reaches_no_other_service(self):
        other = Upstream(8080)
        self.addCleanup(other.stop)
        run, _, port = self.start_with_route()
        self.fixture.tell_go("http://pellux.localhost:8080/x")
        self.assertTrue(self.fixture.wait_for_report(lambda r: r.get("kind") == "going", 20))
        status, _, _ = parse(exchange(port, "GET http://pellux.localhost:8080/x HTTP/1.1\r\n"
                                            "Host: pellux.localhost:8080\r\nConnection: close\r\n\r\n"))
        self.assertEqual(status, 403)
        self.assertTrue(harness.stays(lambda: other.accepted == 0, 2.0), "the other service was reached")
        self.assertTrue(run.running())

    def test_held_heads_tunnels_and_websockets_leave_the_title_bar_page_loading(self):
        run, main, port = self.start_with_route()
        upstream = f"127.0.0.1:{self.upstream.port}"
        held = []
        for _ in range(HELD):
            for first_bytes in (f"GET {LOCAL}/titlebar.html HTTP/1.1\r\nHost: pell",
                                f"CONNECT {upstream} HTTP/1.1\r\n\r\n",
                                f"GET ws://{upstream}/ws HTTP/1.1\r\nHost: {upstream}\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"):
                client = socket.create_connection(("127.0.0.1", port), timeout=20)
                self.addCleanup(client.close)
                client.sendall(first_bytes.encode())
                held.append(client)
        # Each relay is open once its client has the answer that comes through it.
        for client in held[1::3]:
            self.assertIn(b"200 Connection Established", client.recv(4096))
        for client in held[2::3]:
            self.assertIn(b"101 Switching Protocols", client.recv(4096))

        self.assert_serves_packaged_pages(port)
        # The remote view goes to the title-bar page: its grey bar appears
        # at the top of the view, below the program's own title bar.
        self.fixture.tell_go(LOCAL + "/titlebar.html")
        g = harness.geometry(main)
        point = (g.x + g.width // 2, g.y + 38 + 19)
        wait_until(lambda: harness.Screenshot().pixel(*point) == harness.BAR_GREY, 30,
                   lambda: f"the title-bar page in the remote view (pixel {harness.Screenshot().pixel(*point)})")
        self.assertTrue(run.running())


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
