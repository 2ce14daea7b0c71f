#!/usr/bin/env python3
"""Prints the stored form of a consumer key pair for the build settings
LARKBOX_API_DATA_EVERNOTE and LARKBOX_API_DATA_YINXIANG: the text
"key secret" as UTF-8, each byte XORed with its distance from the end, in base64.

Usage: scramble-api-data.py KEY SECRET
"""
import base64
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
data = ("%s %s" % (sys.argv[1], sys.argv[2])).encode("utf-8")
if len(data) > 255:
    sys.exit("the key pair is too long to store")
n = len(data)
print(base64.b64encode(bytes(b ^ (n - i) for i, b in enumerate(data))).decode("ascii"))
