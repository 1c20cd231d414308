#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the TIO list fuzz target into tio/.

Each seed is a small list of the kinds a project file holds: integers of
1 to 4 bytes, doubles, texts, nested lists, matrices, named items, and a few
damaged lists. The fuzzer adds its own finds next to them.
"""
import os
import struct

def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)

def item(tag, value):
    return varint(tag) + varint(len(value)) + value

def integer(tag, v):
    u = v & 0xFFFFFFFF
    n = 1 if u <= 0xFF else 2 if u <= 0xFFFF else 3 if u <= 0xFFFFFF else 4
    return item(tag, u.to_bytes(4, "little")[:n])

def double(tag, v):
    return item(tag, struct.pack("<d", v))

def text(tag, s):
    return item(tag, s.encode())

def end(*items):
    return b"".join(items) + b"\0"

def matrix(tag, r, c):
    return item(tag, struct.pack("<ii", r, c) + b"".join(struct.pack("<d", i + 0.5) for i in range(r * c)))

def named(kind, name, datum):
    return item(kind, name.encode() + b"\0" + datum)

category = end(integer(10, 1), text(11, "Yes"), double(12, 0.25))
variable = end(text(10, "Income"), integer(11, 3), integer(12, 2), item(1000000, category), item(1000001, end()))
seeds = {
    "empty": end(),
    "settings": end(text(505, "20261216035000"), text(624, "KAVEX version 10.10.0"), text(17, "Churn"),
                    integer(10, 1), integer(54, 2), integer(573, 10), integer(130, 1), integer(800, -1)),
    "integers": end(*(integer(t, v) for t, v in enumerate([0, 255, 256, 65535, 65536, 16777216, -1], 1))),
    "doubles": end(double(1, 1.5), double(2, -1e35), item(3, b"\0\0\x80\x3f")),
    "variables": end(item(16, end(item(10, variable), item(11, variable)))),
    "matrices": end(matrix(40, 2, 3), item(41, struct.pack("<i", 2) + b"\0" * 24),
                    item(42, struct.pack("<i", 3) + b"\0" * 24)),
    "named": end(named(1, "Count", struct.pack("<i", 5)), named(2, "Rate", struct.pack("<d", 0.5)),
                 named(3, "Title", b"text"), named(4, "Data", b"\1\2"), named(5, "When", struct.pack("<d", 1.0)),
                 named(6, "Flag", b"\1\0\0\0")),
    "repeated": end(integer(7, 1), integer(7, 2), text(7, "three")),
    "tree": end(integer(1, 3), *(item(1000 + k, end(integer(1, k), double(2, k / 3.0))) for k in range(3))),
    "bad_length": integer(5, 1) + b"\x06\x40ab\0",
    "bad_varint": b"\x01\x01\x05" + b"\x80" * 6 + b"\x01\0",
    "no_end": integer(5, 1) + text(6, "abc"),
    "truncated_varint": integer(5, 1) + b"\xf0",
    "high_tag": end(integer(1000001, 1)),
    "nested_overrun": end(item(16, b"\x01\x05\x00"), integer(7, 1)),
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tio")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, "seed_" + name), "wb") as f:
        f.write(data)
