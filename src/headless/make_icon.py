#!/usr/bin/env python3
"""Draws the application icon (a rounded square in the app's blue-to-violet
gradient with a white prompt, as in data/com.orvanta.app.svg) in several
sizes and writes them as one Windows icon file with PNG images.
Standard library only.

Usage: python3 src/headless/make_icon.py src/headless/orvanta.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
TOP_LEFT = (0x29, 0x70, 0xF5)
BOTTOM_RIGHT = (0x73, 0x33, 0xD9)
CORNER = 56 / 256
STROKE = 10 / 256  # half the stroke width
SEGMENTS = [((72, 82), (118, 128)), ((118, 128), (72, 174)), ((138, 179), (190, 179))]
SAMPLES = 4


def in_rounded_square(x, y):
    r = CORNER
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def on_stroke(x, y):
    for (ax, ay), (bx, by) in SEGMENTS:
        ax, ay, bx, by = ax / 256, ay / 256, bx / 256, by / 256
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - ax - t * dx, y - ay - t * dy) <= STROKE:
            return True
    return False


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            inside = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if in_rounded_square(x, y):
                        inside += 1
                        white += on_stroke(x, y)
            n = SAMPLES * SAMPLES
            t = (px + py) / (2 * (size - 1))
            base = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
            w = white / inside if inside else 0
            rgb = [round(c * (1 - w) + 255 * w) for c in base]
            row += bytes(rgb + [round(255 * inside / n)])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(ico([(s, render(s)) for s in SIZES]))


if __name__ == "__main__":
    main()
