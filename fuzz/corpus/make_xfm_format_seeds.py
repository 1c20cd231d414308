#!/usr/bin/python3
"""Seeds of fuzz_xfm_format: format NUL input NUL seed bytes."""
import os

SEEDS = {
    "seed_real_forms": (b"%5.1f%% %f %e %G", b"3.14159 2.5", b"\x03\x01\x04\x07"),
    "seed_grouped": (b"%c|%8c|%d", b"1234567", b"\x03\x00\x03\x06"),
    "seed_strings": (b"[%-10s][%.3s][%s]", b"hello world", b"\x03\x02\x05\x08"),
    "seed_unknown_letter": (b"%q%d%y", b"x=5", b"\x02\x00\x03"),
    "seed_too_few": (b"%d %d %d %d", b"1 2", b"\x01\x00"),
    "seed_limits": (b"%9999d%.9999f%10000d", b"", b"\x03\x00\x01\x03"),
    "seed_long_spec": (b"%" + b"-" * 60 + b"d", b"7", b"\x01\x00"),
    "seed_scan_widths": (b"%2d%3x%4f%s", b"12fff3.14159rest", b"\x04\x00\x00\x01\x02"),
    "seed_scan_mismatch": (b"y=%d", b"x=5", b"\x01\x00"),
    "seed_scan_exponents": (b"%e %g %r", b"1.5D3 -2e-2 +.5", b"\x03\x01\x01\x01"),
    "seed_value_list": (b"%s", b"1, 2.5, rest of line", b"\x03\x00\x01\x02"),
    "seed_query_phrase": (b"\"data mining\" AND comp* OR NOT (x NEAR y)", b"data mining for computers x a b y", b""),
    "seed_query_errors": (b"(a AND (b", b"a b", b"\x00"),
    "seed_query_deep": (b"(" * 210 + b"a" + b")" * 210, b"a", b"\x00"),
    "seed_query_quote": (b"\"unclosed", b"unclosed", b"\x00"),
    "seed_huge_numbers": (b"%d %x %f", b"99999999999999999999 fffffffffffff 1e999999", b"\x03\x03\x03\x01"),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xfm_format")
os.makedirs(here, exist_ok=True)
for name, (fmt, text, seed) in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(fmt + b"\0" + text + b"\0" + seed)
