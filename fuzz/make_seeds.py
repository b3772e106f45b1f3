#!/usr/bin/env python3
"""Writes the seed corpus of the list-file fuzzer (fuzz/corpus/listfile)."""
import os
import struct

MAGIC = 0x0076B249
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "listfile")


def entry(name: bytes, size=0, head=0, middle=0, tail=0, status=0, length=None):
    n = len(name) if length is None else length
    return (struct.pack("<Ii", MAGIC, n) + name +
            struct.pack("<qIIIh", size, head, middle, tail, status) + bytes(10))


SEEDS = {
    "empty": b"",
    "one_entry": entry(b"Foto.JPG", 12345, 0x11111111, 0x22222222, 0x33333333, 0),
    "five_gib_non_utf8": entry(b"\xff\xfe\xe4rger.bin", 5 * 1024 ** 3, 1, 2, 3, 1),
    "name_1000": entry(b"n" * 1000, 1000, 4, 5, 6, -3),
    "name_1001": entry(b"n" * 1001, 1001, 4, 5, 6, -3),
    "length_minus_1": struct.pack("<Ii", MAGIC, -1) + bytes(32),
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
