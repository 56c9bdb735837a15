#!/usr/bin/env python3
"""Draws the hermes-agent tool icon (a winged "H" on a disc) as a PNG.

Only the standard library is used, so the icon can be regenerated on any machine:

    python3 tools/icons/make_png.py ui/assets/icons/hermes-agent.png

Shapes are tested on a 4x4 grid of sample points per pixel to get smooth edges; the output is
byte-for-byte reproducible.
"""

import math
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4
DISC = (0xC2, 0x25, 0x5C)
MARK = (0xFF, 0xFF, 0xFF)


def in_disc(x, y):
    return (x - 64) ** 2 + (y - 64) ** 2 <= 60 ** 2


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


RECTS = [
    (54, 34, 66, 94),  # left stem of the H
    (82, 34, 94, 94),  # right stem
    (66, 58, 82, 70),  # crossbar
]
FEATHERS = [
    (56, 40, 30, 29),
    (56, 52, 25, 45),
    (56, 64, 31, 61),
]


def in_mark(x, y):
    if any(x0 <= x <= x1 and y0 <= y <= y1 for x0, y0, x1, y1 in RECTS):
        return True
    return any(near_segment(x, y, *f, 4.5) for f in FEATHERS)


def pixel(px, py):
    disc = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if in_disc(x, y):
                disc += 1
                if in_mark(x, y):
                    mark += 1
    total = SAMPLES * SAMPLES
    if disc == 0:
        return (0, 0, 0, 0)
    # Colour is the mix of disc and mark inside the disc; alpha is the disc's coverage.
    share = mark / disc
    rgb = tuple(round(d + (m - d) * share) for d, m in zip(DISC, MARK))
    return rgb + (round(255 * disc / total),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)  # filter type: none
        for px in range(SIZE):
            rows.extend(pixel(px, py))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_png.py OUTPUT.png\n")
        return 2
    with open(argv[1], "wb") as out:
        out.write(png_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
