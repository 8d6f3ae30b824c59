#!/usr/bin/env python3
"""Writes src/resources/images/boot.png, the start-up picture: a 480 x 320 vertical blue gradient,
the ground of the boot page and what the scan image provider shows before anything was scanned.
It is committed; run this again only to remake it:

    python3 scripts/gen_boot_picture.py
"""

import os
import struct
import zlib

from gen_avatar_backgrounds import chunk

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "images")
WIDTH, HEIGHT = 480, 320
TOP = (0x2F, 0x80, 0xD1)
BOTTOM = (0x1A, 0x4B, 0x8C)


def gradient_png():
    # 8-bit RGB, no alpha: the picture is opaque.
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    rows = bytearray()
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        colour = bytes(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
        rows += b"\x00" + colour * WIDTH
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "boot.png"), "wb") as f:
        f.write(gradient_png())


if __name__ == "__main__":
    main()
