#!/usr/bin/env python3
"""Plays the user's browser in the window's sign-in tests. Without the file
"follow" in $LARKBOX_TEST_BROWSER_DIR it only notes the address in
"abandoned.txt", as a person who never finishes signing in; with it, it opens
the address, follows the redirect to the local callback server and keeps the
page it lands on ("landing.html", its content type in "landing-type.txt")."""
import os
import ssl
import sys
import time
import urllib.error
import urllib.request

folder = os.environ["LARKBOX_TEST_BROWSER_DIR"]
if not os.path.exists(os.path.join(folder, "follow")):
    with open(os.path.join(folder, "abandoned.txt"), "a") as out:
        out.write(sys.argv[1] + "\n")
    sys.exit(0)

context = ssl.create_default_context(cafile=os.environ["LARKBOX_CA_BUNDLE"])
for _ in range(150):
    try:
        with urllib.request.urlopen(sys.argv[1], context=context, timeout=10) as answer:
            body = answer.read()
            with open(os.path.join(folder, "landing-type.txt"), "w") as out:
                out.write(answer.headers.get("Content-Type", ""))
            with open(os.path.join(folder, "landing.html"), "wb") as out:
                out.write(body)
        break
    except urllib.error.HTTPError:
        break
    except (urllib.error.URLError, ConnectionError):
        time.sleep(0.1)
