#!/usr/bin/env python3
"""Writes the cursor of the screen-cut overlays, src/resources/images/cutscreen/cut_cursor.png:
29 x 45 pixels, transparent but for an arrow pointer in its lower-right part (black outline,
rainbow fill from red at the tip to violet at the tail) whose tip is the pixel (15, 23), the
cursor's hot spot. It is committed; run this again only to remake it:

    python3 scripts/gen_cut_cursor.py
"""

import colorsys
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "images", "cutscreen")
WIDTH, HEIGHT = 29, 45
TIP = (15, 23)
# The pointer's outline, relative to its tip.
ARROW = [(0, 0), (0, 17), (4, 13), (7, 20), (10, 19), (7, 12), (12, 12)]


def inside(px, py):
    # Even-odd rule at the pixel's centre; the tip's own pixel counts as inside.
    if (px, py) == (0, 0):
        return True
    x, y = px + 0.5, py + 0.5
    result = False
    n = len(ARROW)
    for i in range(n):
        (x1, y1), (x2, y2) = ARROW[i], ARROW[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def pixel(x, y):
    px, py = x - TIP[0], y - TIP[1]
    if not inside(px, py):
        return (0, 0, 0, 0)
    edge = any(not inside(px + dx, py + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    if edge or (px, py) == (0, 0):
        return (0, 0, 0, 255)
    r, g, b = colorsys.hsv_to_rgb(min(py / 20.0, 1.0) * 0.8, 1.0, 1.0)
    return (int(r * 255), int(g * 255), int(b * 255), 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(WIDTH)) for y in range(HEIGHT))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "cut_cursor.png"), "wb") as f:
        f.write(png())


if __name__ == "__main__":
    main()
