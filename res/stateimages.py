#!/usr/bin/env python3
"""Writes stateimages.bmp, the state images of the message list.

Two 16 x 16 images side by side (32 x 16 pixels, 4 bits per pixel, the
16-colour palette). Pure red is the mask colour and shows as transparent.
  image 1 (unmarked): an 11 x 11 check box (x 3-13, y 2-12 of its cell),
                      a one-pixel mid-grey border, white inside;
  image 2 (marked):   the same box with a bold black X over x 5-11, y 4-10.

Usage: stateimages.py [output path]  (default: stateimages.bmp next to it)
"""
import os
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, RED, WHITE = 0, 8, 9, 15
WIDTH, HEIGHT, CELL = 32, 16, 16


def cell_pixel(image, x, y):
    """Palette index of pixel (x, y) of image 1 or 2 within its cell."""
    if not (3 <= x <= 13 and 2 <= y <= 12):
        return RED
    if x in (3, 13) or y in (2, 12):
        return GREY
    if image == 2 and 5 <= x <= 11 and 4 <= y <= 10:
        dx, dy = x - 5, y - 4
        # Two strokes three pixels wide across each diagonal.
        if abs(dx - dy) <= 1 or abs(dx + dy - 6) <= 1:
            return BLACK
    return WHITE


def pixels():
    return [[cell_pixel(1 + x // CELL, x % CELL, y) for x in range(WIDTH)] for y in range(HEIGHT)]


def bmp(rows):
    stride = ((WIDTH * 4 + 31) // 32) * 4
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for x in range(0, WIDTH, 2):
            line.append((row[x] << 4) | row[x + 1])
        line.extend(b"\0" * (stride - len(line)))
        data.extend(line)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(data), 2835, 2835, 16, 16)
    return header + info + palette + bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "stateimages.bmp")
    with open(path, "wb") as out:
        out.write(bmp(pixels()))


if __name__ == "__main__":
    main()
