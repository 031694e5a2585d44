#!/usr/bin/python3
"""Stand-in image host for Shotlyn: a loopback HTTP server that speaks the parts of the image service's
API that Shotlyn uses, version 2 (XML answers, OAuth 1.0a; account.py) and version 3 (JSON answers, OAuth 2;
api_v3.py, whose docstring is the contract of that version), stores the pictures in a folder and serves their links.

It prints "READY <port>" on standard output once it listens. Tests read what it received from
GET /_control/requests (or the --log file) and change its failure switches with POST /_control/config (the answer
shows every switch, the client secret as "<hidden>"). Each recorded request holds request_line, method, version,
target, path, query, raw_query, headers (Authorization included), body_length, body_sha256, form (the text fields
of a urlencoded or multipart body) and files ({field: {"filename", "size"}} of a multipart body).
"""

import argparse
import json
import os
import secrets
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
from urllib.parse import urlsplit

from account import ACCOUNT_SWITCHES, DEFAULT_CONSUMER_KEY, DEFAULT_CONSUMER_SECRET, AccountApi, random_text
from api_v3 import (DEFAULT_CLIENT_ID, DEFAULT_CLIENT_SECRET, SECRET_SWITCHES, V3_SWITCHES, ApiV3,
                    check_v3_switches, form_fields, form_parts)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "standin"))
import standin  # noqa: E402
from standin import Answer, HostState, json_answer, x  # noqa: E402

XML_HEAD = '<?xml version="1.0" encoding="utf-8"?>\n'
MAX_BODY = 256 * 1024 * 1024
DRIP_PIECES = 16
STREAM_CHUNK = 64 * 1024

# The switches a test may change at run time; the values are the defaults.
DEFAULT_SWITCHES = {
    "fail_status": 0,  # answer uploads with this status and an error answer (200 too: an error without links)
    "fail_message": "",  # the error text for fail_status (a fitting default when empty)
    "delay_ms": 0,  # sleep before answering any request
    "maintenance": False,  # answer uploads (anonymous and into the account) with the maintenance page
    "bad_rate_header": False,  # X-RateLimit-Remaining: abc
    "no_rate_headers": False,  # leave the rate-limit headers out
    "rate_limited": False,  # answer uploads with 429
    "drop_connection": False,  # read the request, then close without answering
    "original_override": None,  # text of the <original> link instead of the real one
    "page_override": None,  # text of the <imgur_page> link instead of the real one
    "delete_page_override": None,  # text of the <delete_page> link instead of the real one
    "upload_answer": None,  # raw text of a successful upload's answer instead of the XML
    "anon_remaining": 1250,  # uploads left; counts down, 429 at 0
    "rate_reset": 0,  # X-RateLimit-Reset in Unix seconds
    "latest_version": 316,  # the version-check answer's number
    "version_answer": None,  # raw version-check text instead of the two lines
    # Misbehaving answers to every request that is not a control request:
    "endless_answer": False,  # 200 without a length, then bytes until the peer hangs up
    "huge_answer": 0,  # 200 with this many bytes of filler (0: off)
    "drip_ms": 0,  # the real answer in DRIP_PIECES pieces, this long apart (slow but moving)
    "trickle_ms": 0,  # the real answer a byte at a time, this long apart (moving, but hardly)
    "redirect_to": None,  # a base URL: answer with redirect_status and Location: redirect_to + target,
    #                       unless the request already came to that URL's host and port
    "redirect_status": 307,
    **ACCOUNT_SWITCHES,
    **V3_SWITCHES,
}

STATUS_MESSAGES = {
    400: "Bad request",
    401: "Authentication required",
    403: "Permission denied",
    404: "Not found",
    429: "Rate limit exceeded. Please wait until the limit resets.",
    500: "Internal server error",
}


# ---------------------------------------------------------------------------------------------- pictures


class NotAPicture(ValueError):
    pass


def _jpeg_size(data):
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            raise NotAPicture("damaged JPEG marker")
        marker = data[pos + 1]
        if marker == 0xFF:  # fill byte
            pos += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            pos += 2
            continue
        (length,) = struct.unpack(">H", data[pos + 2 : pos + 4])
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            if pos + 9 > len(data):
                break
            height, width = struct.unpack(">HH", data[pos + 5 : pos + 9])
            return width, height
        pos += 2 + length
    raise NotAPicture("JPEG without a frame header")


def _bmp_size(data):
    if len(data) < 26:
        raise NotAPicture("short BMP")
    (header_size,) = struct.unpack("<I", data[14:18])
    if header_size == 12:
        return struct.unpack("<HH", data[18:22])
    width, height = struct.unpack("<ii", data[18:26])
    return abs(width), abs(height)


def sniff_picture(data):
    """(mime type, file extension, width, height) of a PNG, JPEG, GIF or BMP picture."""
    if data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) >= 24 and data[12:16] == b"IHDR":
        width, height = struct.unpack(">II", data[16:24])
        return "image/png", "png", width, height
    if data.startswith(b"\xff\xd8\xff"):
        return ("image/jpeg", "jpg") + _jpeg_size(data)
    if data[:6] in (b"GIF87a", b"GIF89a") and len(data) >= 10:
        return ("image/gif", "gif") + struct.unpack("<HH", data[6:10])
    if data.startswith(b"BM"):
        return ("image/bmp", "bmp") + _bmp_size(data)
    raise NotAPicture("not a PNG, JPEG, GIF or BMP picture")


MIME_BY_EXT = {"png": "image/png", "jpg": "image/jpeg", "gif": "image/gif", "bmp": "image/bmp"}


class PictureStore:
    """Pictures as HASH.ext files with a HASH.json beside each, so a restart keeps serving them."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.pictures = {}
        for name in os.listdir(folder):
            if name.endswith(".json"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    meta = json.load(f)
                self.pictures[meta["hash"]] = meta

    def add(self, data, ext):
        with self.lock:
            while True:
                image_hash = random_text(7)
                if image_hash not in self.pictures:
                    break
            meta = {"hash": image_hash, "ext": ext, "deletehash": secrets.token_hex(8)[:15]}
            with open(self._path(image_hash, ext), "wb") as f:
                f.write(data)
            with open(self._path(image_hash, "json"), "w", encoding="utf-8") as f:
                json.dump(meta, f)
            self.pictures[image_hash] = meta
        return meta

    def get(self, image_hash):
        with self.lock:
            return self.pictures.get(image_hash)

    def read(self, meta):
        with open(self._path(meta["hash"], meta["ext"]), "rb") as f:
            return f.read()

    def by_deletehash(self, deletehash):
        with self.lock:
            return next((m for m in self.pictures.values() if m["deletehash"] == deletehash), None)

    def delete(self, meta):
        with self.lock:
            self.pictures.pop(meta["hash"], None)
            for ext in (meta["ext"], "json"):
                try:
                    os.remove(self._path(meta["hash"], ext))
                except FileNotFoundError:
                    pass

    def _path(self, image_hash, ext):
        return os.path.join(self.folder, image_hash + "." + ext)


# ---------------------------------------------------------------------------------------------- answers


def xml_answer(status, body, headers=None):
    return Answer(status, XML_HEAD + body, "text/xml; charset=utf-8", headers)


def error_answer(status, message, request, headers=None):
    params = ", ".join(f"{k} = {v}" for k, v in request.query_pairs if k != "key")
    body = (
        f"<error><message>{x(message)}</message><request>{x(request.route_path)}</request>"
        f"<method>{request.command.lower()}</method><format>xml</format>"
        f"<parameters>{x(params)}</parameters></error>"
    )
    return xml_answer(status, body, headers)


def html_page(status, title, content):
    page = (
        f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{x(title)}</title></head>"
        f"<body>{content}</body></html>\n"
    )
    return Answer(status, page)


def not_found(request):
    return html_page(404, "Not found", "<h1>Not found</h1>")


def maintenance_page():
    return html_page(
        200,
        "Down for maintenance",
        "<h1>Scheduled maintenance</h1><p>The image service is down for scheduled maintenance. "
        "Please try again shortly.</p>",
    )


# ---------------------------------------------------------------------------------------------- the host


class ImageHost(ApiV3, AccountApi, HostState):
    """State shared by the request threads: the pictures, the switches, the account and the request record."""

    def __init__(self, store_folder, anon_key="", anon_limit=1250, log_path=None, switches=None,
                 consumer_key=DEFAULT_CONSUMER_KEY, consumer_secret=DEFAULT_CONSUMER_SECRET,
                 client_id=DEFAULT_CLIENT_ID, client_secret=DEFAULT_CLIENT_SECRET):
        self.init_account(consumer_key, consumer_secret)
        self.init_v3()
        self.store = PictureStore(store_folder)
        self.anon_key = anon_key
        self.anon_limit = anon_limit
        HostState.__init__(self, {
            **DEFAULT_SWITCHES,
            "anon_remaining": anon_limit,
            "rate_reset": (int(time.time()) // 3600 + 1) * 3600,
            "client_id": client_id,
            "client_secret": client_secret,
            **(switches or {}),
        })
        self.log_path = log_path

    def configure(self, changes):
        unknown = set(changes) - set(DEFAULT_SWITCHES)
        if unknown:
            raise KeyError(", ".join(sorted(unknown)))
        check_v3_switches(changes)
        with self.lock:
            self.switches.update(changes)
            shown = dict(self.switches)
        shown.update((name, "<hidden>") for name in SECRET_SWITCHES)
        return shown

    def record(self, entry):
        with self.lock:
            self.records.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def take_upload_slot(self):
        """Counts one anonymous upload down; False when none is left."""
        with self.lock:
            if self.switches["anon_remaining"] <= 0:
                return False
            self.switches["anon_remaining"] -= 1
            return True

    def rate_headers(self):
        with self.lock:
            s = dict(self.switches)
        if s["no_rate_headers"]:
            return []
        remaining = "abc" if s["bad_rate_header"] else str(max(s["anon_remaining"], 0))
        return [
            ("X-RateLimit-Limit", str(self.anon_limit)),
            ("X-RateLimit-Remaining", remaining),
            ("X-RateLimit-Reset", str(s["rate_reset"])),
        ]

    # ----- helpers of the account side and version 3

    def answer(self, status, body, content_type, headers=None):
        return Answer(status, body, content_type, headers)

    def fail_text(self, status):
        return self.switch("fail_message") or STATUS_MESSAGES.get(status, "Request failed")

    def plain_answer(self, status, text):
        return Answer(status, text, "text/plain; charset=utf-8")

    def page(self, status, title, content):
        return html_page(status, title, content)

    def xml(self, status, body, headers):
        return xml_answer(status, body, headers)

    def maintenance(self):
        return maintenance_page()

    def account_error(self, status, message, request, headers=None):
        return error_answer(status, message, request, headers)

    def sniff(self, data):
        try:
            mime, ext, width, height = sniff_picture(data)
        except (NotAPicture, struct.error) as error:
            raise ValueError(str(error)) from error
        return mime, ext, width, height

    def control_account(self, request):
        state = self.account_state(request)
        state["v3"] = self.v3_state()
        return json_answer(200, state)

    def album_page(self, request, album_id):
        return self.v3_album_page(album_id) or super().album_page(request, album_id)

    # ----- routes

    def upload(self, request):
        if self.switch("maintenance"):
            return maintenance_page()
        fail_status = self.switch("fail_status")
        if fail_status:
            return error_answer(fail_status, self.fail_text(fail_status), request, self.rate_headers())
        if self.switch("rate_limited"):
            return error_answer(429, STATUS_MESSAGES[429], request, self.rate_headers())
        key = request.query.get("key", "")
        if not key:
            return error_answer(401, "Authentication required: an API key is missing", request)
        if self.anon_key and key != self.anon_key:
            return error_answer(403, "Invalid API key", request)
        if request.query.get("type", "file") != "file":
            return error_answer(400, "Unsupported upload type", request, self.rate_headers())
        if not request.body:
            return error_answer(400, "No image data was sent to the upload API", request, self.rate_headers())
        try:
            mime, ext, width, height = sniff_picture(request.body)
        except (NotAPicture, struct.error):
            message = "Image format not supported, or image is corrupt."
            return error_answer(400, message, request, self.rate_headers())
        if not self.take_upload_slot():
            return error_answer(429, STATUS_MESSAGES[429], request, self.rate_headers())
        meta = self.store.add(request.body, ext)
        raw = self.switch("upload_answer")
        if raw is not None:
            return Answer(200, raw, "text/xml; charset=utf-8", self.rate_headers())
        return xml_answer(200, self._upload_xml(request, meta, mime, width, height), self.rate_headers())

    def _upload_xml(self, request, meta, mime, width, height):
        base, h, ext = self.base_url, meta["hash"], meta["ext"]
        image = (
            f"<name>{x(request.query.get('name', ''))}</name>"
            f"<title>{x(request.query.get('title', ''))}</title>"
            f"<caption></caption><hash>{h}</hash><deletehash>{meta['deletehash']}</deletehash>"
            f"<datetime>{time.strftime('%Y-%m-%d %H:%M:%S')}</datetime><type>{mime}</type>"
            f"<animated>false</animated><width>{width}</width><height>{height}</height>"
            f"<size>{len(request.body)}</size><views>0</views><bandwidth>0</bandwidth>"
        )
        links = (
            f"{self.main_links_xml(meta)}<small_square>{base}/{h}s.{ext}</small_square>"
            f"<large_thumbnail>{base}/{h}l.{ext}</large_thumbnail>"
        )
        return f"<upload><image>{image}</image><links>{links}</links></upload>"

    def main_links_xml(self, meta):
        """The original, page and delete links of a picture, each replaced by its override switch if set."""
        base, h, ext = self.base_url, meta["hash"], meta["ext"]
        links = [
            ("original", f"{base}/{h}.{ext}"),
            ("imgur_page", f"{base}/{h}"),
            ("delete_page", f"{base}/delete/{meta['deletehash']}"),
        ]
        overrides = {"original": "original_override", "imgur_page": "page_override",
                     "delete_page": "delete_page_override"}
        parts = []
        for name, link in links:
            override = self.switch(overrides[name])
            parts.append(f"<{name}>{x(link if override is None else override)}</{name}>")
        return "".join(parts)

    def picture_file(self, request, image_hash, ext):
        meta = self.store.get(image_hash)
        if meta is None and image_hash[-1:] in ("s", "l"):  # thumbnails are the original
            meta = self.store.get(image_hash[:-1])
        if meta is None or meta["ext"] != ext:
            return not_found(request)
        return Answer(200, self.store.read(meta), MIME_BY_EXT[ext])

    def picture_page(self, request, image_hash):
        meta = self.store.get(image_hash)
        if meta is None:
            return not_found(request)
        src = f"/{image_hash}.{meta['ext']}"
        return html_page(200, image_hash, f'<h1>{image_hash}</h1><p><img src="{src}" alt="{image_hash}"></p>')

    def delete_page(self, request, deletehash):
        meta = self.store.by_deletehash(deletehash)
        if meta is None:
            return not_found(request)
        if request.command == "POST":
            self.forget_picture(meta["hash"])
            self.store.delete(meta)
            return html_page(200, "Deleted", "<h1>The picture has been deleted.</h1>")
        form = (
            f'<h1>Delete this picture?</h1><p><img src="/{meta["hash"]}.{meta["ext"]}" alt=""></p>'
            f'<form method="post" action="/delete/{deletehash}">'
            '<button type="submit">Confirm delete</button></form>'
        )
        return html_page(200, "Delete picture", form)

    def version_check(self, request):
        if request.query.get("app") != "Shotlyn":
            return not_found(request)
        text = self.switch("version_answer")
        if text is None:
            text = f"Shotlyn\r\n{self.switch('latest_version')}\r\n"
        return Answer(200, text, "text/plain; charset=utf-8")



PICTURE_FILE = r"/(?P<image_hash>[A-Za-z0-9]+)\.(?P<ext>png|jpg|gif|bmp)"

# (methods, path pattern, handler name, kind). "api" routes obey the upload failure switches, "control"
# routes are neither recorded nor delayed, "web" routes are the pages a browser opens.
ROUTES = [
    (("POST",), r"/2/upload\.xml", "upload", "api"),
    (("GET",), r"/oauth/request_token", "oauth_request_token", "api"),
    (("GET",), r"/oauth/authorize", "oauth_authorize", "web"),
    (("GET",), r"/oauth/access_token", "oauth_access_token", "api"),
    (("GET",), r"/2/account", "account_info", "api"),
    (("GET",), r"/2/account/albums", "account_albums", "api"),
    (("POST",), r"/2/account/albums", "account_create_album", "api"),
    (("GET", "POST", "DELETE"), r"/2/account/albums/(?P<album_id>[A-Za-z0-9]+)", "account_album", "api"),
    (("GET",), r"/2/account/images_count", "account_images_count", "api"),
    (("POST",), r"/2/account/images", "account_upload", "api"),
    (("DELETE",), r"/2/account/images/(?P<image_hash>[A-Za-z0-9]+)", "account_delete_image", "api"),
    (("POST",), r"/3/(?:image|upload)", "v3_upload", "api"),
    (("DELETE",), r"/3/image/(?P<image_id>[A-Za-z0-9]+)", "v3_delete_image", "api"),
    (("GET",), r"/3/account/me", "v3_account_me", "api"),
    (("GET",), r"/3/account/me/images/count", "v3_images_count", "api"),
    (("GET",), r"/3/account/me/albums/count", "v3_albums_count", "api"),
    (("GET",), r"/3/account/me/albums", "v3_albums", "api"),
    (("POST",), r"/3/album", "v3_create_album", "api"),
    (("DELETE",), r"/3/album/(?P<album_id>[A-Za-z0-9]+)", "v3_delete_album", "api"),
    (("GET",), r"/3/album/(?P<album_id>[A-Za-z0-9]+)/images", "v3_album_images", "api"),
    (("GET",), r"/3/credits", "v3_credits", "api"),
    (("GET",), r"/oauth2/authorize", "oauth2_authorize", "web"),
    (("POST",), r"/oauth2/token", "oauth2_token", "api"),
    (("POST",), r"/_control/expire_tokens", "control_expire_tokens", "control"),
    (("GET",), r"/a/(?P<album_id>[A-Za-z0-9]+)", "album_page", "web"),
    (("GET",), r"/_control/account", "control_account", "control"),
    (("GET",), r"/apps/versioncheck\.php", "version_check", "web"),
    (("GET", "POST"), r"/delete/(?P<deletehash>[A-Za-z0-9]+)", "delete_page", "web"),
    (("GET",), PICTURE_FILE, "picture_file", "web"),
    (("GET",), r"/(?P<image_hash>[A-Za-z0-9]+)", "picture_page", "web"),
    *standin.CONTROL_ROUTES,
]
COMPILED_ROUTES = standin.compile_routes(ROUTES)


# ---------------------------------------------------------------------------------------------- HTTP


class RequestHandler(standin.RequestHandler):
    server_version = "ShotlynImageHost/1.0"
    max_body = MAX_BODY
    routes = COMPILED_ROUTES

    def _serve(self):
        self.drip_ms = 0
        self.trickle_ms = 0
        super()._serve()

    def unrouted_answer(self, status):
        return Answer(status, "", "text/plain") if status == 405 else not_found(self)

    def _misbehave(self):
        """Applies the delay, the dropped connection, the redirect and the misbehaving answers; True when no
        answer must follow."""
        super()._misbehave()
        if self.host.switch("drop_connection"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return True
        target = self.host.switch("redirect_to")
        if target and self.headers.get("Host", "") != urlsplit(target).netloc:
            location = target.rstrip("/") + self.path
            self._send(Answer(self.host.switch("redirect_status"), "", "text/plain", [("Location", location)]))
            return True
        if self.host.switch("endless_answer"):
            self._stream(None)
            return True
        huge = self.host.switch("huge_answer")
        if huge:
            self._stream(huge)
            return True
        self.drip_ms = self.host.switch("drip_ms")
        self.trickle_ms = self.host.switch("trickle_ms")
        return False

    def _stream(self, length):
        """A 200 answer of filler: length bytes, or without a length until the peer hangs up."""
        self.close_connection = True
        lines = [f"{self.protocol_version} 200 OK", "Content-Type: text/xml; charset=utf-8", "Connection: close"]
        if length is not None:
            lines.append(f"Content-Length: {length}")
        chunk = b"<x>" + b"a" * (STREAM_CHUNK - 7) + b"</x>"
        try:
            self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
            left = length
            while left is None or left > 0:
                piece = chunk if left is None else chunk[: min(left, len(chunk))]
                self.wfile.write(piece)
                if left is not None:
                    left -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _record_entry(self, target):
        return {
            "connection": self.connection_id,
            "tcp_nodelay": bool(self.connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY)),
            **super()._record_entry(target),
            **self._form_record(),
        }

    def _form_record(self):
        parts = form_parts(self) or {}
        fields = form_fields(parts)
        files = {name: {"filename": filename, "size": len(data)}
                 for name, (filename, data) in parts.items() if name not in fields}
        return {"form": fields, "files": files}

    def _write_answer(self, data):
        drip_ms, trickle_ms = getattr(self, "drip_ms", 0), getattr(self, "trickle_ms", 0)
        self.drip_ms = self.trickle_ms = 0
        if drip_ms:
            self._drip(data, drip_ms)
        elif trickle_ms:
            self._drip(data, trickle_ms, 1)
        else:
            self.wfile.write(data)

    def _drip(self, data, drip_ms, size=None):
        size = size or -(-len(data) // DRIP_PIECES)
        try:
            for start in range(0, len(data), size):
                if start:
                    time.sleep(drip_ms / 1000)
                self.wfile.write(data[start : start + size])
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the peer gave up waiting


def make_server(host, port=0):
    return standin.make_server(host, RequestHandler, port)


# ---------------------------------------------------------------------------------------------- command line


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Stand-in image host for Shotlyn (loopback only). Prints 'READY <port>' once listening."
    )
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    p.add_argument("--store", help="folder for the pictures (default: a temporary folder)")
    p.add_argument("--log", help="append a JSON line for every request received")
    p.add_argument("--anon-key", default="", help="the only anonymous key accepted (default: any non-empty)")
    p.add_argument("--anon-limit", type=int, default=1250, help="anonymous uploads allowed")
    p.add_argument("--latest-version", type=int, default=316, help="newest version in the version check")
    p.add_argument(
        "--version-answer", help="raw text of the version check answer instead of the two lines (\\n works)"
    )
    p.add_argument("--fail-status", type=int, default=0, help="answer uploads with this status and an error")
    p.add_argument("--fail-message", default="", help="error text for --fail-status")
    p.add_argument("--delay-ms", type=int, default=0, help="wait this long before answering any request")
    p.add_argument("--maintenance", action="store_true", help="answer uploads with the maintenance page")
    p.add_argument("--bad-rate-header", action="store_true", help="send X-RateLimit-Remaining: abc")
    p.add_argument("--no-rate-headers", action="store_true", help="send no X-RateLimit-* headers")
    p.add_argument("--rate-limited", action="store_true", help="answer uploads with 429")
    p.add_argument("--drop-connection", action="store_true", help="close connections without answering")
    p.add_argument("--original-override", help="text of the <original> link in upload answers")
    p.add_argument("--upload-answer", help="raw text of successful upload answers instead of the XML")
    p.add_argument("--consumer-key", default=DEFAULT_CONSUMER_KEY, help="the application's consumer key")
    p.add_argument("--consumer-secret", default=DEFAULT_CONSUMER_SECRET, help="the application's consumer secret")
    p.add_argument("--client-id", default=DEFAULT_CLIENT_ID, help="the application's client id (version 3)")
    p.add_argument("--client-secret", default=DEFAULT_CLIENT_SECRET,
                   help="the application's client secret (version 3)")
    p.add_argument("--exit-with-parent", action="store_true", help="end when the starting process ends")
    return p.parse_args(argv)


def switches_from(args):
    switches = {
        name: getattr(args, name)
        for name in (
            "fail_status", "fail_message", "delay_ms", "maintenance", "bad_rate_header", "no_rate_headers",
            "rate_limited", "drop_connection", "original_override", "upload_answer", "latest_version",
            "version_answer",
        )
    }
    if args.version_answer is not None:
        switches["version_answer"] = args.version_answer.encode("utf-8").decode("unicode_escape")
    return switches


def main(argv=None):
    args = parse_args(argv)
    temp_store = None if args.store else tempfile.mkdtemp(prefix="shotlyn-imagehost-")
    store = args.store or temp_store
    os.makedirs(store, mode=0o700, exist_ok=True)
    host = ImageHost(store, args.anon_key, args.anon_limit, args.log, switches_from(args), args.consumer_key,
                     args.consumer_secret, args.client_id, args.client_secret)
    try:
        standin.serve(make_server(host, args.port), args.exit_with_parent)
    finally:
        if temp_store:
            shutil.rmtree(temp_store, ignore_errors=True)


if __name__ == "__main__":
    main()
