#!/usr/bin/env python3
"""Draws the hermes-agent tool icon (a winged "H" on a disc) as a PNG.

Only the standard library is used, so the icon can be regenerated on any machine:

    python3 tools/icons/make_png.py ui/assets/icons/hermes-agent.png

Shapes are tested on a 4x4 grid of sample points per pixel to get smooth edges; the output is
byte-for-byte reproducible.
"""

import sys

from raster import encode_png, segment_distance

SIZE = 128
SAMPLES = 4
DISC = (0xC2, 0x25, 0x5C)
MARK = (0xFF, 0xFF, 0xFF)


def in_disc(x, y):
    return (x - 64) ** 2 + (y - 64) ** 2 <= 60 ** 2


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
    return any(segment_distance(x, y, (ax, ay), (bx, by)) <= 4.5 for ax, ay, bx, by in FEATHERS)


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


def png_bytes():
    pixels = bytearray()
    for py in range(SIZE):
        for px in range(SIZE):
            pixels.extend(pixel(px, py))
    return encode_png(SIZE, SIZE, pixels)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_png.py OUTPUT.png\n")
        return 2
    with open(argv[1], "wb") as out:
        out.write(png_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
