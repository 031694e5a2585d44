"""The account side of the stand-in image host: the OAuth 1.0a endpoints (signatures checked with oauthlib),
the PIN page, and the account, album and picture calls, with their state kept in memory."""

import os
import secrets
import string
import sys
import threading
import time
from urllib.parse import parse_qsl

from oauthlib.common import Request as OAuthRequest
from oauthlib.oauth1.rfc5849 import signature as oauth_signature
from oauthlib.oauth1.rfc5849 import utils as oauth_utils

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "standin"))
from standin import x  # noqa: E402

DEFAULT_CONSUMER_KEY = "0123456789abcdef0123456789abcdef012345678"
DEFAULT_CONSUMER_SECRET = "fedcba9876543210fedcba9876543210"
CALLBACK_CONFIRMATION = "oauth_callback_accepted=1"

# Switches of the account side; they join the host's switches.
ACCOUNT_SWITCHES = {
    "account_fail_status": 0,  # answer every signed account call with this status
    "account_url": "shotlyntester",  # the account's name
    "account_pro": False,  # a paid account
    "account_remaining": 12500,  # request credits left; counts down with each call
    "fixed_pin": "",  # the PIN of every request token (a random one when empty)
}


def random_text(length, alphabet=string.ascii_letters + string.digits):
    return "".join(secrets.choice(alphabet) for _ in range(length))


class OAuthFailure(Exception):
    pass


class AccountState:
    """Tokens, albums and the account's pictures; later calls see what earlier ones changed."""

    def __init__(self):
        self.lock = threading.Lock()
        self.request_tokens = {}  # token -> {"secret", "pin"}
        self.access_tokens = {}  # token -> secret
        self.albums = {}  # id -> album dict, in creation order
        self.images = []  # hashes of the account's pictures, oldest first


class AccountApi:
    """Mixed into ImageHost: needs self.switch, self.store, self.base_url, self.rate_headers-like helpers."""

    def init_account(self, consumer_key=DEFAULT_CONSUMER_KEY, consumer_secret=DEFAULT_CONSUMER_SECRET):
        self.consumer_key = consumer_key
        self.consumer_secret = consumer_secret
        self.account = AccountState()

    # ----- signatures

    def _verify(self, request, token_kind):
        """The oauth_* parameters of a correctly signed request; raises OAuthFailure otherwise."""
        header = request.headers.get("Authorization", "")
        try:
            params = dict(oauth_utils.parse_authorization_header(header))
        except ValueError as error:
            raise OAuthFailure("missing or malformed Authorization header") from error
        params = {k: oauth_utils.unescape(v) for k, v in params.items()}
        if params.get("oauth_signature_method") != "HMAC-SHA1" or params.get("oauth_version", "1.0") != "1.0":
            raise OAuthFailure("unsupported signature method")
        if params.get("oauth_consumer_key") != self.consumer_key:
            raise OAuthFailure("unknown consumer key")
        nonce, timestamp = params.get("oauth_nonce", ""), params.get("oauth_timestamp", "")
        if not nonce or not timestamp.isdigit() or abs(int(timestamp) - time.time()) > 600:
            raise OAuthFailure("missing nonce or stale timestamp")
        token = params.get("oauth_token", "")
        with self.account.lock:
            if token_kind == "none":
                token_secret = "" if token == "" else None
            elif token_kind == "request":
                entry = self.account.request_tokens.get(token)
                token_secret = entry["secret"] if entry else None
            else:
                token_secret = self.account.access_tokens.get(token)
        if token_secret is None:
            raise OAuthFailure("unknown or expired token")
        content_type = request.headers.get("Content-Type", "")
        form_body = None
        if content_type.startswith("application/x-www-form-urlencoded") and request.body:
            form_body = request.body.decode("latin-1")
        collected = oauth_signature.collect_parameters(
            uri_query=request.raw_query, body=form_body, headers={"Authorization": header},
            exclude_oauth_signature=True, with_realm=False,
        )
        uri = f"http://{request.headers.get('Host', '')}{request.route_path}"
        checked = OAuthRequest(uri, request.command, form_body, {"Authorization": header})
        checked.params = collected
        checked.signature = params.get("oauth_signature", "")
        if not oauth_signature.verify_hmac_sha1(checked, self.consumer_secret, token_secret):
            raise OAuthFailure("invalid signature")
        return params

    def _oauth_error(self, request, message):
        return self.account_error(401, message, request)

    # ----- the login

    def oauth_request_token(self, request):
        try:
            params = self._verify(request, "none")
        except OAuthFailure as error:
            return self._oauth_error(request, str(error))
        if params.get("oauth_callback") != "oob":
            return self._oauth_error(request, "only the out-of-band callback is supported")
        token, secret = random_text(24), random_text(32)
        pin = self.switch("fixed_pin") or random_text(10, string.digits)
        with self.account.lock:
            self.account.request_tokens[token] = {"secret": secret, "pin": pin}
        body = f"oauth_token={token}&oauth_token_secret={secret}&{CALLBACK_CONFIRMATION}"
        return self.plain_answer(200, body)

    def oauth_authorize(self, request):
        token = request.query.get("oauth_token", "")
        with self.account.lock:
            entry = self.account.request_tokens.get(token)
        if entry is None:
            return self.page(404, "Authorization", "<h1>Unknown or expired request token</h1>")
        content = (
            f"<h1>Authorize Shotlyn</h1><p>Shotlyn asks to use the account {x(self.switch('account_url'))}.</p>"
            f'<p>Your PIN: <strong id="pin">{entry["pin"]}</strong></p>'
        )
        return self.page(200, "Authorization", content)

    def oauth_access_token(self, request):
        try:
            params = self._verify(request, "request")
        except OAuthFailure as error:
            return self._oauth_error(request, str(error))
        token = params.get("oauth_token", "")
        with self.account.lock:
            entry = self.account.request_tokens.get(token)
            if entry is None or params.get("oauth_verifier") != entry["pin"]:
                # The request token stays valid, so the user can try another PIN.
                wrong = True
            else:
                wrong = False
                del self.account.request_tokens[token]
                access, secret = random_text(24), random_text(32)
                self.account.access_tokens[access] = secret
        if wrong:
            return self._oauth_error(request, "Invalid verifier")
        return self.plain_answer(200, f"oauth_token={access}&oauth_token_secret={secret}")

    # ----- the account calls

    def _signed(self, request):
        """None when the call may go on, else the error answer."""
        try:
            self._verify(request, "access")
        except OAuthFailure as error:
            return self._oauth_error(request, str(error))
        status = self.switch("account_fail_status")
        if status:
            return self.account_error(status, "Request failed", request)
        return None

    def _answer(self, body, status=200):
        return self.xml(status, body, self.account_rate_headers())

    def account_rate_headers(self):
        with self.lock:
            self.switches["account_remaining"] = max(self.switches["account_remaining"] - 1, 0)
            remaining = "abc" if self.switches["bad_rate_header"] else str(self.switches["account_remaining"])
            reset = str(self.switches["rate_reset"])
            none = self.switches["no_rate_headers"]
        if none:
            return []
        return [("X-RateLimit-Limit", "12500"), ("X-RateLimit-Remaining", remaining), ("X-RateLimit-Reset", reset)]

    def account_info(self, request):
        refused = self._signed(request)
        if refused:
            return refused
        pro = "true" if self.switch("account_pro") else "false"
        body = (
            f"<account><url>{x(self.switch('account_url'))}</url><is_pro>{pro}</is_pro>"
            "<default_album_privacy>public</default_album_privacy><public_images>false</public_images>"
            f"<created>{time.strftime('%Y-%m-%d %H:%M:%S')}</created></account>"
        )
        return self._answer(body)

    def _album_xml(self, album, tag="item"):
        fields = "".join(
            f"<{name}>{x(album[name])}</{name}>"
            for name in ("id", "title", "description", "cover", "privacy", "layout", "datetime", "link",
                         "anonymous_link", "order")
        )
        return f"<{tag}>{fields}</{tag}>"

    def account_albums(self, request):
        refused = self._signed(request)
        if refused:
            return refused
        with self.account.lock:
            albums = list(self.account.albums.values())
        if not albums:
            return self.account_error(404, "No albums found", request, self.account_rate_headers())
        return self._answer("<albums>" + "".join(self._album_xml(a) for a in albums) + "</albums>")

    def account_create_album(self, request):
        refused = self._signed(request)
        if refused:
            return refused
        form = dict(parse_qsl(request.body.decode("utf-8", "replace"), keep_blank_values=True))
        album_id = random_text(5)
        with self.account.lock:
            album = {
                "id": album_id, "title": form.get("title", ""), "description": "", "cover": "",
                "privacy": form.get("privacy", "public"), "layout": form.get("layout", "blog"),
                "datetime": time.strftime("%Y-%m-%d %H:%M:%S"), "link": f"{self.base_url}/a/{album_id}",
                "anonymous_link": f"{self.base_url}/a/{album_id}", "order": len(self.account.albums),
                "images": [],
            }
            self.account.albums[album_id] = album
        return self._answer(self._album_xml(album, "album"))

    def account_album(self, request, album_id):
        refused = self._signed(request)
        if refused:
            return refused
        with self.account.lock:
            album = self.account.albums.get(album_id)
            if album is None:
                missing = True
            else:
                missing = False
                if request.command == "DELETE":
                    del self.account.albums[album_id]
                elif request.command == "POST":
                    form = dict(parse_qsl(request.body.decode("utf-8", "replace"), keep_blank_values=True))
                    for image_hash in filter(None, form.get("add_images", "").split(",")):
                        if image_hash in self.account.images and image_hash not in album["images"]:
                            album["images"].append(image_hash)
                hashes = list(album["images"])
        if missing:
            return self.account_error(404, "Album not found", request, self.account_rate_headers())
        if request.command == "DELETE":
            return self._answer("<album><deleted>true</deleted></album>")
        images = "".join(self._image_xml(self.store.get(h)) for h in hashes if self.store.get(h))
        return self._answer(self._album_xml(album, "album")[: -len("</album>")] + f"<images>{images}</images></album>")

    def account_images_count(self, request):
        refused = self._signed(request)
        if refused:
            return refused
        with self.account.lock:
            count = len(self.account.images)
        return self._answer(f"<images_count><count>{count}</count></images_count>")

    def _image_xml(self, meta):
        base, h, ext = self.base_url, meta["hash"], meta["ext"]
        return (
            f"<image><name>{x(meta.get('name', ''))}</name><title></title><caption></caption><hash>{h}</hash>"
            f"<deletehash>{meta['deletehash']}</deletehash><datetime>{time.strftime('%Y-%m-%d %H:%M:%S')}"
            f"</datetime><type>{meta.get('mime', '')}</type><animated>false</animated>"
            f"<width>{meta.get('width', 0)}</width><height>{meta.get('height', 0)}</height>"
            f"<size>{meta.get('size', 0)}</size><views>0</views><bandwidth>0</bandwidth></image>"
        )

    def _links_xml(self, meta):
        base, h, ext = self.base_url, meta["hash"], meta["ext"]
        return (
            f"<links>{self.main_links_xml(meta)}<small_square>{base}/{h}s.{ext}</small_square><large_thumbnail>{base}/{h}l.{ext}</large_thumbnail>"
            "</links>"
        )

    def account_upload(self, request):
        refused = self._signed(request)
        if refused:
            return refused
        if self.switch("maintenance"):
            return self.maintenance()
        parts = parse_multipart(request.headers.get("Content-Type", ""), request.body)
        if parts is None or "image" not in parts:
            return self.account_error(400, "No image data was sent to the upload API", request,
                                      self.account_rate_headers())
        filename, data = parts["image"]
        try:
            mime, ext, width, height = self.sniff(data)
        except ValueError:
            return self.account_error(400, "Image format not supported, or image is corrupt.", request,
                                      self.account_rate_headers())
        meta = self.store.add(data, ext)
        meta.update({"name": filename, "mime": mime, "width": width, "height": height, "size": len(data)})
        with self.account.lock:
            self.account.images.append(meta["hash"])
        return self._answer(f"<images>{self._image_xml(meta)}{self._links_xml(meta)}</images>")

    def account_delete_image(self, request, image_hash):
        refused = self._signed(request)
        if refused:
            return refused
        with self.account.lock:
            known = image_hash in self.account.images
            if known:
                self.account.images.remove(image_hash)
                for album in self.account.albums.values():
                    if image_hash in album["images"]:
                        album["images"].remove(image_hash)
        meta = self.store.get(image_hash)
        if not known or meta is None:
            return self.account_error(404, "Image not found", request, self.account_rate_headers())
        self.store.delete(meta)
        return self._answer("<image><deleted>true</deleted></image>")

    def album_page(self, request, album_id):
        with self.account.lock:
            album = self.account.albums.get(album_id)
            hashes = list(album["images"]) if album else []
        if album is None:
            return self.page(404, "Not found", "<h1>Not found</h1>")
        pictures = "".join(f'<p><a href="/{h}">{h}</a></p>' for h in hashes)
        return self.page(200, album["title"], f"<h1>{x(album['title'])}</h1>{pictures}")

    def account_state(self, request):
        with self.account.lock:
            state = {
                "albums": [{k: v for k, v in a.items()} for a in self.account.albums.values()],
                "images": list(self.account.images),
                "access_tokens": len(self.account.access_tokens),
            }
        return state


def parse_multipart(content_type, body):
    """{name: (file name or None, bytes)} of a multipart/form-data body, or None when it is malformed."""
    marker = "boundary="
    if not content_type.startswith("multipart/form-data") or marker not in content_type:
        return None
    boundary = content_type.split(marker, 1)[1].split(";")[0].strip().strip('"').encode("latin-1")
    delimiter = b"--" + boundary
    if not body.startswith(delimiter) or not body.rstrip(b"\r\n").endswith(delimiter + b"--"):
        return None
    parts = {}
    for chunk in body.split(b"\r\n" + delimiter)[:-1]:
        chunk = chunk[len(delimiter) + 2 :] if chunk.startswith(delimiter) else chunk[2:]
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            return None
        name = filename = None
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for item in line.split(";")[1:]:
                    key, _, value = item.strip().partition("=")
                    if key == "name":
                        name = value.strip('"')
                    elif key == "filename":
                        filename = value.strip('"')
        if name is None:
            return None
        parts[name] = (filename, content)
    return parts
