"""Tests of the stand-in custom host over real HTTP on loopback."""

import base64
import http.client
import json
import os
import re
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import customhost  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "customhost.py")
PICTURE = b"\x89PNG\r\n\x1a\n--not-a-boundary\r\n\x00\xff"


def multipart(boundary, fields, files):
    out = b""
    for name, value in fields.items():
        out += f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
    for name, (filename, data) in files.items():
        out += (f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
                f"Content-Type: image/png\r\n\r\n").encode() + data + b"\r\n"
    return out + f"--{boundary}--\r\n".encode()


class CustomHostTest(unittest.TestCase):
    def setUp(self):
        self.host = customhost.CustomHost()
        self.server = customhost.make_server(self.host)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def request(self, method, path, body=b"", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.server_address[1], timeout=10)
        connection.request(method, path, body, headers or {})
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        return answer.status, answer.getheader("Content-Type"), data

    def upload_multipart(self, path, field="file", token=customhost.DEFAULT_TOKEN):
        body = multipart("b0undary", {"album": "holiday"}, {field: ("shot.png", PICTURE)})
        headers = {"Content-Type": "multipart/form-data; boundary=b0undary", "X-Api-Token": token}
        return self.request("POST", path, body, headers)

    def get_path(self, link):
        return link[len(self.host.base_url):]

    def test_json_upload_stores_the_file_and_deletes_it_after_confirmation(self):
        status, content_type, body = self.upload_multipart("/json/upload")
        self.assertEqual((status, content_type), (200, "application/json"))
        entry = json.loads(body)["files"][0]
        self.assertEqual(entry["name"], "shot.png")
        self.assertRegex(entry["url"], r"^http://127\.0\.0\.1:\d+/f/[0-9a-f]+\.png$")
        self.assertEqual(self.request("GET", self.get_path(entry["url"]))[2], PICTURE)
        self.assertEqual(self.request("GET", self.get_path(entry["thumb"]["url"]))[2], PICTURE)
        delete = self.get_path(entry["delete_url"])
        self.assertIn(b"Delete this file?", self.request("GET", delete)[2])
        self.assertEqual(self.request("GET", self.get_path(entry["url"]))[0], 200)
        self.assertEqual(self.request("POST", delete)[0], 200)
        self.assertEqual(self.request("GET", self.get_path(entry["url"]))[0], 404)
        self.assertEqual(self.request("POST", delete)[0], 404)

        record = json.loads(self.request("GET", "/_control/requests")[2])[0]
        self.assertEqual(record["form"], {"album": "holiday"})
        self.assertEqual(record["files"], {"file": {"filename": "shot.png", "content_type": "image/png",
                                                    "size": len(PICTURE)}})
        self.assertIn(PICTURE, base64.b64decode(record["body_base64"]))

    def test_json_upload_refusals(self):
        cases = [
            (self.upload_multipart("/json/upload", token="wrong"), 401, "Invalid token"),
            (self.upload_multipart("/json/upload", field="image"), 400, 'No file in the field "file"'),
            (self.request("POST", "/json/upload", b"{not json", {"X-Api-Token": customhost.DEFAULT_TOKEN,
                                                               "Content-Type": "application/json"}),
             400, "Invalid JSON"),
        ]
        for (status, _, body), expected_status, message in cases:
            with self.subTest(message):
                self.assertEqual(status, expected_status)
                answer = json.loads(body)
                self.assertFalse(answer["success"])
                self.assertTrue(answer["error"]["message"].startswith(message), answer)

    def test_text_and_xml_answers(self):
        status, content_type, body = self.request(
            "POST", "/text/upload", b"name=a+b&x=1", {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, content_type), (200, "text/plain; charset=utf-8"))
        self.assertRegex(body.decode(), r"^http://127\.0\.0\.1:\d+/f/[0-9a-f]+\.txt$")
        status, _, body = self.request("POST", "/xml/upload?name=shot.jpg", PICTURE, {"Content-Type": "image/jpeg"})
        self.assertEqual(status, 200)
        original = re.search(r"<original>(.*?)</original>", body.decode()).group(1)
        self.assertTrue(original.endswith(".jpg"))
        self.assertEqual(self.request("GET", self.get_path(original))[1:], ("image/jpeg", PICTURE))
        records = json.loads(self.request("GET", "/_control/requests")[2])
        self.assertEqual(records[0]["form"], {"name": "a b", "x": "1"})
        self.assertEqual(base64.b64decode(records[1]["body_base64"]), PICTURE)

    def test_switches(self):
        self.assertEqual(self.request("POST", "/_control/config", b'{"nonsense": 1}')[0], 400)
        switches = b'{"fail_status": 413, "fail_message": "Too big"}'
        status, _, body = self.request("POST", "/_control/config", switches)
        self.assertEqual((status, json.loads(body)["fail_status"]), (200, 413))
        status, _, body = self.upload_multipart("/json/upload")
        self.assertEqual((status, json.loads(body)), (413, {"success": False, "error": {"message": "Too big"}}))
        self.assertEqual(self.upload_multipart("/text/upload")[::2], (413, b"Too big"))
        self.assertIn(b"<message>Too big</message>", self.upload_multipart("/xml/upload")[2])

        self.request("POST", "/_control/config", b'{"fail_status": 0, "answer_without_url": true}')
        self.assertNotIn("url", json.loads(self.upload_multipart("/json/upload")[2])["files"][0])
        self.assertEqual(self.upload_multipart("/text/upload")[::2], (200, b""))
        self.assertNotIn(b"<original>", self.upload_multipart("/xml/upload")[2])

    def test_command_line_start(self):
        process = subprocess.Popen([sys.executable, SCRIPT, "--port", "0", "--token", "t"], stdout=subprocess.PIPE)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.terminate)
        line = process.stdout.readline().decode()
        self.assertRegex(line, r"^READY \d+\n$")
        connection = http.client.HTTPConnection("127.0.0.1", int(line.split()[1]), timeout=10)
        connection.request("POST", "/json/upload", b"{}", {"X-Api-Token": "t", "Content-Type": "application/json"})
        self.assertEqual(connection.getresponse().status, 400)  # the token was accepted; the JSON has no name
        connection.close()


if __name__ == "__main__":
    unittest.main()
