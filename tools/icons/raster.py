"""Raster helpers shared by the icon generators: the distance from a point to
a line segment, and RGBA pixels encoded as a PNG file. Standard library only;
the same pixels always give the same bytes.
"""
import math
import struct
import zlib


def segment_distance(x, y, a, b):
    """Distance from (x, y) to the segment from a to b."""
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, rgba):
    """An 8-bit RGBA PNG of `rgba` (rows top to bottom, 4 bytes a pixel)."""
    stride = 4 * width
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        rows += rgba[y * stride:(y + 1) * stride]
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + _chunk(b"IEND", b""))
