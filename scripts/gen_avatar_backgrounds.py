#!/usr/bin/env python3
"""Writes the two flat light-grey (#e6e6e6) backgrounds of the group and conference avatars:
src/resources/images/buildimage/head_bgr.png (300 x 300, the composing canvas and the ground of
every text tile) and head_bgr_max.png (1000 x 1000, laid under the finished canvas). They are
committed; run this again only to remake them:

    python3 scripts/gen_avatar_backgrounds.py
"""

import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "images", "buildimage")
GREY = bytes((0xE6, 0xE6, 0xE6))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def flat_png(size):
    # 8-bit RGB, no alpha: the pictures are opaque.
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    row = b"\x00" + GREY * size
    pixels = zlib.compress(row * size, 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, size in (("head_bgr.png", 300), ("head_bgr_max.png", 1000)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(flat_png(size))


if __name__ == "__main__":
    main()
