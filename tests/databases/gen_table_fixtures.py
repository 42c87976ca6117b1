#!/usr/bin/env python3
"""Builds table-file fixtures with Python's struct module, independently of
the program's writer, for tests/databases/tablefile_test.cpp.

    /usr/bin/python3 tests/databases/gen_table_fixtures.py tests/databases/data

fixture_all_tags.tvfdb  every file tag the reader knows (the read-only date-
                        time and long-string tags too), a row of length 0,
                        a row cut short by an unknown tag, and a names block.
fixture_no_names.tvfdb  the same tables without the names block, followed by
                        bytes that are not a names block.
"""
import struct
import sys


def code(value):
    """The length code: count byte, the value's bytes, a closing zero."""
    digits = []
    while True:
        digits.append(value & 0xFF)
        value >>= 8
        if value == 0:
            break
    return bytes([len(digits) + 1] + digits + [0])


def utf16(text):
    return text.encode("utf-16-le")


def cell(tag, payload):
    return bytes([tag]) + payload


def framed(tag, payload):
    return bytes([tag]) + struct.pack("<I", len(payload)) + payload


def record(rows, columns):
    out = code(len(rows)) + code(columns)
    for row in rows:
        body = b"".join(row)
        out += code(len(body)) + body
    return out


def table_file(name, tables, names=None):
    out = code(len(name)) + name + code(len(tables))
    for rows, columns in tables:
        rec = record(rows, columns)
        out += code(len(rec)) + rec
    if names is not None:
        block = code(len(names))
        for table_name, column_names in names:
            block += code(len(table_name)) + table_name + code(len(column_names))
            for c in column_names:
                block += code(len(c)) + c
        out += b"TVNB" + code(len(block)) + block
    return out


def tables():
    first = [
        [cell(0, b"\x01"), cell(1, bytes([200])), cell(2, struct.pack("<h", -2))],
        [cell(3, struct.pack("<i", -5)), cell(4, struct.pack("<q", 1 << 40)), cell(5, struct.pack("<d", 1.5))],
        [framed(7, utf16("Ab")), cell(13, struct.pack("<q", 123456789012)), framed(14, utf16("Привет"))],
    ]
    second = [
        [],                                                # row length 0: empty slots
        [cell(6, b"\x01\x02\x03"), cell(3, struct.pack("<i", 9))],  # unknown tag 6 ends the row
        [cell(3, struct.pack("<i", 7)), cell(3, struct.pack("<i", 8))],
    ]
    return [(first, 3), (second, 2)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    names = [(b"first", [b"flag", b"small", b"short"]), (b"second", [b"a", b""])]
    with open(folder + "/fixture_all_tags.tvfdb", "wb") as f:
        f.write(table_file(b"fx", tables(), names))
    with open(folder + "/fixture_no_names.tvfdb", "wb") as f:
        f.write(table_file(b"fx", tables()) + b"\x07junk")


if __name__ == "__main__":
    main()
