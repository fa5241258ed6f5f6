#!/usr/bin/env python3
"""`wqj5 history --json` gives back text that is not ASCII: each name of a table, written into a
history as a program writes it, reads back through json.loads as the name, or with U+FFFD in the
place of each byte that is not UTF-8.
    json_text_test.py WQJ5"""
import json
import os
import subprocess
import sys
import tempfile
import zlib

wqj5 = sys.argv[1]
cases = [
    ("accents", "Über Gerät é".encode(), "Über Gerät é"),
    ("CJK", "ヤマ音源 MIDI 1".encode(), "ヤマ音源 MIDI 1"),
    ("an emoji", "unit \U0001F3B9".encode(), "unit \U0001F3B9"),
    ("a lone continuation byte", b"x\x80y", "x\ufffdy"),
    ("an overlong form", b"a\xC0\xAFb", "a\ufffd\ufffdb"),
    ("a sequence cut short", b"z\xE3\x81", "z\ufffd\ufffd"),
]


def escaped(value):
    out = b""
    for byte in value:
        if byte == 0x5C:
            out += b"\\\\"
        elif byte == 0x09:
            out += b"\\t"
        elif byte == 0x0A:
            out += b"\\n"
        elif byte < 0x20 or byte == 0x7F:
            out += b"\\x%02X" % byte
        else:
            out += bytes([byte])
    return out


def line(name):
    fields = b"unit=1\tseconds=1.0"
    for key, value in [(b"when", b"2026-12-20T08:40:12Z"), (b"program", b"wqj5 test"),
                       (b"operation", b"version_check"), (b"in", name), (b"out", name),
                       (b"result", b"reported"), (b"text", b"")]:
        fields += b"\t" + key + b"=" + escaped(value)
    return b"wqj5-history 1 %08X " % zlib.crc32(fields) + fields + b"\n"


failures = 0
with tempfile.TemporaryDirectory() as home:
    folder = os.path.join(home, "wqj5-updater")
    os.makedirs(folder)
    with open(os.path.join(folder, "history.txt"), "wb") as f:
        for _, name, _ in cases:
            f.write(line(name))
    env = dict(os.environ, XDG_DATA_HOME=home, HOME=home)
    out = subprocess.run([wqj5, "history", "--json"], env=env, capture_output=True, check=True)
    records = [json.loads(l) for l in out.stdout.decode("utf-8").splitlines() if l]
    if len(records) != len(cases):
        print(f"FAILED: {len(records)} records for {len(cases)} lines: {out.stdout!r}")
        sys.exit(1)
    for (what, _, expected), record in zip(cases, records):
        for field in ("in", "out"):
            if record[field] != expected:
                print(f"FAILED: {what}: {field} is {record[field]!r}, expected {expected!r}")
                failures += 1
sys.exit(1 if failures else 0)
