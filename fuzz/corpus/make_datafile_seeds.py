#!/usr/bin/env python3
"""Writes the seed inputs of the data-file fuzz target into datafile/.

Each input is one settings byte (bits 0-1 delimiter , ; tab blank; bit 2
decimal comma; bits 3-4 balancing mode; bit 5 subset 50 %; bit 6 '*' as
missing character with missing values as a category; bit 7 disk cache)
followed by the bytes of a data file. Run from fuzz/corpus/."""
import os

def categories(big, small):
    rows = ["X{P},Y{T,cat}"]
    a = b = 0
    record = 0
    while a < big or b < small:
        take_b = b < small and (record % 10 == 9 or a >= big)
        rows.append("%d,%s" % (record, "b" if take_b else "a"))
        if take_b:
            b += 1
        else:
            a += 1
        record += 1
    return ("\n".join(rows) + "\n").encode()

SEEDS = {
    "seed_plain": (0, b"A{T},B{P},C\n1,2,x\n3,4,y\n"),
    "seed_attributes": (0, b'Age {TARGET},Sex{cat}, "Income, net" {P}\n31,M,1200.5\n45,F,"2,500"\n'),
    "seed_text_in_numeric": (0, b"Y{T},X{P},Z\n1,10,a\n2,abc,b\n3,12,c\n"),
    "seed_missing_tokens": (64, b"N{P},C{cat,P}\n#N/A,#N/A\n#div/0!,x\n.,.\n?,*\nNULL,null\n1.#IND,y\n-1.#INF,z\n7,w\n"),
    "seed_semicolon_comma": (1 | 4, b"A;B{T}\n3,25;1\n-0,5;2\n"),
    "seed_tab": (2, b"A\tB\n1\t2\n"),
    "seed_blank_delimiter": (3, b"A B C\n1 2 3\n"),
    "seed_quotes": (0, b'Id,Text{STRING,P}\n1,"say ""hi"", then go"\n2,"   padded"\n3,"open\n'),
    "seed_bom_crlf": (0, b"\xef\xbb\xbfA,B\r\n1,2\r\n3,4\r\n"),
    "seed_cr_only": (0, b"A,B\r1,2\r3,4\r"),
    "seed_nul_lines": (0, b"A,B\x001,2\x003,4\x00"),
    "seed_continuation": (0, b"A,B,C\n1,\\\n2,3\n4,5,\\"),
    "seed_empty_line": (0, b"A,B\n1,2\n ,,;\n3,4\n\n5,6\n"),
    "seed_too_few": (0, b"A,B,C\n1,2,3\n1,2\n"),
    "seed_too_many": (0, b"a,,b\n1,2,3\n"),
    "seed_duplicate": (0, b"Y,y\n1,2\n"),
    "seed_bad_attribute": (0, b"A{P, =x},B{BOGUS=\"q\"}\n1,2\n"),
    "seed_no_names": (0, b"1,2,3\n"),
    "seed_empty": (0, b""),
    "seed_replicate": (16, categories(45, 5)),
    "seed_replicate_fraction": (16 | 32, categories(30, 20)),
    "seed_subset_categories": (8, categories(40, 4)),
    "seed_weights": (24, b"X{P},W{W},Y{T,cat}\n1,2,a\n2,.,b\n3,1,a\n4,0.5,b\n"),
    "seed_disk_cache": (128, categories(20, 5)),
}

os.makedirs("datafile", exist_ok=True)
for name, (settings, data) in SEEDS.items():
    with open(os.path.join("datafile", name), "wb") as f:
        f.write(bytes([settings]) + data)
