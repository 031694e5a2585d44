"""Tests of the stand-in image host over real HTTP on loopback."""

import hashlib
import http.client
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagehost  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imagehost.py")


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    chunks = chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    return b"\x89PNG\r\n\x1a\n" + chunks


def jpeg(width, height):
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    sof0 = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + app0 + sof0 + b"\xff\xd9"


def bmp(width, height):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(info), 0, 0, 54) + info


GIF = b"GIF89a" + struct.pack("<HH", 7, 5) + b"\x00\x00\x00;"

# The header set the program sends with an upload.
CLIENT_HEADERS = {
    "User-Agent": "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.9.0.3) Gecko/2008092417 "
    "Firefox/3.0.3",
    "Accept": "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Content-Type": "application/x-www-form-urlencoded",
}
UPLOAD_PATH = "/2/upload.xml?key=0123456789abcdef0123456789abcdef&type=file&name=my%20shot.png_Shotlyn"


def xml_item(text, name):
    match = re.search(f"<{name}>(.*?)</{name}>", text)
    return match.group(1) if match else None


class HostCase(unittest.TestCase):
    """An in-process host on a free port, fresh for each test."""

    host_options = {}

    def setUp(self):
        self.store = tempfile.TemporaryDirectory()
        self.host = imagehost.ImageHost(self.store.name, **self.host_options)
        self.server = imagehost.make_server(self.host)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.store.cleanup()

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            answer = conn.getresponse()
            return answer, answer.read()
        finally:
            conn.close()

    def upload(self, body, path=UPLOAD_PATH):
        return self.request("POST", path, body, CLIENT_HEADERS)

    def configure(self, **switches):
        answer, _ = self.request("POST", "/_control/config", json.dumps(switches))
        self.assertEqual(answer.status, 200)

    def records(self):
        _, body = self.request("GET", "/_control/requests")
        return json.loads(body)


class UploadTest(HostCase):
    def test_upload_answer_is_the_compact_xml_with_working_links(self):
        picture = png(3, 2)
        answer, body = self.upload(picture)
        text = body.decode()
        self.assertEqual(answer.status, 200)
        self.assertTrue(text.startswith('<?xml version="1.0" encoding="utf-8"?>\n<upload><image><name>'))
        self.assertEqual(text.count("\n"), 1)
        self.assertEqual(xml_item(text, "name"), "my shot.png_Shotlyn")
        self.assertEqual(xml_item(text, "title"), "")
        self.assertEqual(
            [xml_item(text, k) for k in ("type", "width", "height", "size", "animated")],
            ["image/png", "3", "2", str(len(picture)), "false"],
        )
        self.assertRegex(xml_item(text, "datetime"), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        h, dh = xml_item(text, "hash"), xml_item(text, "deletehash")
        base = f"http://127.0.0.1:{self.port}"
        self.assertEqual(xml_item(text, "original"), f"{base}/{h}.png")
        self.assertEqual(xml_item(text, "imgur_page"), f"{base}/{h}")
        self.assertEqual(xml_item(text, "delete_page"), f"{base}/delete/{dh}")
        self.assertEqual(xml_item(text, "small_square"), f"{base}/{h}s.png")
        self.assertEqual(xml_item(text, "large_thumbnail"), f"{base}/{h}l.png")

        for link in ("original", "small_square", "large_thumbnail"):
            served, data = self.request("GET", xml_item(text, link)[len(base) :])
            self.assertEqual(
                (served.status, served.getheader("Content-Type"), data), (200, "image/png", picture)
            )
        page, html = self.request("GET", f"/{h}")
        self.assertEqual(page.status, 200)
        self.assertIn(f'src="/{h}.png"', html.decode())

    def test_rate_limit_headers_count_down(self):
        self.configure(rate_reset=1700000000)
        first, _ = self.upload(png(1, 1))
        second, _ = self.upload(png(1, 1))
        self.assertEqual(first.getheader("X-RateLimit-Limit"), "1250")
        self.assertEqual(first.getheader("X-RateLimit-Remaining"), "1249")
        self.assertEqual(second.getheader("X-RateLimit-Remaining"), "1248")
        self.assertEqual(second.getheader("X-RateLimit-Reset"), "1700000000")

    def test_type_and_size_come_from_the_picture_itself(self):
        cases = [
            (png(640, 480), "image/png", "png", 640, 480),
            (jpeg(1024, 768), "image/jpeg", "jpg", 1024, 768),
            (GIF, "image/gif", "gif", 7, 5),
            (bmp(300, 200), "image/bmp", "bmp", 300, 200),
            (bmp(300, -200), "image/bmp", "bmp", 300, 200),  # top-down rows
        ]
        for picture, mime, ext, width, height in cases:
            with self.subTest(mime=mime, height=height):
                answer, body = self.upload(picture)
                text = body.decode()
                self.assertEqual(answer.status, 200)
                self.assertEqual(
                    [xml_item(text, k) for k in ("type", "width", "height")], [mime, str(width), str(height)]
                )
                self.assertTrue(xml_item(text, "original").endswith("." + ext))

    def test_rejected_uploads_answer_with_the_error_form(self):
        cases = [
            ("not a picture", b"hello world", UPLOAD_PATH, 400),
            ("empty body", b"", UPLOAD_PATH, 400),
            ("truncated JPEG", jpeg(10, 10)[:8], UPLOAD_PATH, 400),
            ("no key", png(1, 1), "/2/upload.xml?type=file&name=a", 401),
            ("other type", png(1, 1), "/2/upload.xml?key=k&type=url&name=a", 400),
        ]
        for label, body, path, status in cases:
            with self.subTest(label):
                answer, text = self.upload(body, path)
                self.assertEqual(answer.status, status)
                self.assertRegex(
                    text.decode(),
                    r'^<\?xml version="1.0" encoding="utf-8"\?>\n<error><message>[^<]+</message>'
                    r"<request>/2/upload.xml</request><method>post</method><format>xml</format>"
                    r"<parameters>[^<]*</parameters></error>$",
                )
        self.assertEqual(os.listdir(self.store.name), [])

    def test_remaining_uploads_run_out_with_429(self):
        self.configure(anon_remaining=1)
        first, _ = self.upload(png(1, 1))
        second, body = self.upload(png(1, 1))
        self.assertEqual((first.status, first.getheader("X-RateLimit-Remaining")), (200, "0"))
        self.assertEqual(second.status, 429)
        self.assertIn("Rate limit exceeded", xml_item(body.decode(), "message"))


class KeyCheckTest(HostCase):
    host_options = {"anon_key": "0123456789abcdef0123456789abcdef"}

    def test_only_the_configured_key_is_accepted(self):
        self.assertEqual(self.upload(png(1, 1))[0].status, 200)
        answer, body = self.upload(png(1, 1), "/2/upload.xml?key=ffff&type=file&name=a")
        self.assertEqual(answer.status, 403)
        self.assertNotIn("ffff", body.decode())  # a key is never echoed back


class PagesTest(HostCase):
    def test_delete_page_asks_then_deletes(self):
        _, body = self.upload(png(2, 2))
        text = body.decode()
        h, dh = xml_item(text, "hash"), xml_item(text, "deletehash")
        page, html = self.request("GET", f"/delete/{dh}")
        self.assertEqual(page.status, 200)
        self.assertIn(f'<form method="post" action="/delete/{dh}">', html.decode())
        self.assertEqual(self.request("GET", f"/{h}.png")[0].status, 200)  # asking deletes nothing

        done, _ = self.request("POST", f"/delete/{dh}")
        self.assertEqual(done.status, 200)
        for path in (f"/{h}.png", f"/{h}", f"/delete/{dh}"):
            self.assertEqual(self.request("GET", path)[0].status, 404, path)

    def test_unknown_paths_and_wrong_extensions_are_not_found(self):
        _, body = self.upload(png(2, 2))
        h = xml_item(body.decode(), "hash")
        for path in ("/nothing.png", f"/{h}.jpg", "/a/b", "/delete/zzz", "/2/account.xml"):
            with self.subTest(path):
                self.assertEqual(self.request("GET", path)[0].status, 404)
        self.assertEqual(self.request("GET", UPLOAD_PATH)[0].status, 405)

    def test_version_check(self):
        answer, body = self.request("GET", "/apps/versioncheck.php?app=Shotlyn")
        self.assertEqual(answer.getheader("Content-Type"), "text/plain; charset=utf-8")
        self.assertEqual(body, b"Shotlyn\r\n316\r\n")
        self.configure(latest_version=317)
        self.assertEqual(self.request("GET", "/apps/versioncheck.php?app=Shotlyn")[1], b"Shotlyn\r\n317\r\n")
        self.configure(version_answer="317")
        self.assertEqual(self.request("GET", "/apps/versioncheck.php?app=Shotlyn")[1], b"317")
        self.assertEqual(self.request("GET", "/apps/versioncheck.php?app=Other")[0].status, 404)


class SwitchTest(HostCase):
    def test_failure_switches_shape_the_upload_answer(self):
        cases = [
            ({"fail_status": 500}, 500, "Internal server error", None),
            ({"fail_status": 403, "fail_message": "Banned"}, 403, "Banned", None),
            ({"fail_status": 200}, 200, "Request failed", None),  # an error answer without links
            ({"rate_limited": True, "rate_reset": 1700000123}, 429, "Rate limit exceeded", "1700000123"),
        ]
        for switches, status, message, reset in cases:
            with self.subTest(switches):
                self.configure(**imagehost.DEFAULT_SWITCHES)
                self.configure(**switches)
                answer, body = self.upload(png(1, 1))
                self.assertEqual(answer.status, status)
                self.assertIn(message, xml_item(body.decode(), "message"))
                if reset:
                    self.assertEqual(answer.getheader("X-RateLimit-Reset"), reset)
        self.assertEqual(os.listdir(self.store.name), [])

    def test_header_and_link_switches(self):
        self.configure(maintenance=True)
        answer, body = self.upload(png(1, 1))
        self.assertEqual(answer.status, 200)
        self.assertIn(b"Scheduled maintenance", body)

        self.configure(maintenance=False, bad_rate_header=True)
        self.assertEqual(self.upload(png(1, 1))[0].getheader("X-RateLimit-Remaining"), "abc")

        self.configure(bad_rate_header=False, no_rate_headers=True)
        answer, _ = self.upload(png(1, 1))
        self.assertEqual([h for h in answer.headers if h.lower().startswith("x-ratelimit")], [])

        for override in ("abc", "ftp://x"):
            self.configure(original_override=override)
            self.assertEqual(xml_item(self.upload(png(1, 1))[1].decode(), "original"), override)

        self.configure(no_rate_headers=False, upload_answer="<upload><links></links><links></links></upload>")
        answer, body = self.upload(png(1, 1))
        self.assertEqual((answer.status, body), (200, b"<upload><links></links><links></links></upload>"))
        self.assertIsNotNone(answer.getheader("X-RateLimit-Remaining"))

    def test_delay_and_dropped_connection(self):
        self.configure(delay_ms=300)
        started = time.monotonic()
        self.assertEqual(self.request("GET", "/apps/versioncheck.php?app=Shotlyn")[0].status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

        self.configure(delay_ms=0, drop_connection=True)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionResetError)):
            self.upload(png(1, 1))
        self.assertEqual(self.records()[-1]["path"], "/2/upload.xml")  # received, then dropped

    def test_link_overrides_reach_every_main_link(self):
        self.configure(original_override="a:b", page_override="file:///etc/passwd",
                       delete_page_override="javascript:alert(1)")
        body = self.upload(png(1, 1))[1].decode()
        self.assertEqual([xml_item(body, n) for n in ("original", "imgur_page", "delete_page")],
                         ["a:b", "file:///etc/passwd", "javascript:alert(1)"])

    def test_redirect_goes_elsewhere_once(self):
        self.configure(redirect_to=f"http://localhost:{self.port}", redirect_status=308)
        answer, _ = self.upload(png(1, 1))
        self.assertEqual(answer.status, 308)
        self.assertEqual(answer.getheader("Location"), f"http://localhost:{self.port}{UPLOAD_PATH}")
        conn = http.client.HTTPConnection("localhost", self.port, timeout=10)
        conn.request("POST", UPLOAD_PATH, png(1, 1), CLIENT_HEADERS)
        self.assertEqual(conn.getresponse().status, 200)  # arrived at the named host: served
        conn.close()

    def test_endless_huge_and_dripping_answers(self):
        self.configure(endless_answer=True)
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        sock.sendall(b"GET /apps/versioncheck.php?app=Shotlyn HTTP/1.0\r\n\r\n")
        received = 0
        while received < 4 * imagehost.STREAM_CHUNK:
            received += len(sock.recv(65536))
        sock.close()  # the host stops writing once the peer has gone

        self.configure(endless_answer=False, huge_answer=300000)
        answer, body = self.request("GET", "/apps/versioncheck.php?app=Shotlyn")
        self.assertEqual((answer.status, len(body)), (200, 300000))

        self.configure(huge_answer=0, drip_ms=40)
        started = time.monotonic()
        answer, body = self.request("GET", "/apps/versioncheck.php?app=Shotlyn")
        self.assertEqual((answer.status, body), (200, b"Shotlyn\r\n316\r\n"))
        self.assertGreaterEqual(time.monotonic() - started, 0.04 * (imagehost.DRIP_PIECES // 2))

    def test_unknown_switch_is_refused(self):
        answer, body = self.request("POST", "/_control/config", json.dumps({"fail_staus": 500}))
        self.assertEqual(answer.status, 400)
        self.assertIn("fail_staus", body.decode())


class RecordTest(HostCase):
    def raw_exchange(self, sock, request):
        sock.sendall(request)
        answer = http.client.HTTPResponse(sock)
        answer.begin()
        return answer, answer.read()

    def test_request_is_recorded_exactly_as_received(self):
        picture = png(4, 4)
        head = (
            f"POST {UPLOAD_PATH}&title=a%2Bb HTTP/1.0\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(picture)}\r\n"
            "Connection: keep-alive\r\nAccept-Language: en-us,en;q=0.5\r\n\r\n"
        )
        with socket.create_connection(("127.0.0.1", self.port)) as sock:
            answer, _ = self.raw_exchange(sock, head.encode() + picture)
            self.assertEqual(answer.status, 200)
        [entry] = self.records()
        self.assertEqual(entry["request_line"], f"POST {UPLOAD_PATH}&title=a%2Bb HTTP/1.0")
        self.assertEqual(entry["method"], "POST")
        self.assertEqual(entry["path"], "/2/upload.xml")
        self.assertEqual(entry["query"]["name"], "my shot.png_Shotlyn")
        self.assertEqual(entry["query"]["title"], "a+b")
        self.assertTrue(entry["raw_query"].endswith("&name=my%20shot.png_Shotlyn&title=a%2Bb"))
        self.assertEqual(
            [name for name, _ in entry["headers"]],
            ["Host", "Content-Type", "Content-Length", "Connection", "Accept-Language"],
        )
        self.assertEqual(entry["headers"][4], ["Accept-Language", "en-us,en;q=0.5"])
        self.assertEqual(entry["body_length"], len(picture))
        self.assertEqual(entry["body_sha256"], hashlib.sha256(picture).hexdigest())
        self.assertTrue(entry["tcp_nodelay"])

        self.assertEqual(self.request("POST", "/_control/reset")[0].status, 200)
        self.assertEqual(self.records(), [])  # control requests are not recorded either

    def test_keep_alive_for_http_1_0_only_when_asked(self):
        version_check = b"GET /apps/versioncheck.php?app=Shotlyn HTTP/1.0\r\n"
        with socket.create_connection(("127.0.0.1", self.port)) as sock:
            for _ in range(2):
                answer, body = self.raw_exchange(sock, version_check + b"Connection: keep-alive\r\n\r\n")
                self.assertEqual((answer.status, answer.getheader("Connection")), (200, "keep-alive"))
            answer, _ = self.raw_exchange(sock, version_check + b"\r\n")
            self.assertEqual(answer.getheader("Connection"), "close")
            self.assertEqual(sock.recv(1), b"")  # the host closed its side
        self.assertEqual([r["connection"] for r in self.records()], [1, 1, 1])

    def test_http_1_1_connection_is_reused(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        for picture in (png(1, 1), png(2, 2)):
            conn.request("POST", UPLOAD_PATH, body=picture, headers=CLIENT_HEADERS)
            self.assertEqual(conn.getresponse().read().count(b"<links>"), 1)
        conn.close()
        self.assertEqual(len({r["connection"] for r in self.records()}), 1)


class ProcessTest(unittest.TestCase):
    """The host as a separate process, the way scripts and C++ tests start it."""

    def start(self, *args):
        process = subprocess.Popen(
            [sys.executable, SCRIPT, "--port", "0", *args], stdout=subprocess.PIPE, text=True
        )
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.terminate)
        line = process.stdout.readline()
        self.assertRegex(line, r"^READY \d+\n$")
        return process, int(line.split()[1])

    def get(self, port, path, method="GET", body=None):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request(method, path, body=body, headers=CLIENT_HEADERS)
        answer = conn.getresponse()
        data = answer.read()
        conn.close()
        return answer.status, data

    def test_log_file_store_and_restart(self):
        with tempfile.TemporaryDirectory() as folder:
            store, log = os.path.join(folder, "store"), os.path.join(folder, "requests.log")
            process, port = self.start("--store", store, "--log", log, "--version-answer", "a\\nb\\nc")
            self.assertEqual(self.get(port, "/apps/versioncheck.php?app=Shotlyn"), (200, b"a\nb\nc"))
            status, body = self.get(port, UPLOAD_PATH, "POST", png(5, 5))
            self.assertEqual(status, 200)
            h = xml_item(body.decode(), "hash")
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(10), 0)
            with open(log, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f]
            self.assertEqual([r["path"] for r in lines], ["/apps/versioncheck.php", "/2/upload.xml"])

            _, port = self.start("--store", store)  # a restart still serves the stored picture
            self.assertEqual(self.get(port, f"/{h}.png"), (200, png(5, 5)))

    def test_client_pair_from_the_command_line(self):
        _, port = self.start("--client-id", "cli-id", "--client-secret", "cli-secret")
        status, page = self.get(port, "/oauth2/authorize?client_id=cli-id&response_type=pin")
        pin = re.search(r'id="pin">(\d+)<', page.decode()).group(1)
        form = f"client_id=cli-id&client_secret=cli-secret&grant_type=pin&pin={pin}"
        status, body = self.get(port, "/oauth2/token", "POST", form)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["token_type"], "bearer")

    def test_default_store_is_removed_at_exit(self):
        process, port = self.start("--fail-status", "500")
        status, _ = self.get(port, UPLOAD_PATH, "POST", png(1, 1))
        self.assertEqual(status, 500)
        stores_before = {d for d in os.listdir(tempfile.gettempdir()) if d.startswith("shotlyn-imagehost-")}
        process.terminate()
        process.wait(10)
        stores_after = {d for d in os.listdir(tempfile.gettempdir()) if d.startswith("shotlyn-imagehost-")}
        self.assertEqual(len(stores_before - stores_after), 1)


if __name__ == "__main__":
    unittest.main()
