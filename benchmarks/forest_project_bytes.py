#!/usr/bin/python3
"""What takes the room of a saved forest: the bytes of the tree records of a
project file by item (tree list, group list, split list), each item counted
with its tag and length bytes.

  forest_project_bytes.py PROJECT.kvx
"""
import struct, sys, collections

GROUP_NAMES = {10: "number", 11: "left", 12: "right", 13: "parent", 14: "split count",
               15: "surrogate count", 22: "category name", 25: "target mean", 30: "weight",
               33: "routing probability", 34: "routing set", 35: "level", 36: "vote weight",
               38: "class probabilities"}
SPLIT_NAMES = {10: "variable", 11: "continuous", 14: "reversed", 23: "cut value", 26: "left set",
               27: "right set", 28: "function"}


def varint(b, i):
    value = shift = 0
    while True:
        byte = b[i]; i += 1
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return value, i
        shift += 7


def items(b, i, end):
    """(tag, value start, value end, item start) of a list's items."""
    while i < end:
        start = i
        tag, i = varint(b, i)
        if tag == 0:
            return
        length, i = varint(b, i)
        yield tag, i, i + length, start
        i += length


def main():
    data = open(sys.argv[1], "rb").read()
    sizes = collections.Counter()
    counts = collections.Counter()
    at = 0
    trees = groups = 0
    while at + 24 <= len(data):
        words = struct.unpack_from("<6I", data, at)
        if words[0] != 0x12344321:
            break
        header, kind, body = words[1], words[2], words[5]
        start = at + header
        if kind == 2:
            trees += 1
            sizes["record headers"] += header
            for tag, a, e, s in items(data, start, start + body):
                if tag < 1000:
                    sizes["tree list figures"] += e - s
                    continue
                groups += 1
                sizes["group: item tag and length, list end"] += (a - s) + 1
                for gtag, ga, ge, gs in items(data, a, e):
                    if gtag >= 1000:
                        kind_name = "primary split" if gtag < 10000 else "surrogate split"
                        counts[kind_name] += 1
                        sizes["%s: item tag and length, list end" % kind_name] += (ga - gs) + 1
                        for stag, sa, se, ss in items(data, ga, ge):
                            sizes["%s: %s" % (kind_name, SPLIT_NAMES.get(stag, "tag %d" % stag))] += se - ss
                    else:
                        sizes["group: " + GROUP_NAMES.get(gtag, "tag %d" % gtag)] += ge - gs
        else:
            sizes["main record"] += header + body
        at = start + body
    total = sum(sizes.values())
    print("file %d bytes, %d tree records, %d groups, %s" % (len(data), trees, groups, dict(counts)))
    for name, size in sizes.most_common():
        print("%-50s %12d bytes %6.1f%% %7.1f a group" % (name, size, 100.0 * size / total, size / max(groups, 1)))


if __name__ == "__main__":
    main()
