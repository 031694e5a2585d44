"""Tests of the host's version 3 API (JSON, Client-ID and Bearer, OAuth 2) over real HTTP on loopback."""

import json
import os
import re
import time
import unittest
from urllib.parse import parse_qsl, urlencode, urlsplit

from api_v3 import DEFAULT_CLIENT_ID, DEFAULT_CLIENT_SECRET
import imagehost
from test_imagehost import GIF, HostCase, png

BOUNDARY = "shotlyn-v3-boundary"
CLIENT = {"Authorization": f"Client-ID {DEFAULT_CLIENT_ID}"}


def multipart(fields, image=None, filename="shot.png"):
    body = b""
    for name, value in fields.items():
        body += f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
    if image is not None:
        body += (f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="image"; filename="{filename}"\r\n'
                 "Content-Type: application/octet-stream\r\n\r\n").encode() + image + b"\r\n"
    return body + f"--{BOUNDARY}--\r\n".encode()


def bearer(token):
    return {"Authorization": f"Bearer {token}"}


class V3Case(HostCase):
    def call(self, method, path, auth=CLIENT, body=None, content_type=None):
        headers = dict(auth)
        if content_type:
            headers["Content-Type"] = content_type
        answer, data = self.request(method, path, body, headers)
        return answer, data

    def json_call(self, method, path, auth=CLIENT, body=None, content_type=None):
        answer, data = self.call(method, path, auth, body, content_type)
        self.assertEqual(answer.getheader("Content-Type"), "application/json")
        return answer, json.loads(data)

    def upload(self, picture, auth=CLIENT, **fields):
        return self.json_call("POST", "/3/image", auth, multipart({"type": "file", **fields}, picture),
                              f"multipart/form-data; boundary={BOUNDARY}")

    def form(self, method, path, fields, auth=CLIENT):
        return self.json_call(method, path, auth, urlencode(fields), "application/x-www-form-urlencoded")

    def token_request(self, **fields):
        return self.form("POST", "/oauth2/token", {"client_id": DEFAULT_CLIENT_ID,
                                                   "client_secret": DEFAULT_CLIENT_SECRET, **fields}, auth={})

    def pin(self):
        answer, page = self.request("GET", f"/oauth2/authorize?client_id={DEFAULT_CLIENT_ID}&response_type=pin")
        self.assertEqual(answer.status, 200)
        return re.search(r'<span id="pin">(\d{8})</span>', page.decode()).group(1)

    def log_in(self):
        answer, tokens = self.token_request(grant_type="pin", pin=self.pin())
        self.assertEqual(answer.status, 200, tokens)
        return tokens

    def assert_error(self, answer, document, status, message):
        self.assertEqual(answer.status, status)
        self.assertEqual((document["success"], document["status"], document["data"]["error"]),
                         (False, status, message))

    def state(self):
        return json.loads(self.request("GET", "/_control/account")[1])["v3"]


class AnonymousUploadTest(V3Case):
    def test_upload_answer_link_counters_and_delete_by_hash(self):
        picture = png(3, 2)
        answer, document = self.upload(picture, title="My title", name="shot.png")
        self.assertEqual((answer.status, document["success"], document["status"]), (200, True, 200))
        data = document["data"]
        self.assertRegex(data["id"], r"^[A-Za-z0-9]{7}$")
        self.assertEqual(len(data["deletehash"]), 15)
        self.assertEqual(
            {k: data[k] for k in ("type", "width", "height", "size", "title", "name", "account_id", "account_url")},
            {"type": "image/png", "width": 3, "height": 2, "size": len(picture), "title": "My title",
             "name": "shot.png", "account_id": None, "account_url": None})
        self.assertLess(abs(data["datetime"] - time.time()), 60)
        base = f"http://127.0.0.1:{self.port}"
        self.assertEqual(data["link"], f"{base}/{data['id']}.png")
        self.assertEqual(self.request("GET", data["link"][len(base):])[1], picture)
        self.assertEqual(
            [answer.getheader(f"X-{n}") for n in ("RateLimit-ClientRemaining", "RateLimit-UserRemaining",
                                                  "Post-Rate-Limit-Remaining", "Post-Rate-Limit-Limit")],
            ["12499", "1999", "1249", "1250"])

        self.assertEqual(self.upload(GIF, auth=CLIENT)[1]["data"]["link"][-4:], ".gif")
        # Deleting by id needs the owner's login; by deletehash it needs nothing more.
        answer, document = self.json_call("DELETE", f"/3/image/{data['id']}")
        self.assert_error(answer, document, 401, "Authentication required")
        answer, document = self.json_call("DELETE", f"/3/image/{data['deletehash']}")
        self.assertEqual((answer.status, document["data"]), (200, True))
        self.assertEqual(self.request("GET", f"/{data['id']}.png")[0].status, 404)
        answer, document = self.json_call("DELETE", f"/3/image/{data['deletehash']}")
        self.assert_error(answer, document, 404, f"Unable to find an image with the id, {data['deletehash']}")
        self.assertEqual(len(self.state()["images"]), 1)  # the GIF

    def test_rejected_uploads_store_nothing(self):
        content_type = f"multipart/form-data; boundary={BOUNDARY}"
        no_image = "No image data was sent to the upload api"
        cases = [
            ("no image part", multipart({"type": "file"}), content_type, 400, no_image),
            ("other type", multipart({"type": "url"}, png(1, 1)), content_type, 400, no_image),
            ("empty image", multipart({}, b""), content_type, 400, no_image),
            ("not multipart", png(1, 1), "image/png", 400, no_image),
            ("cut multipart", multipart({}, png(1, 1))[:-10], content_type, 400, no_image),
            ("not a picture", multipart({}, b"hello"), content_type, 400,
             "Image format not supported, or image is corrupt."),
            ("unknown album", multipart({"album": "zzzzzzz"}, png(1, 1)), content_type, 404,
             "Unable to find an album with the id, zzzzzzz"),
        ]
        for label, body, kind, status, message in cases:
            with self.subTest(label):
                answer, document = self.json_call("POST", "/3/upload", CLIENT, body, kind)
                self.assert_error(answer, document, status, message)
                self.assertEqual(document["data"]["request"], "/3/upload")
                self.assertEqual(document["data"]["method"], "POST")
        self.assertEqual(os.listdir(self.store.name), [])

    def test_anonymous_album_is_reached_only_by_its_deletehash(self):
        answer, document = self.form("POST", "/3/album", {"title": "Trip", "privacy": "secret"})
        self.assertEqual(answer.status, 200)
        album = document["data"]
        self.assertEqual(self.upload(png(1, 1), album=album["id"])[0].status, 404)
        answer, document = self.upload(png(1, 1), album=album["deletehash"])
        self.assertEqual(answer.status, 200)
        [stored] = self.state()["albums"]
        self.assertEqual((stored["owner"], stored["images"]), (None, [document["data"]["id"]]))
        self.assertIn(document["data"]["id"], self.request("GET", f"/a/{album['id']}")[1].decode())

        self.assertEqual(self.json_call("DELETE", f"/3/album/{album['id']}")[0].status, 404)
        self.assertEqual(self.json_call("DELETE", f"/3/album/{album['deletehash']}")[0].status, 200)
        self.assertEqual(self.state()["albums"], [])
        self.assertEqual(self.state()["images"][0]["album"], None)  # the picture stays


class AuthorisationTest(V3Case):
    def test_who_may_call_what(self):
        self.configure(token_life=0)
        dead = self.log_in()["access_token"]
        invalid_client = (403, "Invalid client_id")
        invalid_token = (403, "The access token provided is invalid.")
        cases = [
            ("no authorization", {}, "/3/credits", invalid_client),
            ("unknown client", {"Authorization": "Client-ID other"}, "/3/credits", invalid_client),
            ("empty client", {"Authorization": "Client-ID "}, "/3/credits", invalid_client),
            ("basic scheme", {"Authorization": f"Basic {DEFAULT_CLIENT_ID}"}, "/3/credits", invalid_client),
            ("unknown token", bearer("0" * 40), "/3/credits", invalid_token),
            ("expired token", bearer(dead), "/3/account/me", invalid_token),
            ("client on a user's route", CLIENT, "/3/account/me", (401, "Authentication required")),
            ("client on a count", CLIENT, "/3/account/me/albums/count", (401, "Authentication required")),
        ]
        for label, auth, path, (status, message) in cases:
            with self.subTest(label):
                answer, document = self.json_call("GET", path, auth)
                self.assert_error(answer, document, status, message)
                self.assertIsNotNone(answer.getheader("X-RateLimit-ClientRemaining"))
        self.assertEqual(self.state()["access_tokens"], 0)
        answer, document = self.json_call("GET", "/3/credits", {"Authorization": f"client-id {DEFAULT_CLIENT_ID}"})
        self.assertEqual(answer.status, 200)

    def test_client_id_and_secret_can_change(self):
        self.configure(client_id="other-client", client_secret="other-secret")
        self.assertEqual(self.json_call("GET", "/3/credits")[0].status, 403)
        self.assertEqual(self.json_call("GET", "/3/credits", {"Authorization": "Client-ID other-client"})[0].status,
                         200)
        answer, shown = self.request("POST", "/_control/config", json.dumps({"token_life": 60}))
        self.assertEqual(json.loads(shown)["client_secret"], "<hidden>")
        self.assertNotIn(b"other-secret", shown)
        answer, _ = self.request("GET", "/oauth2/authorize?client_id=other-client&response_type=pin")
        self.assertEqual(answer.status, 200)
        answer, document = self.token_request(grant_type="pin", pin="1")
        self.assert_error(answer, document, 400, "Invalid client")


class LoginTest(V3Case):
    def test_pin_flow_then_account_album_and_bearer_upload(self):
        pin = self.pin()
        for label, fields, message in [
            ("wrong pin", {"grant_type": "pin", "pin": "0" + pin}, "Invalid Pin"),
            ("wrong secret", {"grant_type": "pin", "pin": pin, "client_secret": "x"}, "Invalid client"),
            ("code grant", {"grant_type": "authorization_code", "code": pin}, "Invalid grant_type"),
        ]:
            with self.subTest(label):
                answer, document = self.token_request(**fields)
                self.assert_error(answer, document, 400, message)
        answer, tokens = self.token_request(grant_type="pin", pin=pin)  # the PIN survived the failures
        self.assertEqual(answer.status, 200)
        self.assertEqual({k: tokens[k] for k in ("expires_in", "token_type", "scope", "account_username")},
                         {"expires_in": 3600, "token_type": "bearer", "scope": None,
                          "account_username": "shotlyntester"})
        self.assertNotIn("data", tokens)
        answer, document = self.token_request(grant_type="pin", pin=pin)
        self.assert_error(answer, document, 400, "Invalid Pin")  # a PIN works once
        user = bearer(tokens["access_token"])

        me = self.json_call("GET", "/3/account/me", user)[1]["data"]
        self.assertEqual((me["id"], me["url"], me["bio"], me["reputation"], me["pro_expiration"]),
                         (tokens["account_id"], "shotlyntester", None, 0, False))
        album = self.form("POST", "/3/album", {"title": "Holiday", "privacy": "hidden"}, user)[1]["data"]
        answer, document = self.upload(png(2, 2), user, album=album["id"], title="in album")
        self.assertEqual(answer.status, 200, document)
        image = document["data"]
        self.assertEqual((image["account_url"], image["account_id"]), ("shotlyntester", tokens["account_id"]))
        anonymous = self.upload(png(1, 1), CLIENT)[1]["data"]  # not the account's

        self.assertEqual(self.json_call("GET", "/3/account/me/images/count", user)[1]["data"], 1)
        self.assertEqual(self.json_call("GET", "/3/account/me/albums/count", user)[1]["data"], 1)
        [listed] = self.json_call("GET", "/3/account/me/albums", user)[1]["data"]
        self.assertEqual(
            {k: listed[k] for k in ("id", "title", "privacy", "images_count", "deletehash", "link")},
            {"id": album["id"], "title": "Holiday", "privacy": "hidden", "images_count": 1,
             "deletehash": album["deletehash"], "link": f"http://127.0.0.1:{self.port}/a/{album['id']}"})
        stored = next(i for i in self.state()["images"] if i["id"] == image["id"])
        self.assertEqual((stored["owner"], stored["album"]), ("shotlyntester", album["id"]))

        [listed_image] = self.json_call("GET", f"/3/album/{album['id']}/images", user)[1]["data"]
        self.assertEqual((listed_image["id"], listed_image["deletehash"]), (image["id"], image["deletehash"]))
        self.assertEqual(self.json_call("GET", "/3/album/nosuch/images", user)[0].status, 404)

        self.assertEqual(self.json_call("DELETE", f"/3/image/{anonymous['id']}", user)[0].status, 404)
        answer, document = self.json_call("DELETE", f"/3/image/{image['id']}", user)
        self.assertEqual((answer.status, document["data"]), (200, True))
        self.assertEqual(self.json_call("GET", "/3/account/me/images/count", user)[1]["data"], 0)
        self.assertEqual(self.json_call("GET", f"/3/album/{album['id']}/images", user)[1]["data"], [])
        answer, document = self.json_call("DELETE", f"/3/album/{album['id']}")
        self.assert_error(answer, document, 401, "Authentication required")
        self.assertEqual(self.json_call("DELETE", f"/3/album/{album['id']}", user)[0].status, 200)
        self.assertEqual(self.json_call("GET", "/3/account/me/albums", user)[1]["data"], [])

    def test_albums_come_in_pages(self):
        user = bearer(self.log_in()["access_token"])
        ids = [self.form("POST", "/3/album", {"title": str(n)}, user)[1]["data"]["id"] for n in range(5)]
        pages = [[a["id"] for a in self.json_call("GET", f"/3/account/me/albums?page={p}&perPage=2", user)[1]["data"]]
                 for p in range(4)]
        self.assertEqual(pages, [ids[0:2], ids[2:4], ids[4:], []])
        self.assertEqual(len(self.json_call("GET", "/3/account/me/albums", user)[1]["data"]), 5)
        self.assertEqual(self.json_call("GET", "/3/account/me/albums?page=x", user)[0].status, 400)

    def test_token_flow_page_hands_out_live_tokens(self):
        answer, page = self.request("GET", f"/oauth2/authorize?client_id={DEFAULT_CLIENT_ID}&response_type=token")
        self.assertEqual(answer.status, 200)
        address = re.search(r'<a id="token-address" href="([^"]+)">', page.decode()).group(1)
        parts = urlsplit(address)
        self.assertEqual(f"{parts.scheme}://{parts.netloc}{parts.path}", "http://localhost/shotlyn-callback")
        fields = dict(parse_qsl(parts.fragment))
        self.assertEqual(set(fields), {"access_token", "expires_in", "token_type", "refresh_token",
                                       "account_username", "account_id"})
        self.assertEqual((fields["token_type"], fields["account_username"]), ("bearer", "shotlyntester"))
        self.assertEqual(self.json_call("GET", "/3/account/me", bearer(fields["access_token"]))[0].status, 200)
        answer, tokens = self.token_request(grant_type="refresh_token", refresh_token=fields["refresh_token"])
        self.assertEqual(answer.status, 200)

    def test_authorize_page_refusals(self):
        for query, status in [("client_id=other&response_type=pin", 400),
                              (f"client_id={DEFAULT_CLIENT_ID}&response_type=code", 400)]:
            with self.subTest(query):
                answer, page = self.request("GET", f"/oauth2/authorize?{query}")
                self.assertEqual(answer.status, status)
                self.assertNotIn(b'id="pin"', page)
        self.configure(authorize_refused=True)
        answer, page = self.request("GET", f"/oauth2/authorize?client_id={DEFAULT_CLIENT_ID}&response_type=pin")
        self.assertEqual(answer.status, 403)
        self.assertIn(b"Error 1024", page)
        self.assertEqual(self.state()["pins"], 0)


class RefreshTest(V3Case):
    def test_refresh_expire_and_refresh_failures(self):
        tokens = self.log_in()
        answer, renewed = self.token_request(grant_type="refresh_token", refresh_token=tokens["refresh_token"])
        self.assertEqual(answer.status, 200)
        self.assertNotEqual(renewed["access_token"], tokens["access_token"])
        self.assertEqual(renewed["refresh_token"], tokens["refresh_token"])

        answer, expired = self.request("POST", "/_control/expire_tokens")
        self.assertEqual(json.loads(expired), {"expired": 2})
        for token in (tokens["access_token"], renewed["access_token"]):
            answer, document = self.json_call("GET", "/3/account/me", bearer(token))
            self.assert_error(answer, document, 403, "The access token provided is invalid.")
        answer, again = self.token_request(grant_type="refresh_token", refresh_token=tokens["refresh_token"])
        self.assertEqual(self.json_call("GET", "/3/account/me", bearer(again["access_token"]))[0].status, 200)

        answer, document = self.token_request(grant_type="refresh_token", refresh_token="f" * 40)
        self.assert_error(answer, document, 400, "Invalid refresh token")
        self.configure(refresh_fails=True)
        answer, document = self.token_request(grant_type="refresh_token", refresh_token=tokens["refresh_token"])
        self.assert_error(answer, document, 400, "Invalid refresh token")

    def test_token_life_is_told_and_kept(self):
        self.configure(token_life=1)
        tokens = self.log_in()
        self.assertEqual(tokens["expires_in"], 1)
        user = bearer(tokens["access_token"])
        self.assertEqual(self.json_call("GET", "/3/account/me", user)[0].status, 200)
        time.sleep(1.1)
        self.assertEqual(self.json_call("GET", "/3/account/me", user)[0].status, 403)


class FailureTest(V3Case):
    def test_upload_failure_shapes(self):
        object_error = {"code": 1003, "message": "File type invalid (1)", "type": "ImgurException", "exception": {}}
        cases = [
            ({"v3_error_shape": "text"}, 400, "Image format not supported, or image is corrupt."),
            ({"v3_error_shape": "object"}, 400, object_error),
            ({"fail_status": 500}, 500, "Internal server error"),
            ({"fail_status": 200, "fail_message": "Odd"}, 200, "Odd"),
            ({"rate_limited": True}, 429, "Rate limit exceeded. Please wait until the limit resets."),
            ({"account_fail_status": 503}, 503, "Request failed"),  # only with a login
        ]
        user = bearer(self.log_in()["access_token"])
        for switches, status, error in cases:
            with self.subTest(switches):
                self.configure(**{**self.defaults(), **switches})
                answer, document = self.upload(png(1, 1), user)
                self.assertEqual((answer.status, document["status"], document["success"]), (status, status, False))
                self.assertEqual(document["data"], {"error": error, "request": "/3/image", "method": "POST"})
        self.assertEqual(answer.getheader("X-Post-Rate-Limit-Remaining"), "1250")
        self.configure(**{**self.defaults(), "rate_limited": True})
        answer, _ = self.upload(png(1, 1), user)
        self.assertEqual((answer.getheader("X-Post-Rate-Limit-Remaining"), answer.getheader("X-Post-Rate-Limit-Reset")),
                         ("0", "3600"))

        self.configure(**{**self.defaults(), "v3_error_shape": "edge429"})
        answer, document = self.upload(png(1, 1))
        self.assertEqual(answer.status, 429)
        self.assertEqual(document["errors"][0]["code"], "429")
        self.assertEqual({answer.getheader(f"X-{n}") for n in ("RateLimit-ClientRemaining", "RateLimit-UserRemaining",
                                                               "Post-Rate-Limit-Remaining")}, {"0"})

        self.configure(v3_error_shape="html502")
        answer, page = self.request("POST", "/3/image", multipart({}, png(1, 1)), CLIENT)
        self.assertEqual((answer.status, answer.getheader("Content-Type")), (502, "text/html; charset=utf-8"))
        self.configure(v3_error_shape="", maintenance=True)
        answer, page = self.request("POST", "/3/image", multipart({}, png(1, 1)), CLIENT)
        self.assertEqual(answer.status, 200)
        self.assertIn(b"Scheduled maintenance", page)
        self.assertEqual(os.listdir(self.store.name), [])

        answer, body = self.request("POST", "/_control/config", json.dumps({"v3_error_shape": "teapot"}))
        self.assertEqual(answer.status, 400)

    def defaults(self):
        return {k: v for k, v in imagehost.DEFAULT_SWITCHES.items() if k not in ("client_id", "client_secret")}

    def test_rate_headers_reset_forms_and_running_out(self):
        answer, credits = self.json_call("GET", "/3/credits")
        self.assertEqual(answer.getheader("X-RateLimit-UserReset"), "3600")
        self.assertIsNone(answer.getheader("X-Post-Rate-Limit-Remaining"))  # uploads only
        self.assertEqual(credits["data"], {"UserLimit": 2000, "UserRemaining": 2000, "UserReset": 3600,
                                           "ClientLimit": 12500, "ClientRemaining": 12500})
        self.configure(v3_reset_form="unix", v3_post_remaining=1)
        answer, _ = self.upload(png(1, 1))
        for header in ("X-RateLimit-UserReset", "X-Post-Rate-Limit-Reset"):
            self.assertLess(abs(int(answer.getheader(header)) - (time.time() + 3600)), 60)
        self.assertEqual(answer.getheader("X-Post-Rate-Limit-Remaining"), "0")
        answer, document = self.upload(png(1, 1))
        self.assert_error(answer, document, 429, "Rate limit exceeded. Please wait until the limit resets.")
        self.assertEqual(len(os.listdir(self.store.name)), 2)  # one picture and its record

        self.configure(no_rate_headers=True)
        answer, _ = self.json_call("GET", "/3/credits")
        self.assertEqual([h for h in answer.headers if h.lower().startswith(("x-ratelimit", "x-post"))], [])


class RecordTest(V3Case):
    def test_authorization_and_form_fields_are_recorded(self):
        self.upload(png(1, 1), title="T")
        self.token_request(grant_type="pin", pin="1")
        upload, token = self.records()
        self.assertIn(["Authorization", f"Client-ID {DEFAULT_CLIENT_ID}"], upload["headers"])
        self.assertEqual(upload["form"], {"type": "file", "title": "T"})
        self.assertEqual(upload["files"], {"image": {"filename": "shot.png", "size": len(png(1, 1))}})
        self.assertEqual(token["form"]["grant_type"], "pin")


if __name__ == "__main__":
    unittest.main()
