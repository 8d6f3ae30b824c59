#!/usr/bin/env python3
"""Writes the built-in head pictures src/resources/images/image_man.png (blue) and image_woman.png
(pink): 64 x 64, a white head and shoulders on a flat ground, shown for a number or a room that
has no picture of its own. They are committed; run this again only to remake them:

    python3 scripts/gen_head_images.py
"""

import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "images")
SIZE = 64


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def head_picture(ground):
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # no filter
        for x in range(SIZE):
            head = (x - 32) ** 2 + (y - 24) ** 2 <= 12 ** 2
            shoulders = (x - 32) ** 2 / 20.0 ** 2 + (y - 64) ** 2 / 24.0 ** 2 <= 1
            row += bytes((255, 255, 255, 255)) if head or shoulders else bytes(ground + (255,))
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def main():
    for name, ground in (("image_man.png", (96, 140, 200)), ("image_woman.png", (220, 130, 160))):
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(head_picture(ground))


if __name__ == "__main__":
    main()
