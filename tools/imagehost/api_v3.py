"""Version 3 of the image service's API on the stand-in host: JSON answers, Client-ID or Bearer authorisation,
OAuth 2 (PIN and token flows), anonymous and account uploads, albums and deletes. It shares the picture store, the
control plane and the generic failure switches with version 2.

Authorisation of the /3/ routes: "Authorization: Client-ID <id>" or "Authorization: Bearer <access token>" (the
scheme in any case). The known client is --client-id/--client-secret (DEFAULT_CLIENT_ID, DEFAULT_CLIENT_SECRET),
changed at run time by POST /_control/config {"client_id": ..., "client_secret": ...}.
  no or unknown Client-ID         403 data.error "Invalid client_id"
  unknown or expired Bearer       403 data.error "The access token provided is invalid."
  a user's route with a Client-ID 401 data.error "Authentication required"

Answers are application/json {"data": DATA, "success": true, "status": 200}; errors
{"data": {"error": TEXT, "request": PATH, "method": METHOD}, "success": false, "status": STATUS}.

Routes ("api" unless said):
  POST /3/image, POST /3/upload   multipart/form-data: file part "image", fields type (only "file"; absent is
                                  "file"), name, title, album (an album id the Bearer's user owns, or any album's
                                  deletehash). Data: id (7 letters/digits), title (null when not sent),
                                  description null, datetime (Unix), type, animated false, width, height, size,
                                  views 0, bandwidth 0, account_url and account_id (null when anonymous),
                                  deletehash (15 characters), name (the field, else the file part's name), link
                                  (BASE/ID.EXT, served). Errors: no or bad image part, other type: 400 "No image
                                  data was sent to the upload api"; unknown album: 404 "Unable to find an album
                                  with the id, X"; not a PNG/JPEG/GIF/BMP: 400 "Image format not supported, or
                                  image is corrupt."
  DELETE /3/image/DELETEHASH      Client-ID or Bearer; any stored picture (version 2 uploads too). Data: true.
  DELETE /3/image/ID              Bearer of the owner (a Client-ID: 401). Unknown: 404 "Unable to find an image
                                  with the id, X".
  GET /3/account/me               Bearer. Data {id, url, bio null, reputation 0, created, pro_expiration}
                                  (false, or a Unix time with the account_pro switch).
  GET /3/account/me/images/count, GET /3/account/me/albums/count   Bearer. Data: an integer.
  GET /3/account/me/albums?page=N&perPage=M   Bearer; page 0 first, 50 a page; a page that is not a number
                                  answers 400. Data: [{id, title, privacy, link (BASE/a/ID, served), images_count,
                                  deletehash, datetime}], oldest first.
  POST /3/album                   urlencoded or multipart: title, privacy (default "hidden"). Bearer: the user's;
                                  Client-ID: anonymous. Data {id, deletehash}.
  GET /3/album/ID/images          (Client-ID or Bearer) Data: [{id, deletehash, link}] of the album's pictures;
                                  unknown album: 404.
  DELETE /3/album/ID (Bearer of the owner; a Client-ID: 401) or /3/album/DELETEHASH   Data true; its pictures
                                  stay. Unknown: 404 "Unable to find an album with the id, X".
  GET /3/credits                  Client-ID or Bearer. Data {UserLimit, UserRemaining, UserReset, ClientLimit,
                                  ClientRemaining}.
  GET /oauth2/authorize?client_id=ID&response_type=pin|token   ("web"). Unknown client or response type: 400
                                  page. pin: a page with <span id="pin">NNNNNNNN</span> (8 digits, or the
                                  fixed_pin switch), good once. token: a page with <a id="token-address"
                                  href="ADDR">, ADDR verbatim (values percent-encoded, & not escaped):
                                  http://localhost/shotlyn-callback#access_token=..&expires_in=..&token_type=bearer
                                  &refresh_token=..&account_username=..&account_id=.. (live tokens).
  POST /oauth2/token              No Authorization. Form (urlencoded or multipart): client_id, client_secret,
                                  grant_type pin + pin, or refresh_token + refresh_token. Success, at the top
                                  level: {access_token, expires_in, token_type "bearer", scope null, refresh_token,
                                  account_id, account_username}. A refresh gives a new access token; the refresh
                                  token and the earlier access tokens stay valid. 400 data.error: "Invalid client",
                                  "Invalid Pin", "Invalid refresh token", "Invalid grant_type" (authorization_code
                                  and any other).
  POST /_control/expire_tokens    (control) every version 3 access token dies; refresh tokens stay.
                                  Answer {"expired": N live tokens}.

Rate headers on every JSON answer of a version 3 api route: X-RateLimit-ClientLimit 12500,
X-RateLimit-ClientRemaining, X-RateLimit-UserLimit 2000, X-RateLimit-UserRemaining, X-RateLimit-UserReset; on
uploads also X-Post-Rate-Limit-Limit 1250, X-Post-Rate-Limit-Remaining, X-Post-Rate-Limit-Reset. The remaining
numbers are the switches v3_client_remaining, v3_user_remaining, v3_post_remaining; each stored upload counts all
three down by one, and an upload while one of them is 0 answers 429. Resets (headers and /3/credits) are
v3_reset_in seconds when v3_reset_form is "seconds", now + v3_reset_in as a Unix time when it is "unix".
no_rate_headers leaves them all out; bad_rate_header makes the remaining numbers "abc".

Failure switches on uploads, checked in this order before the authorisation: maintenance (the HTML maintenance
page, 200), fail_status (+ fail_message: the JSON error with that status, 200 included), v3_error_shape, then
rate_limited (429 data.error "Rate limit exceeded. ...", X-Post-Rate-Limit-Remaining 0). v3_error_shape: "text" 400
image-corrupt error; "object" 400 with data.error {code 1003, message "File type invalid (1)", type, exception};
"edge429" 429 {"errors": [{id, code "429", status, detail}]} with every remaining header 0; "html502" 502 with an
HTML page. account_fail_status answers every call made with a valid Bearer with that status (JSON error).
original_override replaces the upload's link, upload_answer the whole successful upload answer. delay_ms,
drop_connection, redirect_to and the misbehaving answers act on every request as in version 2.

GET /_control/account holds, beside the version 2 state, "v3": {"images": [{id, deletehash, ext, owner (account
name or null), album (album id or null), title, name}], "albums": [{id, deletehash, title, privacy, owner,
images: [ids]}], "access_tokens": live access tokens, "refresh_tokens": N, "pins": PINs not yet used}.
"""

import json
import os
import secrets
import string
import sys
import threading
import time
from urllib.parse import quote

from account import parse_multipart, random_text

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "standin"))
import standin  # noqa: E402
from standin import x  # noqa: E402

DEFAULT_CLIENT_ID = "shotlyn-standin-client"
DEFAULT_CLIENT_SECRET = "shotlyn-standin-secret"
ACCOUNT_ID = 48151623
CLIENT_LIMIT, USER_LIMIT, POST_LIMIT = 12500, 2000, 1250
CALLBACK_ADDRESS = "http://localhost/shotlyn-callback"
ALBUMS_PER_PAGE = 50
RATE_LIMITED = "Rate limit exceeded. Please wait until the limit resets."
NO_IMAGE = "No image data was sent to the upload api"
CORRUPT_IMAGE = "Image format not supported, or image is corrupt."

# Switches of version 3; they join the host's switches. The client pair is set from the command line.
V3_SWITCHES = {
    "client_id": DEFAULT_CLIENT_ID,
    "client_secret": DEFAULT_CLIENT_SECRET,  # never shown in the /_control/config answer
    "token_life": 3600,  # seconds an access token lives
    "refresh_fails": False,  # refresh_token grants answer 400 "Invalid refresh token"
    "authorize_refused": False,  # the authorisation page answers 403 "Error 1024"
    "v3_client_remaining": CLIENT_LIMIT,
    "v3_user_remaining": USER_LIMIT,
    "v3_post_remaining": POST_LIMIT,
    "v3_reset_form": "seconds",  # or "unix"
    "v3_reset_in": 3600,  # seconds until the limits reset
    "v3_error_shape": "",  # "text", "object", "edge429" or "html502": how uploads fail
}

SECRET_SWITCHES = ("client_secret",)
ERROR_SHAPES = ("", "text", "object", "edge429", "html502")
RESET_FORMS = ("seconds", "unix")


def check_v3_switches(changes):
    """Raises ValueError for a value of a version 3 switch that the host cannot act on."""
    if changes.get("v3_error_shape", "") not in ERROR_SHAPES:
        raise ValueError(f"v3_error_shape is one of {', '.join(map(repr, ERROR_SHAPES))}")
    if changes.get("v3_reset_form", "seconds") not in RESET_FORMS:
        raise ValueError(f"v3_reset_form is one of {', '.join(RESET_FORMS)}")


def form_parts(request):
    """{name: (file name or None, bytes)} of a urlencoded or multipart body; None for a malformed multipart body;
    {} for anything else (or a urlencoded body that is not ASCII, such as a version 2 upload's picture)."""
    return standin.form_parts(request, parse_multipart, lambda data: (None, data))


def form_fields(parts):
    """The text fields of form_parts(): parts without a file name that are UTF-8."""
    fields = {}
    for name, (filename, data) in (parts or {}).items():
        if filename is None:
            try:
                fields[name] = data.decode("utf-8")
            except UnicodeDecodeError:
                pass
    return fields


class V3Error(Exception):
    """An error answer of version 3: raised anywhere in a route, answered by _v3()."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class V3State:
    def __init__(self):
        self.lock = threading.Lock()
        self.pins = {}  # PIN -> client id
        self.access_tokens = {}  # token -> expiry (time.time())
        self.refresh_tokens = set()
        self.images = {}  # id -> {id, deletehash, ext, owner, album, title, name}
        self.albums = {}  # id -> {id, deletehash, title, privacy, owner, datetime, images}


class ApiV3:
    """Mixed into ImageHost: needs self.switch, self.lock, self.switches, self.store, self.base_url, self.sniff,
    self.page, self.maintenance, self.fail_text and self.answer."""

    def init_v3(self):
        self.v3 = V3State()

    # ----- answers

    def _json(self, status, document, headers=None):
        return self.answer(status, json.dumps(document), "application/json", headers)

    def _ok(self, data, upload=False):
        return self._json(200, {"data": data, "success": True, "status": 200}, self.v3_rate_headers(upload))

    def _error(self, request, status, message, headers=None):
        data = {"error": message, "request": request.route_path, "method": request.command}
        if headers is None:
            headers = self.v3_rate_headers()
        return self._json(status, {"data": data, "success": False, "status": status}, headers)

    def _v3(self, request, work, upload=False):
        try:
            return work()
        except V3Error as error:
            return self._error(request, error.status, error.message, self.v3_rate_headers(upload))

    def _reset_value(self):
        with self.lock:
            form, seconds = self.switches["v3_reset_form"], self.switches["v3_reset_in"]
        return int(time.time()) + seconds if form == "unix" else seconds

    def v3_rate_headers(self, upload=False, post_zero=False, all_zero=False):
        with self.lock:
            s = dict(self.switches)
        if s["no_rate_headers"]:
            return []

        def remaining(value):
            return "abc" if s["bad_rate_header"] else str(0 if all_zero else max(value, 0))

        reset = str(self._reset_value())
        headers = [
            ("X-RateLimit-ClientLimit", str(CLIENT_LIMIT)),
            ("X-RateLimit-ClientRemaining", remaining(s["v3_client_remaining"])),
            ("X-RateLimit-UserLimit", str(USER_LIMIT)),
            ("X-RateLimit-UserRemaining", remaining(s["v3_user_remaining"])),
            ("X-RateLimit-UserReset", reset),
        ]
        if upload or post_zero:
            post = remaining(0 if post_zero else s["v3_post_remaining"])
            headers += [
                ("X-Post-Rate-Limit-Limit", str(POST_LIMIT)),
                ("X-Post-Rate-Limit-Remaining", post),
                ("X-Post-Rate-Limit-Reset", reset),
            ]
        return headers

    # ----- who asks

    def _caller(self, request, user_needed=False):
        """The account name for a valid Bearer, None for a valid Client-ID; raises V3Error otherwise."""
        scheme, _, credential = request.headers.get("Authorization", "").strip().partition(" ")
        credential = credential.strip()
        if scheme.lower() == "bearer":
            with self.v3.lock:
                expiry = self.v3.access_tokens.get(credential)
                if expiry is not None and expiry <= time.time():
                    del self.v3.access_tokens[credential]
                    expiry = None
            if expiry is None:
                raise V3Error(403, "The access token provided is invalid.")
            status = self.switch("account_fail_status")
            if status:
                raise V3Error(status, "Request failed")
            return self.switch("account_url")
        if scheme.lower() != "client-id" or not credential or credential != self.switch("client_id"):
            raise V3Error(403, "Invalid client_id")
        if user_needed:
            raise V3Error(401, "Authentication required")
        return None

    def _user(self, request):
        return self._caller(request, user_needed=True)

    # ----- uploads

    def v3_upload(self, request):
        if self.switch("maintenance"):
            return self.maintenance()
        fail_status = self.switch("fail_status")
        if fail_status:
            return self._error(request, fail_status, self.fail_text(fail_status), self.v3_rate_headers(upload=True))
        shaped = self._shaped_failure(request)
        if shaped:
            return shaped
        if self.switch("rate_limited"):
            return self._error(request, 429, RATE_LIMITED, self.v3_rate_headers(post_zero=True))
        return self._v3(request, lambda: self._store_upload(request), upload=True)

    def _shaped_failure(self, request):
        shape = self.switch("v3_error_shape")
        if not shape:
            return None
        if shape == "text":
            return self._error(request, 400, CORRUPT_IMAGE, self.v3_rate_headers(upload=True))
        if shape == "object":
            error = {"code": 1003, "message": "File type invalid (1)", "type": "ImgurException", "exception": {}}
            return self._error(request, 400, error, self.v3_rate_headers(upload=True))
        if shape == "edge429":
            body = {"errors": [{"id": "legacy-api-429", "code": "429", "status": "Too Many Requests",
                                "detail": "Too many requests. Please wait a moment."}]}
            return self._json(429, body, self.v3_rate_headers(upload=True, all_zero=True))
        return self.page(502, "502 Bad Gateway",
                         "<h1>502 Bad Gateway</h1><p>The gateway got no valid answer from the server.</p>")

    def _store_upload(self, request):
        owner = self._caller(request)
        parts = form_parts(request)
        fields = form_fields(parts)
        if not parts or "image" not in parts or fields.get("type", "file") != "file" or not parts["image"][1]:
            raise V3Error(400, NO_IMAGE)
        filename, data = parts["image"]
        album_id = self._album_for_upload(fields.get("album", ""), owner)
        try:
            mime, ext, width, height = self.sniff(data)
        except ValueError:
            raise V3Error(400, CORRUPT_IMAGE) from None
        if not self._take_v3_upload_slot():
            return self._error(request, 429, RATE_LIMITED, self.v3_rate_headers(post_zero=True))
        meta = self.store.add(data, ext)
        image = {"id": meta["hash"], "deletehash": meta["deletehash"], "ext": ext, "owner": owner,
                 "album": album_id, "title": fields.get("title"), "name": fields.get("name", filename or "")}
        with self.v3.lock:
            self.v3.images[image["id"]] = image
            if album_id in self.v3.albums:
                self.v3.albums[album_id]["images"].append(image["id"])
        raw = self.switch("upload_answer")
        if raw is not None:
            return self.answer(200, raw, "application/json", self.v3_rate_headers(upload=True))
        override = self.switch("original_override")
        data = {
            "id": image["id"], "title": image["title"], "description": None, "datetime": int(time.time()),
            "type": mime, "animated": False, "width": width, "height": height, "size": len(data), "views": 0,
            "bandwidth": 0, "account_url": owner, "account_id": ACCOUNT_ID if owner else None,
            "deletehash": image["deletehash"], "name": image["name"],
            "link": override if override is not None else f"{self.base_url}/{image['id']}.{ext}",
        }
        return self._ok(data, upload=True)

    def _album_for_upload(self, wanted, owner):
        if not wanted:
            return None
        with self.v3.lock:
            for album in self.v3.albums.values():
                if album["deletehash"] == wanted or (album["id"] == wanted and owner and album["owner"] == owner):
                    return album["id"]
        raise V3Error(404, f"Unable to find an album with the id, {wanted}")

    def _take_v3_upload_slot(self):
        names = ("v3_client_remaining", "v3_user_remaining", "v3_post_remaining")
        with self.lock:
            if any(self.switches[n] <= 0 for n in names):
                return False
            for n in names:
                self.switches[n] -= 1
            return True

    def v3_delete_image(self, request, image_id):
        def work():
            owner = self._caller(request)
            meta = self.store.by_deletehash(image_id)
            if meta is None:
                with self.v3.lock:
                    image = self.v3.images.get(image_id)
                if image is not None and owner is None:
                    raise V3Error(401, "Authentication required")
                if image is not None and image["owner"] == owner:
                    meta = self.store.get(image_id)
            if meta is None:
                raise V3Error(404, f"Unable to find an image with the id, {image_id}")
            self.forget_picture(meta["hash"], in_version_2=True)
            self.store.delete(meta)
            return self._ok(True)

        return self._v3(request, work)

    def forget_picture(self, image_hash, in_version_2=False):
        """Removes a deleted picture from the version 3 records, and from the version 2 account if asked."""
        with self.v3.lock:
            self.v3.images.pop(image_hash, None)
            for album in self.v3.albums.values():
                if image_hash in album["images"]:
                    album["images"].remove(image_hash)
        if not in_version_2:
            return
        with self.account.lock:
            if image_hash in self.account.images:
                self.account.images.remove(image_hash)
            for album in self.account.albums.values():
                if image_hash in album["images"]:
                    album["images"].remove(image_hash)

    # ----- the account

    def v3_account_me(self, request):
        def work():
            user = self._user(request)
            pro = int(time.time()) + 365 * 86400 if self.switch("account_pro") else False
            created = int(time.time()) - 30 * 86400
            return self._ok({"id": ACCOUNT_ID, "url": user, "bio": None, "reputation": 0, "created": created,
                             "pro_expiration": pro})

        return self._v3(request, work)

    def v3_images_count(self, request):
        def work():
            user = self._user(request)
            with self.v3.lock:
                return self._ok(sum(1 for i in self.v3.images.values() if i["owner"] == user))

        return self._v3(request, work)

    def v3_albums_count(self, request):
        def work():
            user = self._user(request)
            return self._ok(len(self._albums_of(user)))

        return self._v3(request, work)

    def _albums_of(self, user):
        with self.v3.lock:
            return [dict(a, images=list(a["images"])) for a in self.v3.albums.values() if a["owner"] == user]

    def v3_albums(self, request):
        def work():
            user = self._user(request)
            try:
                page = int(request.query.get("page", "0"))
                per_page = int(request.query.get("perPage", str(ALBUMS_PER_PAGE)))
            except ValueError:
                raise V3Error(400, "Invalid page") from None
            if page < 0 or per_page < 1:
                raise V3Error(400, "Invalid page")
            albums = self._albums_of(user)[page * per_page : (page + 1) * per_page]
            return self._ok([
                {"id": a["id"], "title": a["title"], "privacy": a["privacy"], "link": f"{self.base_url}/a/{a['id']}",
                 "images_count": len(a["images"]), "deletehash": a["deletehash"], "datetime": a["datetime"]}
                for a in albums
            ])

        return self._v3(request, work)

    def v3_create_album(self, request):
        def work():
            owner = self._caller(request)
            fields = form_fields(form_parts(request))
            with self.v3.lock:
                while True:
                    album_id = random_text(7)
                    if album_id not in self.v3.albums:
                        break
                album = {"id": album_id, "deletehash": random_text(15), "title": fields.get("title", ""),
                         "privacy": fields.get("privacy") or "hidden", "owner": owner,
                         "datetime": int(time.time()), "images": []}
                self.v3.albums[album_id] = album
            return self._ok({"id": album_id, "deletehash": album["deletehash"]})

        return self._v3(request, work)

    def v3_delete_album(self, request, album_id):
        def work():
            owner = self._caller(request)
            with self.v3.lock:
                found = next((a for a in self.v3.albums.values() if a["deletehash"] == album_id), None)
                album = self.v3.albums.get(album_id)
                if found is None and album is not None and album["owner"] is not None:
                    if owner is None:
                        raise V3Error(401, "Authentication required")
                    if album["owner"] == owner:
                        found = album
                if found is not None:
                    del self.v3.albums[found["id"]]
                    for image_id in found["images"]:
                        if image_id in self.v3.images:
                            self.v3.images[image_id]["album"] = None
            if found is None:
                raise V3Error(404, f"Unable to find an album with the id, {album_id}")
            return self._ok(True)

        return self._v3(request, work)

    def v3_album_images(self, request, album_id):
        def work():
            self._caller(request)
            with self.v3.lock:
                album = self.v3.albums.get(album_id)
                if album is None:
                    raise V3Error(404, f"Unable to find an album with the id, {album_id}")
                images = [self.v3.images[i] for i in album["images"] if i in self.v3.images]
                return self._ok([
                    {"id": i["id"], "deletehash": i["deletehash"], "link": f"{self.base_url}/{i['id']}.{i['ext']}"}
                    for i in images
                ])

        return self._v3(request, work)

    def v3_credits(self, request):
        def work():
            self._caller(request)
            with self.lock:
                user, client = self.switches["v3_user_remaining"], self.switches["v3_client_remaining"]
            return self._ok({"UserLimit": USER_LIMIT, "UserRemaining": max(user, 0), "UserReset": self._reset_value(),
                             "ClientLimit": CLIENT_LIMIT, "ClientRemaining": max(client, 0)})

        return self._v3(request, work)

    def v3_album_page(self, album_id):
        """The page of a version 3 album, or None when there is none of that id."""
        with self.v3.lock:
            album = self.v3.albums.get(album_id)
            ids = list(album["images"]) if album else []
            images = [self.v3.images[i] for i in ids if i in self.v3.images]
        if album is None:
            return None
        title = album["title"] or album_id
        pictures = "".join(f'<p><a href="/{i["id"]}.{i["ext"]}">{i["id"]}</a></p>' for i in images)
        return self.page(200, title, f"<h1>{x(title)}</h1>{pictures}")

    # ----- OAuth 2

    def oauth2_authorize(self, request):
        if self.switch("authorize_refused"):
            return self.page(403, "Over capacity",
                             "<h1>Error 1024</h1><p>The picture service has more visitors than it can take just "
                             "now. Please come back in a few minutes.</p>")
        client_id = request.query.get("client_id", "")
        if not client_id or client_id != self.switch("client_id"):
            return self.page(400, "Authorization", "<h1>Unknown client</h1><p>This application is not known.</p>")
        response_type = request.query.get("response_type", "")
        if response_type == "pin":
            pin = self.switch("fixed_pin") or random_text(8, string.digits)
            with self.v3.lock:
                self.v3.pins[pin] = client_id
            content = (f"<h1>Authorize Shotlyn</h1><p>Shotlyn asks to use the account "
                       f"{x(self.switch('account_url'))}.</p><p>Your PIN: <span id=\"pin\">{pin}</span></p>")
            return self.page(200, "Authorization", content)
        if response_type == "token":
            tokens = self._issue_tokens()
            fields = ["access_token", "expires_in", "token_type", "refresh_token", "account_username", "account_id"]
            fragment = "&".join(f"{name}={quote(str(tokens[name]), safe='')}" for name in fields)
            content = (f"<h1>Authorize Shotlyn</h1><p><a id=\"token-address\" href=\"{CALLBACK_ADDRESS}#{fragment}\">"
                       "Continue to Shotlyn</a></p>")
            return self.page(200, "Authorization", content)
        return self.page(400, "Authorization", "<h1>Unsupported response type</h1>")

    def _issue_tokens(self, refresh_token=None):
        life = self.switch("token_life")
        access = secrets.token_hex(20)
        with self.v3.lock:
            if refresh_token is None:
                refresh_token = secrets.token_hex(20)
                self.v3.refresh_tokens.add(refresh_token)
            self.v3.access_tokens[access] = time.time() + life
        return {"access_token": access, "expires_in": life, "token_type": "bearer", "scope": None,
                "refresh_token": refresh_token, "account_id": ACCOUNT_ID,
                "account_username": self.switch("account_url")}

    def oauth2_token(self, request):
        def work():
            fields = form_fields(form_parts(request))
            client_id, client_secret = self.switch("client_id"), self.switch("client_secret")
            if fields.get("client_id") != client_id or fields.get("client_secret") != client_secret:
                raise V3Error(400, "Invalid client")
            grant = fields.get("grant_type", "")
            if grant == "pin":
                with self.v3.lock:
                    valid = self.v3.pins.get(fields.get("pin", "")) == client_id
                    if valid:
                        del self.v3.pins[fields["pin"]]
                if not valid:
                    raise V3Error(400, "Invalid Pin")
                tokens = self._issue_tokens()
            elif grant == "refresh_token":
                refresh = fields.get("refresh_token", "")
                with self.v3.lock:
                    known = refresh in self.v3.refresh_tokens
                if not known or self.switch("refresh_fails"):
                    raise V3Error(400, "Invalid refresh token")
                tokens = self._issue_tokens(refresh)
            else:
                raise V3Error(400, "Invalid grant_type")
            return self._json(200, tokens, self.v3_rate_headers())

        return self._v3(request, work)

    # ----- control

    def control_expire_tokens(self, request):
        now = time.time()
        with self.v3.lock:
            expired = sum(1 for expiry in self.v3.access_tokens.values() if expiry > now)
            self.v3.access_tokens.clear()
        return self._json(200, {"expired": expired})

    def v3_state(self):
        now = time.time()
        with self.v3.lock:
            return {
                "images": [dict(i) for i in self.v3.images.values()],
                "albums": [{k: (list(v) if k == "images" else v) for k, v in a.items() if k != "datetime"}
                           for a in self.v3.albums.values()],
                "access_tokens": sum(1 for expiry in self.v3.access_tokens.values() if expiry > now),
                "refresh_tokens": len(self.v3.refresh_tokens),
                "pins": len(self.v3.pins),
            }
