"""Tests of the host's account side, signed by oauthlib's own client."""

import re
import unittest
from urllib.parse import parse_qsl

from oauthlib.oauth1 import Client

from account import DEFAULT_CONSUMER_KEY, DEFAULT_CONSUMER_SECRET, parse_multipart
from test_imagehost import HostCase, png, xml_item

BOUNDARY = "--------------------147712359214935"


class AccountCase(HostCase):
    def signed(self, method, path, body=None, token=None, secret=None, verifier=None, callback=None,
               content_type="application/x-www-form-urlencoded"):
        client = Client(DEFAULT_CONSUMER_KEY, client_secret=DEFAULT_CONSUMER_SECRET, resource_owner_key=token,
                        resource_owner_secret=secret, verifier=verifier, callback_uri=callback)
        uri = f"http://127.0.0.1:{self.port}{path}"
        headers = {"Content-Type": content_type} if body is not None else {}
        form = body if content_type.startswith("application/x-www-form") else None
        _, signed_headers, _ = client.sign(uri, method, form, headers)
        return self.request(method, path, body, signed_headers)

    def login(self):
        answer, body = self.signed("GET", "/oauth/request_token", callback="oob")
        self.assertEqual(answer.status, 200, body)
        fields = dict(parse_qsl(body.decode()))
        self.assertIn("oauth_callback_accepted=1", body.decode())
        _, page = self.request("GET", f"/oauth/authorize?oauth_token={fields['oauth_token']}")
        pin = re.search(r'id="pin">(\d+)<', page.decode()).group(1)
        answer, body = self.signed("GET", "/oauth/access_token", token=fields["oauth_token"],
                                   secret=fields["oauth_token_secret"], verifier="0" + pin)
        self.assertEqual(answer.status, 401)  # a wrong PIN; the request token stays usable
        answer, body = self.signed("GET", "/oauth/access_token", token=fields["oauth_token"],
                                   secret=fields["oauth_token_secret"], verifier=pin)
        self.assertEqual(answer.status, 200, body)
        access = dict(parse_qsl(body.decode()))
        return access["oauth_token"], access["oauth_token_secret"]


class LoginTest(AccountCase):
    def test_login_then_signed_calls_only(self):
        token, secret = self.login()
        answer, body = self.signed("GET", "/2/account", token=token, secret=secret)
        self.assertEqual(answer.status, 200)
        self.assertEqual(xml_item(body.decode(), "url"), "shotlyntester")
        self.assertEqual(answer.getheader("X-RateLimit-Limit"), "12500")
        for wrong in (dict(token=token, secret="x" + secret), dict(token="unknown", secret=secret)):
            answer, _ = self.signed("GET", "/2/account", **wrong)
            self.assertEqual(answer.status, 401)
        answer, _ = self.request("GET", "/2/account")
        self.assertEqual(answer.status, 401)

    def test_request_token_needs_the_consumer_secret(self):
        client = Client(DEFAULT_CONSUMER_KEY, client_secret="wrong", callback_uri="oob")
        uri = f"http://127.0.0.1:{self.port}/oauth/request_token"
        _, headers, _ = client.sign(uri, "GET")
        answer, _ = self.request("GET", "/oauth/request_token", None, headers)
        self.assertEqual(answer.status, 401)


class AlbumTest(AccountCase):
    def test_albums_pictures_and_deletes_are_kept(self):
        token, secret = self.login()
        answer, body = self.signed("GET", "/2/account/albums", token=token, secret=secret)
        self.assertEqual(answer.status, 404)
        self.assertIn("<message>No albums ", body.decode())

        answer, body = self.signed("POST", "/2/account/albums", "privacy=hidden&title=My%20Album&layout=blog",
                                   token, secret)
        self.assertEqual(answer.status, 200)
        album_id = xml_item(body.decode(), "id")

        picture = png(2, 2)
        multipart = (
            f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
            "Content-Type: image/png\r\n\r\n"
        ).encode() + picture + f"\r\n--{BOUNDARY}--\r\n".encode()
        answer, body = self.signed("POST", "/2/account/images", multipart, token, secret,
                                   content_type=f"multipart/form-data; boundary={BOUNDARY}")
        self.assertEqual(answer.status, 200, body)
        image_hash = xml_item(body.decode(), "hash")
        self.assertEqual(self.request("GET", f"/{image_hash}.png")[1], picture)

        answer, _ = self.signed("POST", f"/2/account/albums/{album_id}", f"add_images={image_hash}", token, secret)
        self.assertEqual(answer.status, 200)
        answer, body = self.signed("GET", f"/2/account/albums/{album_id}", token=token, secret=secret)
        self.assertIn(f"<hash>{image_hash}</hash>", body.decode())
        _, body = self.signed("GET", "/2/account/images_count", token=token, secret=secret)
        self.assertEqual(xml_item(body.decode(), "count"), "1")

        answer, _ = self.signed("DELETE", f"/2/account/images/{image_hash}", token=token, secret=secret)
        self.assertEqual(answer.status, 200)
        answer, _ = self.signed("DELETE", f"/2/account/albums/{album_id}", token=token, secret=secret)
        self.assertEqual(answer.status, 200)
        answer, _ = self.signed("GET", "/2/account/albums", token=token, secret=secret)
        self.assertEqual(answer.status, 404)


class MaintenanceTest(AccountCase):
    def test_account_uploads_get_the_maintenance_page(self):
        token, secret = self.login()
        self.configure(maintenance=True)
        multipart = (
            f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n\r\n"
        ).encode() + png(2, 2) + f"\r\n--{BOUNDARY}--\r\n".encode()
        answer, body = self.signed("POST", "/2/account/images", multipart, token, secret,
                                   content_type=f"multipart/form-data; boundary={BOUNDARY}")
        self.assertEqual(answer.status, 200)
        self.assertIn("Scheduled maintenance", body.decode())
        answer, _ = self.signed("GET", "/2/account", token=token, secret=secret)
        self.assertEqual(answer.status, 200)  # only uploads are down


class MultipartTest(unittest.TestCase):
    def test_parts_and_malformed_bodies(self):
        body = (b"--B\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nfile\r\n"
                b"--B\r\nContent-Disposition: form-data; name=\"image\"; filename=\"x.png\"\r\n"
                b"Content-Type: image/png\r\n\r\n\x89PNG\r\n--B--\r\n")
        self.assertEqual(parse_multipart("multipart/form-data; boundary=B", body),
                         {"type": (None, b"file"), "image": ("x.png", b"\x89PNG")})
        self.assertIsNone(parse_multipart("multipart/form-data; boundary=B", body[:-8]))
        self.assertEqual(parse_multipart('multipart/form-data; boundary="B"; charset=utf-8', body)["type"],
                         (None, b"file"))
        self.assertIsNone(parse_multipart("text/plain", body))


if __name__ == "__main__":
    unittest.main()
