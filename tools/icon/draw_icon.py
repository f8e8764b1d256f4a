#!/usr/bin/env python3
"""Draws the application icon: a pixel-art cat face on a rounded square
filled with a periwinkle-to-aqua gradient, 256 x 256 RGBA PNG.

Standard library only, and deterministic, so the committed PNG can be
drawn again byte for byte: python3 tools/icon/draw_icon.py OUT.png
"""
import struct
import sys
import zlib

SIZE = 256
INSET = 8            # the square's edge inside the image
RADIUS = 56          # its corner radius
CELL = 12            # one pixel of the face
FACE = [             # 16 x 16 cells, centred
    "................",
    "..K..........K..",
    "..KK........KK..",
    "..KYK......KYK..",
    "..KYYKKKKKKYYK..",
    "..KWWWWWWWWWWK..",
    ".KWWWWWWWWWWWWK.",
    ".KWWKKWWWWKKWWK.",
    ".KWWKKWWWWKKWWK.",
    ".KWWWWWBBWWWWWK.",
    ".KBBWWKWWKWWBBK.",
    ".KWWWWWKKWWWWWK.",
    "..KWWWWWWWWWWK..",
    "...KKWWWWWWKK...",
    ".....KKKKKK.....",
    "................",
]
COLOURS = {
    "K": (0x1A, 0x0B, 0x17),  # ink
    "W": (0xFF, 0xFF, 0xFF),
    "Y": (0xFF, 0xF1, 0xB8),  # butter, inside the ears
    "B": (0xFF, 0x8F, 0xC8),  # blush
}
PERIWINKLE = (0x7B, 0x8C, 0xFF)
AQUA = (0x5F, 0xE0, 0xD0)


def square_coverage(x, y):
    """Share of pixel (x, y) inside the rounded square, 4 x 4 samples."""
    inside = 0
    lo, hi = INSET, SIZE - INSET
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            cx = min(max(px, lo + RADIUS), hi - RADIUS)
            cy = min(max(py, lo + RADIUS), hi - RADIUS)
            if lo <= px <= hi and lo <= py <= hi and (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS ** 2:
                inside += 1
    return inside / 16


def gradient(x, y):
    """Top left periwinkle to bottom right aqua."""
    t = (x + y) / (2 * (SIZE - 1))
    return tuple(round(a + (b - a) * t) for a, b in zip(PERIWINKLE, AQUA))


def face_colour(x, y):
    origin = (SIZE - CELL * len(FACE)) // 2
    col, row = (x - origin) // CELL, (y - origin) // CELL
    if 0 <= row < len(FACE) and 0 <= col < len(FACE[row]):
        return COLOURS.get(FACE[row][col])
    return None


def pixels():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter: none
        for x in range(SIZE):
            cover = square_coverage(x, y)
            rgb = face_colour(x, y) or gradient(x, y)
            row += bytes(rgb) + bytes([round(255 * cover)]) if cover else bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    assert all(len(r) == 16 for r in FACE)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
