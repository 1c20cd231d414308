#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/commandfile/ (run from the
repository root): command files for fuzz_commandfile (fuzz/CommandFileFuzz.cpp)
covering the statements, paths and continuation lines."""
import os

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "commandfile")
long_name = "n" * 320
seeds = {
    "seed_every_statement": (
        "! every statement once\n"
        "// another comment\n"
        "REM a remark\nNOTE a note\n"
        "FOLDER /tmp/kavex-none\n"
        "PROJECT template\nINPUT data.csv\nBUILDMODEL\nRUN\n"
        "OUTPUT model.kvx\nREPORT report.txt\nXML report.xml\n"
        "SCOREINPUT score.csv\nSCOREOUTPUT scored.csv\nTRANSLATE model.c\n"),
    "seed_aliases_and_case": (
        "directory /tmp/kavex-none/\ntemplate t.kvx\ndata d.csv\nmodel m\n"
        "xmlfile x.xml\nbuildmodel\nrun\n"),
    "seed_quotes_and_stars": (
        'OUTPUT "my model.kvx" trailing\nOUTPUT *\nREPORT *kept\nXML "unterminated\n'
        'INPUT "" \nSCOREINPUT\n'),
    "seed_backslashes": (
        "FOLDER C:\\work\\jobs\nINPUT data.csv\nSCOREOUTPUT ..\\out\\s.csv\n"
        "TRANSLATE D:model.c\n"),
    "seed_continuation": (
        "REPORT out/a,\n\n   \n   b.txt\n! a comment,\nends the comment\n"
        "INPUT x,\ny.csv\n"),
    "seed_crlf_and_blanks": "INPUT a.csv\r\n\r\n   \r\nBUILDMODEL\r\n\tRUN\r\n   PROJECT x\r\n",
    "seed_unknown_keywords": "FROBNICATE\n=x\nPROJECT=a\n" + "K" * 60 + " value\n",
    "seed_long_names": (
        "OUTPUT " + long_name + "\nFOLDER /" + "f" * 297 + "\nINPUT a.csv\n"
        "FOLDER /" + "g" * 290 + "\nINPUT " + "h" * 20 + "\n"),
    "seed_long_lines": "REM " + "x" * 6000 + "\nRUN\n",
    "seed_long_continued": "REM start,\n" + ("y" * 999 + ",\n") * 6 + "RUN\n",
    "seed_empty": "",
    "seed_only_comma": ",\n,\n",
    "seed_same_file": "INPUT d.csv\nSCOREINPUT d.csv\nSCOREOUTPUT d.csv\nOUTPUT d.csv\n",
    "seed_nul_bytes": "INPUT a\0b.csv\nREPORT \0\nRUN\0\n",
    "seed_no_final_newline": "FOLDER sub\nINPUT data.csv",
    # A statement that is not whole: a NUL byte inside it, a continuation
    # comma on the last line (also before blank lines only), a NUL-only line.
    "seed_nul_inside_statement": "REM first\nREPORT r.txt\0x.txt\nREPORT a,\nb\0c\nRUN\n",
    "seed_comma_on_last_line": "INPUT data.csv\nREPORT r.txt,",
    "seed_comma_before_blank_lines": "REPORT r.txt,\n\n   \n\r\n",
    "seed_nul_only_line": "RUN\n\0\n\0",
}
os.makedirs(folder, exist_ok=True)
for name, text in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(text.encode("latin-1"))
