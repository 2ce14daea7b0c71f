#!/usr/bin/env python3
"""Reads a note blob with Python's own lzma and pickle modules and prints a
canonical JSON description of the object tree. Usage: read_pickle_blob.py FILE"""
import json
import lzma
import os
import pickle
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ttypes_standin  # noqa: E402

ttypes_standin.install()
with open(sys.argv[1], "rb") as blob:
    note = pickle.loads(lzma.decompress(blob.read()))
print(json.dumps(ttypes_standin.canonical(note), sort_keys=True))
