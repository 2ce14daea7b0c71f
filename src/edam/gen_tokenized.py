#!/usr/bin/env python3
"""Generates the token-holding store clients from edam.thrift: one member per
service method with the authenticationToken parameter dropped and filled in
from the stored token. Methods without that parameter are forwarded unchanged.

The classes are templates over an invoker base class whose
invoke(callable) hands the generated Thrift client to the callable; the same
members thus serve a plain client and one that retries every call.

Usage: gen_tokenized.py edam.thrift out_dir
"""
import re
import sys

from gen_output import write_if_changed

NS = "::evernote::edam::"
TOKEN = "authenticationToken"
SCALARS = {
    "bool": "bool",
    "byte": "int8_t",
    "i8": "int8_t",
    "i16": "int16_t",
    "i32": "int32_t",
    "i64": "int64_t",
    "double": "double",
}
SERVICES = ["UserStore", "NoteStore"]


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def split_top(inner, sep=","):
    depth, cur, out = 0, "", []
    for ch in inner:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == sep and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return [part.strip() for part in out if part.strip()]


class Types:
    def __init__(self, text):
        self.typedefs = {n: t for t, n in re.findall(r"^typedef\s+(\S+)\s+(\w+)", text, re.M)}
        self.enums = set(re.findall(r"^enum\s+(\w+)\s*\{", text, re.M))

    def resolve(self, t):
        t = t.replace(" ", "")
        while t in self.typedefs:
            t = self.typedefs[t].replace(" ", "")
        return t

    def is_scalar(self, t):
        t = self.resolve(t)
        return t in SCALARS or t in self.enums

    def cpp(self, t):
        t = self.resolve(t)
        if t in SCALARS:
            return SCALARS[t]
        if t in ("string", "binary"):
            return "std::string"
        if t in self.enums:
            return NS + t + "::type"
        m = re.match(r"(list|set|map)<(.*)>$", t)
        if m:
            container, inner = m.groups()
            parts = [self.cpp(p) for p in split_top(inner)]
            name = {"list": "std::vector", "set": "std::set", "map": "std::map"}[container]
            return "%s<%s>" % (name, ", ".join(parts))
        return NS + t

    def param(self, t, name):
        if self.is_scalar(t):
            return "%s %s" % (self.cpp(t), name)
        return "const %s& %s" % (self.cpp(t), name)


def parse_services(text):
    services = {}
    for name, body in re.findall(r"^service\s+(\w+)\s*\{(.*?)^\}", text, re.M | re.S):
        methods = []
        for m in re.finditer(r"^\s*(.+?)\s+(\w+)\((.*?)\)\s*(?:throws\s*\(.*?\))?\s*$", body, re.M):
            ret, mname, args = m.groups()
            params = []
            for arg in split_top(args):
                am = re.match(r"-?\d+:\s*(.+?)\s*(\w+)$", arg)
                if not am:
                    raise SystemExit("cannot parse argument %r of %s" % (arg, mname))
                params.append((am.group(1), am.group(2)))
            methods.append((ret.strip(), mname, params))
        services[name] = methods
    return services


def member(types, ret, name, params):
    kept = [(t, n) for t, n in params if n != TOKEN]
    signature = ", ".join(types.param(t, n) for t, n in kept)
    call_args = ", ".join("authenticationToken" if n == TOKEN else n for _, n in params)
    if ret == "void":
        return ("    void %s(%s) {\n"
                "        this->invoke([&](auto& client) { client.%s(%s); });\n"
                "    }\n") % (name, signature, name, call_args)
    if types.is_scalar(ret):
        return ("    %s %s(%s) {\n"
                "        return this->invoke([&](auto& client) { return client.%s(%s); });\n"
                "    }\n") % (types.cpp(ret), name, signature, name, call_args)
    out_args = "result" + (", " + call_args if call_args else "")
    return ("    %s %s(%s) {\n"
            "        return this->invoke([&](auto& client) {\n"
            "            %s result;\n"
            "            client.%s(%s);\n"
            "            return result;\n"
            "        });\n"
            "    }\n") % (types.cpp(ret), name, signature, types.cpp(ret), name, out_args)


def service_class(types, service, methods):
    members = "\n".join(member(types, *m) for m in methods)
    return """// Every {service} operation without the token parameter.
template <class Invoker>
class BasicTokenized{service}Client : public Invoker {{
public:
    template <class... InvokerArgs>
    explicit BasicTokenized{service}Client(std::string auth_token, InvokerArgs&&... invoker_args)
        : Invoker(std::forward<InvokerArgs>(invoker_args)...), authenticationToken(std::move(auth_token)) {{}}

    // Sent with every operation that takes a token; empty when there is none.
    std::string authenticationToken;

{members}}};
""".format(service=service, members=members)


def main(thrift_path, out_dir):
    with open(thrift_path, encoding="utf-8") as f:
        text = strip_comments(f.read())
    types = Types(text)
    services = parse_services(text)
    classes = "\n".join(service_class(types, s, services[s]) for s in SERVICES)
    src = """// Generated by gen_tokenized.py from edam.thrift. Do not edit.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NoteStore.h"
#include "UserStore.h"

namespace larkbox {

%s
}  // namespace larkbox
""" % classes
    write_if_changed(out_dir, "tokenized_store_clients.h", src)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
