"""What every stand-in host of Shotlyn's tests has in common: the loopback server and its start (READY line,
SIGTERM, --exit-with-parent), the request handler (keep-alive, bodies with a length or chunked, one-write answers),
the request record and the /_control/requests, /_control/reset and /_control/config routes, the route table and
the form bodies. Each host script puts this folder on sys.path and builds its own routes and answers on top.
"""

import hashlib
import html
import json
import os
import re
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit


class Answer:
    def __init__(self, status, body=b"", content_type="text/html; charset=utf-8", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = list(headers or [])


def json_answer(status, value):
    return Answer(status, json.dumps(value), "application/json")


def x(text):
    """The text escaped for an XML or HTML element's content."""
    return html.escape(str(text), quote=False)


# ---------------------------------------------------------------------------------------------- form bodies


def form_parts(request, parse_multipart, text_part):
    """The parts of a form-encoded or multipart body: parse_multipart(content type, body) for a multipart one
    (None when it is malformed), {name: text_part(bytes)} for a form-encoded one, {} for any other body or a
    form-encoded body that is not ASCII (such as a picture sent with that type)."""
    content_type = request.headers.get("Content-Type", "")
    if content_type.startswith("multipart/form-data"):
        return parse_multipart(content_type, request.body)
    if content_type.startswith("application/x-www-form-urlencoded") and request.body:
        try:
            text = request.body.decode("ascii")
        except UnicodeDecodeError:
            return {}
        return {k: text_part(v.encode("utf-8")) for k, v in parse_qsl(text, keep_blank_values=True)}
    return {}


# ---------------------------------------------------------------------------------------------- routes


# The routes of HostState's control handlers, which every host's table ends with.
CONTROL_ROUTES = [
    (("GET",), r"/_control/requests", "control_requests", "control"),
    (("POST",), r"/_control/reset", "control_reset", "control"),
    (("POST",), r"/_control/config", "control_config", "control"),
]


def compile_routes(routes):
    """[(methods, path pattern, handler name, kind)] with the patterns compiled."""
    return [(methods, re.compile(pattern), name, kind) for methods, pattern, name, kind in routes]


def find_route(routes, method, path):
    """(handler name, kind, path arguments) of the first compiled route that fits, or a status (404, 405)."""
    path_matched = False
    for methods, pattern, name, kind in routes:
        match = pattern.fullmatch(path)
        if match:
            if method in methods:
                return name, kind, match.groupdict()
            path_matched = True
    return 405 if path_matched else 404


# ---------------------------------------------------------------------------------------------- the host's state


class HostState:
    """State shared by the request threads: the switches, the request record and the control routes over them.
    A host adds configure(changes), which checks and applies a change of switches and answers them all."""

    def __init__(self, switches):
        self.lock = threading.Lock()
        self.switches = switches
        self.records = []
        self.base_url = ""
        self.connections = 0

    def switch(self, name):
        with self.lock:
            return self.switches[name]

    def record(self, entry):
        with self.lock:
            self.records.append(entry)

    def control_requests(self, request):
        with self.lock:
            return json_answer(200, self.records)

    def control_reset(self, request):
        with self.lock:
            self.records.clear()
        return json_answer(200, {})

    def control_config(self, request):
        try:
            return json_answer(200, self.configure(json.loads(request.body or b"{}")))
        except (ValueError, KeyError, AttributeError, TypeError) as error:
            return json_answer(400, {"error": str(error)})


# ---------------------------------------------------------------------------------------------- HTTP


class RequestHandler(BaseHTTPRequestHandler):
    """Reads a request, records it unless its route is a "control" one, and answers it with the host's handler of
    its route. A host's handler names its server, its compiled routes, its largest body, the type of its plain-text
    answers and its answer to a path without a route (404) or a method its route does not take (405)."""

    protocol_version = "HTTP/1.1"  # keep-alive for 1.1, and for 1.0 with "Connection: keep-alive"
    disable_nagle_algorithm = True  # or each keep-alive answer waits for the peer's delayed ACK
    max_body = 64 * 1024 * 1024
    plain_type = "text/plain"
    routes = []  # compile_routes() of (methods, path pattern, handler name, kind)
    host = None  # the HostState, set by make_server

    def setup(self):
        super().setup()
        with self.host.lock:
            self.host.connections += 1
            self.connection_id = self.host.connections

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self._serve()

    do_POST = do_PUT = do_DELETE = do_GET  # a host that takes PATCH adds it; else the base answers 501

    def _serve(self):
        target = urlsplit(self.path)
        self.route_path = target.path
        self.query_pairs = parse_qsl(target.query, keep_blank_values=True)
        self.query = dict(self.query_pairs)
        self.raw_query = target.query
        try:
            self.body = self._read_body()
        except ValueError:
            self.close_connection = True
            self._send(Answer(400, "bad request body", self.plain_type))
            return
        route = find_route(self.routes, self.command, target.path)
        if not (isinstance(route, tuple) and route[1] == "control"):
            self.host.record(self._record_entry(target))
            if self._misbehave():
                return
        if isinstance(route, int):
            self._send(self.unrouted_answer(route))
            return
        name, _, args = route
        self._send(getattr(self.host, name)(self, **args))

    def unrouted_answer(self, status):
        raise NotImplementedError

    def _misbehave(self):
        """Sleeps for the delay_ms switch before a recorded request's answer; True when no answer must follow."""
        delay_ms = self.host.switch("delay_ms")
        if delay_ms:
            time.sleep(delay_ms / 1000)
        return False

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked()
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length < 0 or length > self.max_body:
            raise ValueError("body length")
        body = self.rfile.read(length)
        if len(body) != length:
            raise ValueError("short body")
        return body

    def _read_chunked(self):
        parts, total = [], 0
        while True:
            size = int(self.rfile.readline(1024).split(b";")[0].strip(), 16)
            if size == 0:
                while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                    pass  # trailer lines
                return b"".join(parts)
            total += size
            if total > self.max_body:
                raise ValueError("body length")
            parts.append(self.rfile.read(size))
            self.rfile.readline(16)

    def _record_entry(self, target):
        """The fields of the request record that every host keeps."""
        return {
            "connection": self.connection_id,
            "request_line": self.requestline,
            "method": self.command,
            "version": self.request_version,
            "target": self.path,
            "path": target.path,
            "query": self.query,
            "raw_query": target.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_length": len(self.body),
            "body_sha256": hashlib.sha256(self.body).hexdigest(),
        }

    def _send(self, answer):
        phrase = self.responses.get(answer.status, ("",))[0]
        lines = [
            f"{self.protocol_version} {answer.status} {phrase}",
            f"Server: {self.server_version}",
            f"Date: {self.date_time_string()}",
            f"Content-Type: {answer.content_type}",
            f"Content-Length: {len(answer.body)}",
        ]
        lines += [f"{name}: {value}" for name, value in answer.headers]
        if self.close_connection:
            lines.append("Connection: close")
        elif self.request_version == "HTTP/1.0":
            lines.append("Connection: keep-alive")
        # One write, so that headers and body leave together instead of as a small segment and the rest.
        self._write_answer(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + answer.body)

    def _write_answer(self, data):
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the peer gave up waiting


def make_server(host, handler_class, port=0):
    """A threading server on 127.0.0.1 (port 0: a free one) whose handler_class serves host."""
    handler = type("BoundRequestHandler", (handler_class,), {"host": host})
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    host.base_url = f"http://127.0.0.1:{server.server_address[1]}"
    return server


# ---------------------------------------------------------------------------------------------- running


def watch_parent():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os.kill(os.getpid(), signal.SIGTERM)


def serve(server, exit_with_parent=False):
    """Prints "READY <port>" and serves until SIGTERM, Ctrl-C or (with exit_with_parent) the parent's end."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if exit_with_parent:
        threading.Thread(target=watch_parent, daemon=True).start()
    print(f"READY {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
