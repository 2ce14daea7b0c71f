#!/usr/bin/env python3
"""Plays the user's browser in sign-in tests: opens the authorization address
given as the only argument, follows the redirect to the local callback server
and retries while that server is not listening yet."""
import os
import ssl
import sys
import time
import urllib.error
import urllib.request

context = ssl.create_default_context(cafile=os.environ["LARKBOX_CA_BUNDLE"])
for _ in range(150):
    try:
        urllib.request.urlopen(sys.argv[1], context=context, timeout=10).read()
        break
    except urllib.error.HTTPError:
        break
    except (urllib.error.URLError, ConnectionError):
        time.sleep(0.1)
