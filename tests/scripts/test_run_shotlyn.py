"""`make run`'s start script: the program it starts can log in to the stand-in host the script starts and upload
through its current API."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "run-shotlyn"

# Stands in for the program: signs the first step of the login with the keys it was given, as Shotlyn does.
PROGRAM = textwrap.dedent("""\
    #!/usr/bin/python3
    import os, sys, urllib.request, urllib.error
    from oauthlib.oauth1 import Client
    api = os.environ["SHOTLYN_API_URL"]
    PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108020000009077"
                        "53de0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082")
    client = Client(os.environ.get("SHOTLYN_CONSUMER_KEY", ""),
                    client_secret=os.environ.get("SHOTLYN_CONSUMER_SECRET", ""), callback_uri="oob")
    uri, headers, _ = client.sign(api + "/oauth/request_token", "GET")
    try:
        with urllib.request.urlopen(urllib.request.Request(uri, headers=headers), timeout=10) as answer:
            if answer.status != 200 or b"oauth_token=" not in answer.read():
                sys.exit(3)
    except urllib.error.HTTPError as error:
        print("request_token:", error.code, file=sys.stderr)
        sys.exit(4)
    # An upload through the current API with the Client ID the script gave.
    boundary = "b0undary"
    body = ("--%s\\r\\nContent-Disposition: form-data; name=\\"image\\"; filename=\\"a.png\\"\\r\\n"
            "Content-Type: image/png\\r\\n\\r\\n" % boundary).encode() + PNG + ("\\r\\n--%s--\\r\\n" % boundary).encode()
    request = urllib.request.Request(api + "/3/image", data=body, method="POST", headers={
        "Authorization": "Client-ID " + os.environ.get("SHOTLYN_CLIENT_ID", ""),
        "Content-Type": "multipart/form-data; boundary=" + boundary})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            sys.exit(0 if b'"link"' in answer.read() else 5)
    except urllib.error.HTTPError as error:
        print("upload:", error.code, error.read(), file=sys.stderr)
        sys.exit(6)
    """)


class RunScriptTest(unittest.TestCase):
    def run_script(self, extra_env):
        with tempfile.TemporaryDirectory() as tmp:
            program = Path(tmp) / "program"
            program.write_text(PROGRAM)
            program.chmod(0o755)
            env = {k: v for k, v in os.environ.items() if not k.startswith("SHOTLYN_")}
            env.update(DISPLAY=":99", XDG_RUNTIME_DIR=tmp, **extra_env)
            return subprocess.run(["bash", str(SCRIPT), str(program)], env=env, capture_output=True, text=True,
                                  timeout=60)

    def test_login_is_accepted_by_the_stand_in_host(self):
        done = self.run_script({})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_keys_given_by_the_user_reach_both_sides(self):
        done = self.run_script({"SHOTLYN_CONSUMER_KEY": "mykey", "SHOTLYN_CONSUMER_SECRET": "mysecret",
                                "SHOTLYN_CLIENT_ID": "myclient", "SHOTLYN_CLIENT_SECRET": "myclientsecret"})
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
