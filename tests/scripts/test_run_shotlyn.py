"""`make run`'s start script: the program it starts can log in to the stand-in host the script starts."""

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
    client = Client(os.environ.get("SHOTLYN_CONSUMER_KEY", ""),
                    client_secret=os.environ.get("SHOTLYN_CONSUMER_SECRET", ""), callback_uri="oob")
    uri, headers, _ = client.sign(api + "/oauth/request_token", "GET")
    try:
        with urllib.request.urlopen(urllib.request.Request(uri, headers=headers), timeout=10) as answer:
            sys.exit(0 if answer.status == 200 and b"oauth_token=" in answer.read() else 3)
    except urllib.error.HTTPError as error:
        print("request_token:", error.code, file=sys.stderr)
        sys.exit(4)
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
        done = self.run_script({"SHOTLYN_CONSUMER_KEY": "mykey", "SHOTLYN_CONSUMER_SECRET": "mysecret"})
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
