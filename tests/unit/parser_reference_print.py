#!/usr/bin/env python3
"""Prints a JSON file in planwarden's printed form, read with Python's json
module: an independent reading to compare the C++ reader with.

Printed form: texts unquoted, numbers in shortest round-trip digits (plain for
decimal exponents -4..5, else d.ddde+XX), true/false, <nil> for null, lists
"[a b]", objects "map[k:v ...]" with keys in byte order. Invalid UTF-8 bytes
and lone surrogate escapes print as U+FFFD.
"""
import codecs
import decimal
import json
import math
import sys


def per_byte_replace(err):
    # One U+FFFD for every byte that is not part of a valid sequence.
    return ("\ufffd" * (err.end - err.start), err.end)


codecs.register_error("pw_per_byte", per_byte_replace)


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def text(s):
    return "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in s)


def number(x):
    if math.isinf(x):
        raise ValueError("number out of range")
    if x == 0:
        return "-0" if math.copysign(1.0, x) < 0 else "0"
    sign, digits, exp = decimal.Decimal(repr(x)).as_tuple()
    d = "".join(map(str, digits)).lstrip("0")
    while len(d) > 1 and d.endswith("0"):
        d = d[:-1]
        exp += 1
    e = len(d) - 1 + exp  # decimal exponent of the first digit
    s = "-" if sign else ""
    if -4 <= e <= 5:
        whole = len(d) + exp  # digits before the point
        if exp >= 0:
            return s + d + "0" * exp
        if whole > 0:
            return s + d[:whole] + "." + d[whole:]
        return s + "0." + "0" * (-whole) + d
    mant = d[0] + ("." + d[1:] if len(d) > 1 else "")
    return s + mant + "e" + ("-" if e < 0 else "+") + "%02d" % abs(e)


def printed(v, out):
    if v is None:
        out.append("<nil>")
    elif v is True:
        out.append("true")
    elif v is False:
        out.append("false")
    elif isinstance(v, float):
        out.append(number(v))
    elif isinstance(v, str):
        out.append(text(v))
    elif isinstance(v, list):
        out.append("[")
        for i, item in enumerate(v):
            if i:
                out.append(" ")
            printed(item, out)
        out.append("]")
    else:
        items = sorted(((text(k), val) for k, val in v.items()),
                       key=lambda kv: kv[0].encode("utf-8"))
        out.append("map[")
        for i, (k, val) in enumerate(items):
            if i:
                out.append(" ")
            out.append(k + ":")
            printed(val, out)
        out.append("]")


def main():
    sys.setrecursionlimit(100000)
    with open(sys.argv[1], "rb") as f:
        data = f.read().decode("utf-8", "pw_per_byte")
    # Later duplicate keys win: dict() keeps the last value given for a key.
    doc = json.loads(data, parse_int=float, parse_constant=refuse_constant)
    out = []
    printed(doc, out)
    sys.stdout.buffer.write("".join(out).encode("utf-8"))


if __name__ == "__main__":
    main()
