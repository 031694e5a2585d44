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
import html
import json
import os
import re
import secrets
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "standin"))
import standin  # noqa: E402
from standin import Answer, HostState, json_answer, x  # noqa: E402

MAX_BODY = 64 * 1024 * 1024
DEFAULT_TOKEN = "standin-token"

# The switches a test may change at run time; the values are the defaults.
DEFAULT_SWITCHES = {
    "fail_status": 0,  # answer uploads with this status and the endpoint's kind of error answer
    "fail_message": "",  # the error text for fail_status ("Upload failed" when empty)
    "answer_without_url": False,  # a successful answer that holds no link to the upload
    "delay_ms": 0,  # sleep before answering any request that is not a control request
}


def text_answer(status, text):
    return Answer(status, text, "text/plain; charset=utf-8")


def xml_answer(status, body):
    return Answer(status, '<?xml version="1.0" encoding="utf-8"?>\n' + body, "application/xml; charset=utf-8")


def html_page(status, title, content):
    title = html.escape(title)
    page = f"<!DOCTYPE html>\n<html><head><title>{title}</title></head><body>{content}</body></html>\n"
    return Answer(status, page)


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
    """{name: (file name or None, content type, bytes)} of a form-encoded or multipart body, {} for any other body,
    None for a malformed multipart one."""
    return standin.form_parts(request, parse_multipart, lambda data: (None, "", data))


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


class CustomHost(HostState):
    """State shared by the request threads: the uploads, the switches and the request record."""

    def __init__(self, token=DEFAULT_TOKEN, switches=None):
        super().__init__({**DEFAULT_SWITCHES, **(switches or {})})
        self.token = token
        self.files = {}  # id -> {"data", "content_type", "ext", "secret"}

    def configure(self, changes):
        if not isinstance(changes, dict):
            raise TypeError("the switches are a JSON object")
        unknown = set(changes) - set(DEFAULT_SWITCHES)
        if unknown:
            raise KeyError(", ".join(sorted(unknown)))
        with self.lock:
            self.switches.update(changes)
            return dict(self.switches)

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


# (methods, path pattern, handler name, kind); "control" routes are neither recorded nor delayed.
ROUTES = [
    (("POST", "PUT"), r"/json/upload", "json_upload", "upload"),
    (("POST", "PUT"), r"/text/upload", "text_upload", "upload"),
    (("POST", "PUT"), r"/xml/upload", "xml_upload", "upload"),
    (("GET",), r"/f/(?P<file_id>[0-9a-f]+)(?P<thumb>_thumb)?\.(?P<ext>[a-z0-9]+)", "file", "web"),
    (("GET", "POST"), r"/delete/(?P<file_id>[0-9a-f]+)/(?P<secret>[0-9a-f]+)", "delete", "web"),
    *standin.CONTROL_ROUTES,
]
COMPILED_ROUTES = standin.compile_routes(ROUTES)


class RequestHandler(standin.RequestHandler):
    server_version = "ShotlynCustomHost/1.0"
    max_body = MAX_BODY
    plain_type = "text/plain; charset=utf-8"
    routes = COMPILED_ROUTES
    do_PATCH = standin.RequestHandler.do_GET  # routed like the others (404 or 405)

    def unrouted_answer(self, status):
        return text_answer(status, "Not found" if status == 404 else "Method not allowed")

    def _record_entry(self, target):
        parts = form_parts(self) or {}
        return {
            **super()._record_entry(target),
            "body_base64": base64.b64encode(self.body).decode("ascii"),
            "form": {name: data.decode("utf-8", "replace") for name, (filename, _, data) in parts.items()
                     if filename is None},
            "files": {name: {"filename": filename, "content_type": part_type, "size": len(data)}
                      for name, (filename, part_type, data) in parts.items() if filename is not None},
        }


def make_server(host, port=0):
    return standin.make_server(host, RequestHandler, port)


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


def main(argv=None):
    args = parse_args(argv)
    switches = {name: getattr(args, name) for name in DEFAULT_SWITCHES}
    host = CustomHost(args.token, switches)
    standin.serve(make_server(host, args.port), args.exit_with_parent)


if __name__ == "__main__":
    main()
