#!/usr/bin/env python3
"""Writes src/edam/edam.thrift from the wire facts table (edam-wire.tsv).

The table lists every definition in the order the published interface declares
it; we keep that order inside each module and emit the modules in the order in
which they build on each other: Types, Errors, UserStore, NoteStore.

Usage: make_thrift.py path/to/edam-wire.tsv > src/edam/edam.thrift
"""
import sys
from collections import OrderedDict

MODULES = ["Types", "Errors", "UserStore", "NoteStore"]


def strip_module(type_text):
    # One file holds every module, so "Types.Note" becomes "Note".
    for m in MODULES:
        type_text = type_text.replace(m + ".", "")
    return type_text


def main(path):
    typedefs = {m: [] for m in MODULES}
    consts = {m: [] for m in MODULES}
    enums = {m: OrderedDict() for m in MODULES}
    structs = {m: OrderedDict() for m in MODULES}  # name -> (kind, fields)
    methods = OrderedDict()

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            kind = cols[0]
            if kind == "typedef":
                typedefs[cols[1]].append((cols[2], cols[3]))
            elif kind == "const":
                consts[cols[1]].append((cols[2], cols[3], cols[4]))
            elif kind == "enum":
                enums[cols[1]].setdefault(cols[2], []).append((cols[4], cols[3]))
            elif kind in ("struct", "exception"):
                mod, name = cols[1], cols[2]
                fid, req, ftype, fname = cols[3], cols[4], cols[5], cols[6]
                default = cols[7] if len(cols) > 7 else ""
                entry = structs[mod].setdefault(name, (kind, []))
                entry[1].append((fid, req, strip_module(ftype), fname, default))
            elif kind == "method":
                service, name, ret, args, throws = cols[1:6]
                methods.setdefault(service, []).append((name, ret, args, throws))

    out = []
    w = out.append
    w("// The note service's API (EDAM 1.28 plus authenticateLongSessionV2 and")
    w("// getNAPAccessToken), written from the wire facts: field ids, types and")
    w("// declaration order must match the service byte for byte.")
    w("")
    w("namespace cpp evernote.edam")
    w("")
    for mod in MODULES:
        w("// ---- %s ----" % mod)
        w("")
        for name, t in typedefs[mod]:
            w("typedef %s %s" % (t, name))
        if typedefs[mod]:
            w("")
        for name, t, v in consts[mod]:
            w("const %s %s = %s" % (t, name, v))
        if consts[mod]:
            w("")
        for ename, values in enums[mod].items():
            w("enum %s {" % ename)
            for i, (vname, value) in enumerate(values):
                sep = "," if i + 1 < len(values) else ""
                w("  %s = %s%s" % (vname, value, sep))
            w("}")
            w("")
        for sname, (kind, fields) in structs[mod].items():
            w("%s %s {" % (kind, sname))
            for fid, req, ftype, fname, default in fields:
                req_text = "" if req == "default" else req + " "
                default_text = " = %s" % default if default else ""
                w("  %s: %s%s %s%s," % (fid, req_text, ftype, fname, default_text))
            w("}")
            w("")
        if mod in methods:
            w("service %s {" % mod)
            for name, ret, args, throws in methods[mod]:
                ret_type = strip_module(ret.split(" ", 1)[1])
                arg_text = args[len("args"):].strip()
                arg_list = [a.strip() for a in arg_text.split(";") if a.strip()]
                throw_text = throws[len("throws"):].strip()
                throw_list = [t.strip() for t in throw_text.split(";") if t.strip()]
                w("  %s %s(%s)%s" % (
                    ret_type, name,
                    ", ".join(strip_module(a) for a in arg_list),
                    (" throws (%s)" % ", ".join(strip_module(t) for t in throw_list))
                    if throw_list else ""))
                w("")
            w("}")
            w("")
    sys.stdout.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
