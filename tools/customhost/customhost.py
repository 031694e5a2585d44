#!/usr/bin/python3
"""Stand-in custom host for Shotlyn: a loopback HTTP server that answers uploads the way three kinds of small
self-hosted upload servers do, one under each path, for the custom uploaders (.sxcu) of the tests.

  POST /json/upload   multipart (the picture in the part "file"), a JSON body ({"name": ..., ...}) or the
                      picture's bytes; needs the header "X-Api-Token: <token>" (--token). Answers
                      {"success": true, "files": [{"name", "url", "thumb": {"url"}, "delete_url"}]}; a wrong or
                      missing token: 401 {"success": false, "error": {"message": "Invalid token"}}.
  POST /text/upload   multipart (any file part) or a form-encoded body; the answer is the link as text/plain.
  POST /xml/upload    multipart (any file part) or the picture's bytes; answers
                      <upload><links><original/><thumbnail/><delete/></links></upload>.
  GET  /f/<id>.<ext>  a stored upload (also /f/<id>_thumb.<ext>).
  GET  /delete/<id>/<secret>   a confirmation page; POST to it deletes the upload.

It prints "READY <port>" on standard output once it listens. GET /_control/requests gives every request
received (control requests aside), oldest first: request_line, method, version, target, path, query, raw_query,
headers ([name, value] pairs), body_length, body_sha256, body_base64, form (the text fields of a form-encoded or
multipart body) and files ({field: {"filename", "content_type", "size"}} of a multipart body).
POST /_control/reset forgets them; POST /_control/config changes the switches (DEFAULT_SWITCHES) and answers
all of them; an unknown switch is refused with 400.
"""

import argparse
import base64
import hashlib
import html
import json
import os
import re
import secrets
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

MAX_BODY = 64 * 1024 * 1024
DEFAULT_TOKEN = "standin-token"

# The switches a test may change at run time; the values are the defaults.
DEFAULT_SWITCHES = {
    "fail_status": 0,  # answer uploads with this status and the endpoint's kind of error answer
    "fail_message": "",  # the error text for fail_status ("Upload failed" when empty)
    "answer_without_url": False,  # a successful answer that holds no link to the upload
    "delay_ms": 0,  # sleep before answering any request that is not a control request
}


class Answer:
    def __init__(self, status, body=b"", content_type="text/html; charset=utf-8"):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type


def json_answer(status, value):
    return Answer(status, json.dumps(value), "application/json")


def text_answer(status, text):
    return Answer(status, text, "text/plain; charset=utf-8")


def xml_answer(status, body):
    return Answer(status, '<?xml version="1.0" encoding="utf-8"?>\n' + body, "application/xml; charset=utf-8")


def html_page(status, title, content):
    title = html.escape(title)
    page = f"<!DOCTYPE html>\n<html><head><title>{title}</title></head><body>{content}</body></html>\n"
    return Answer(status, page)


def x(text):
    return html.escape(str(text), quote=False)


def parse_multipart(content_type, body):
    """{name: (file name or None, content type, bytes)} of a multipart body; None when it is malformed."""
    match = re.search(r'boundary="?([^";]+)"?', content_type)
    if not match:
        return None
    sections = body.split(b"--" + match.group(1).encode("latin-1"))
    if len(sections) < 2 or not sections[-1].startswith(b"--"):
        return None
    parts = {}
    for section in sections[1:-1]:
        if not section.startswith(b"\r\n") or not section.endswith(b"\r\n"):
            return None
        head, separator, data = section[2:-2].partition(b"\r\n\r\n")
        if not separator:
            return None
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            name, colon, value = line.partition(":")
            if not colon:
                return None
            headers[name.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        name = re.search(r'(?:^|;)\s*name="([^"]*)"', disposition)
        if not name:
            return None
        filename = re.search(r'filename="([^"]*)"', disposition)
        parts[name.group(1)] = (filename.group(1) if filename else None,
                                headers.get("content-type", ""), data)
    return parts


def form_parts(request):
    """form_parts of a form-encoded or multipart body, {} for any other body, None for a malformed multipart one."""
    content_type = request.headers.get("Content-Type", "")
    if content_type.startswith("multipart/form-data"):
        return parse_multipart(content_type, request.body)
    if content_type.startswith("application/x-www-form-urlencoded") and request.body:
        try:
            text = request.body.decode("ascii")
        except UnicodeDecodeError:
            return {}
        return {k: (None, "", v.encode("utf-8")) for k, v in parse_qsl(text, keep_blank_values=True)}
    return {}


def extension_of(filename, default):
    ext = os.path.splitext(filename or "")[1][1:].lower()
    return ext if re.fullmatch(r"[a-z0-9]{1,5}", ext) else default


class Upload:
    """What an upload request carries: the file's bytes, its name and type, and the form's text fields."""

    def __init__(self, data, filename, content_type, fields=None):
        self.data = data
        self.filename = filename
        self.content_type = content_type
        self.fields = fields or {}


class CustomHost:
    """State shared by the request threads: the uploads, the switches and the request record."""

    def __init__(self, token=DEFAULT_TOKEN, switches=None):
        self.token = token
        self.lock = threading.Lock()
        self.switches = dict(DEFAULT_SWITCHES)
        self.switches.update(switches or {})
        self.records = []
        self.files = {}  # id -> {"data", "content_type", "ext", "secret"}
        self.base_url = ""
        self.connections = 0

    def switch(self, name):
        with self.lock:
            return self.switches[name]

    def configure(self, changes):
        if not isinstance(changes, dict):
            raise TypeError("the switches are a JSON object")
        unknown = set(changes) - set(DEFAULT_SWITCHES)
        if unknown:
            raise KeyError(", ".join(sorted(unknown)))
        with self.lock:
            self.switches.update(changes)
            return dict(self.switches)

    def record(self, entry):
        with self.lock:
            self.records.append(entry)

    def store(self, upload, default_ext):
        ext = extension_of(upload.filename, default_ext)
        with self.lock:
            file_id = secrets.token_hex(5)
            secret = secrets.token_hex(8)
            self.files[file_id] = {"data": upload.data, "content_type": upload.content_type, "ext": ext,
                                   "secret": secret}
        base = self.base_url
        return {
            "id": file_id,
            "url": f"{base}/f/{file_id}.{ext}",
            "thumb": f"{base}/f/{file_id}_thumb.{ext}",
            "delete": f"{base}/delete/{file_id}/{secret}",
        }

    def failure(self):
        """(status, message) when the fail_status switch is on, else None."""
        status = self.switch("fail_status")
        if not status:
            return None
        return status, self.switch("fail_message") or "Upload failed"

    # ----- the request's upload

    @staticmethod
    def upload_of(request, file_field=None):
        """The Upload a request carries, or an error text."""
        content_type = request.headers.get("Content-Type", "")
        if content_type.startswith(("multipart/form-data", "application/x-www-form-urlencoded")):
            parts = form_parts(request)
            if parts is None:
                return "Malformed multipart body"
            fields = {name: data.decode("utf-8", "replace") for name, (filename, _, data) in parts.items()
                      if filename is None}
            files = [(name, part) for name, part in parts.items() if part[0] is not None]
            if file_field is not None:
                files = [(name, part) for name, part in files if name == file_field]
            if files:
                _, (filename, part_type, data) = files[0]
                return Upload(data, filename, part_type, fields)
            if content_type.startswith("multipart/form-data") or file_field is not None:
                return f'No file in the field "{file_field}"' if file_field else "No file was sent"
            return Upload(request.body, "form.txt", "text/plain", fields)
        if not request.body:
            return "No file was sent"
        return Upload(request.body, request.query.get("name", "upload.bin"), content_type)

    # ----- routes

    def json_upload(self, request):
        if request.headers.get("X-Api-Token", "") != self.token:
            return json_answer(401, {"success": False, "error": {"message": "Invalid token"}})
        failure = self.failure()
        if failure:
            return json_answer(failure[0], {"success": False, "error": {"message": failure[1]}})
        if request.headers.get("Content-Type", "").startswith("application/json"):
            try:
                value = json.loads(request.body)
            except ValueError as error:
                return json_answer(400, {"success": False, "error": {"message": f"Invalid JSON: {error}"}})
            if not isinstance(value, dict) or not isinstance(value.get("name"), str):
                return json_answer(400, {"success": False, "error": {"message": "The JSON has no name"}})
            upload = Upload(request.body, value["name"], "application/json", value)
        else:
            upload = self.upload_of(request, "file")
            if isinstance(upload, str):
                return json_answer(400, {"success": False, "error": {"message": upload}})
        links = self.store(upload, "png")
        entry = {"name": upload.filename}
        if not self.switch("answer_without_url"):
            entry.update(url=links["url"], thumb={"url": links["thumb"]}, delete_url=links["delete"])
        return json_answer(200, {"success": True, "files": [entry]})

    def text_upload(self, request):
        failure = self.failure()
        if failure:
            return text_answer(failure[0], failure[1])
        upload = self.upload_of(request)
        if isinstance(upload, str):
            return text_answer(400, upload)
        links = self.store(upload, "png")
        return text_answer(200, "" if self.switch("answer_without_url") else links["url"])

    def xml_upload(self, request):
        failure = self.failure()
        if failure:
            return xml_answer(failure[0], f"<upload><error><message>{x(failure[1])}</message></error></upload>")
        upload = self.upload_of(request)
        if isinstance(upload, str):
            return xml_answer(400, f"<upload><error><message>{x(upload)}</message></error></upload>")
        links = self.store(upload, "png")
        original = "" if self.switch("answer_without_url") else f"<original>{x(links['url'])}</original>"
        return xml_answer(
            200,
            f"<upload><links>{original}<thumbnail>{x(links['thumb'])}</thumbnail>"
            f"<delete>{x(links['delete'])}</delete></links></upload>",
        )

    def file(self, request, file_id, thumb, ext):
        with self.lock:
            meta = self.files.get(file_id)
        if meta is None or meta["ext"] != ext:
            return html_page(404, "Not found", "<h1>Not found</h1>")
        return Answer(200, meta["data"], meta["content_type"] or "application/octet-stream")

    def delete(self, request, file_id, secret):
        with self.lock:
            meta = self.files.get(file_id)
            if meta is None or not secrets.compare_digest(meta["secret"], secret):
                meta = None
            elif request.command == "POST":
                del self.files[file_id]
        if meta is None:
            return html_page(404, "Not found", "<h1>Not found</h1>")
        if request.command == "POST":
            return html_page(200, "Deleted", "<h1>The file has been deleted.</h1>")
        return html_page(200, "Delete file", f'<h1>Delete this file?</h1><form method="post" '
                         f'action="/delete/{file_id}/{secret}"><button type="submit">Delete</button></form>')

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
        except (ValueError, KeyError, TypeError) as error:
            return json_answer(400, {"error": str(error)})


# (methods, path pattern, handler name, control: neither recorded nor delayed)
ROUTES = [
    (("POST", "PUT"), r"/json/upload", "json_upload", False),
    (("POST", "PUT"), r"/text/upload", "text_upload", False),
    (("POST", "PUT"), r"/xml/upload", "xml_upload", False),
    (("GET",), r"/f/(?P<file_id>[0-9a-f]+)(?P<thumb>_thumb)?\.(?P<ext>[a-z0-9]+)", "file", False),
    (("GET", "POST"), r"/delete/(?P<file_id>[0-9a-f]+)/(?P<secret>[0-9a-f]+)", "delete", False),
    (("GET",), r"/_control/requests", "control_requests", True),
    (("POST",), r"/_control/reset", "control_reset", True),
    (("POST",), r"/_control/config", "control_config", True),
]
COMPILED_ROUTES = [(methods, re.compile(pattern), name, control) for methods, pattern, name, control in ROUTES]


def find_route(method, path):
    """(handler name, control, path arguments), or a status (404, 405) when nothing fits."""
    path_matched = False
    for methods, pattern, name, control in COMPILED_ROUTES:
        match = pattern.fullmatch(path)
        if match:
            if method in methods:
                return name, control, match.groupdict()
            path_matched = True
    return 405 if path_matched else 404


class RequestHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    server_version = "ShotlynCustomHost/1.0"
    host = None  # a CustomHost, set by make_server

    def setup(self):
        super().setup()
        with self.host.lock:
            self.host.connections += 1
            self.connection_id = self.host.connections

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self._serve()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_GET

    def _serve(self):
        target = urlsplit(self.path)
        self.query = dict(parse_qsl(target.query, keep_blank_values=True))
        try:
            self.body = self._read_body()
        except ValueError:
            self.close_connection = True
            self._send(text_answer(400, "bad request body"))
            return
        route = find_route(self.command, target.path)
        if not (isinstance(route, tuple) and route[1]):
            self.host.record(self._record_entry(target))
            delay_ms = self.host.switch("delay_ms")
            if delay_ms:
                time.sleep(delay_ms / 1000)
        if isinstance(route, int):
            self._send(text_answer(route, "Not found" if route == 404 else "Method not allowed"))
            return
        name, _, args = route
        self._send(getattr(self.host, name)(self, **args))

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            parts, total = [], 0
            while True:
                size = int(self.rfile.readline(1024).split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(parts)
                total += size
                if total > MAX_BODY:
                    raise ValueError("body length")
                parts.append(self.rfile.read(size))
                self.rfile.readline(16)
        length = int(self.headers.get("Content-Length", "0") or 0)
        if length < 0 or length > MAX_BODY:
            raise ValueError("body length")
        body = self.rfile.read(length)
        if len(body) != length:
            raise ValueError("short body")
        return body

    def _record_entry(self, target):
        parts = form_parts(self) or {}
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
            "body_base64": base64.b64encode(self.body).decode("ascii"),
            "form": {name: data.decode("utf-8", "replace") for name, (filename, _, data) in parts.items()
                     if filename is None},
            "files": {name: {"filename": filename, "content_type": part_type, "size": len(data)}
                      for name, (filename, part_type, data) in parts.items() if filename is not None},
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
        if self.close_connection:
            lines.append("Connection: close")
        elif self.request_version == "HTTP/1.0":
            lines.append("Connection: keep-alive")
        try:
            self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + answer.body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the peer gave up waiting


def make_server(host, port=0):
    handler = type("BoundRequestHandler", (RequestHandler,), {"host": host})
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    host.base_url = f"http://127.0.0.1:{server.server_address[1]}"
    return server


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Stand-in custom upload host for Shotlyn (loopback only). Prints 'READY <port>' once listening."
    )
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    p.add_argument("--token", default=DEFAULT_TOKEN, help="the X-Api-Token that /json/upload accepts")
    p.add_argument("--fail-status", type=int, default=0, help="answer uploads with this status and an error")
    p.add_argument("--fail-message", default="", help="error text for --fail-status")
    p.add_argument("--answer-without-url", action="store_true", help="successful answers without the link")
    p.add_argument("--delay-ms", type=int, default=0, help="wait this long before answering any request")
    p.add_argument("--exit-with-parent", action="store_true", help="end when the starting process ends")
    return p.parse_args(argv)


def watch_parent():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os.kill(os.getpid(), signal.SIGTERM)


def main(argv=None):
    args = parse_args(argv)
    switches = {name: getattr(args, name) for name in DEFAULT_SWITCHES}
    host = CustomHost(args.token, switches)
    server = make_server(host, args.port)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if args.exit_with_parent:
        threading.Thread(target=watch_parent, daemon=True).start()
    print(f"READY {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
