#!/usr/bin/env python3
"""Draws the program's images from the pixel maps below.

    res/toolbar.bmp       tool bar: six 16x15 button images side by side,
                          96x15, 16 colours, light grey background
    res/spoolix-32.png    frame icon, 32x32
    res/spoolix-16.png    frame icon, 16x16
    res/spoolix-128.png   the 32x32 icon scaled up 4x, for the desktop entry

Run it from anywhere; it writes next to itself. With --preview DIR it also
writes every image scaled up 8x into DIR, for looking at.
Needs nothing beyond the Python standard library.
"""

import os
import struct
import sys
import zlib

# The 16 colours, in the order of the standard 16-colour palette.
PALETTE = [
    ("K", (0, 0, 0)),        # black
    ("m", (128, 0, 0)),      # dark red
    ("d", (0, 128, 0)),      # dark green
    ("o", (128, 128, 0)),    # olive
    ("n", (0, 0, 128)),      # navy
    ("p", (128, 0, 128)),    # purple
    ("t", (0, 128, 128)),    # teal
    (".", (192, 192, 192)),  # light grey
    ("G", (128, 128, 128)),  # dark grey
    ("R", (255, 0, 0)),      # red
    ("g", (0, 255, 0)),      # green
    ("Y", (255, 255, 0)),    # yellow
    ("B", (0, 0, 255)),      # blue
    ("M", (255, 0, 255)),    # magenta
    ("C", (0, 255, 255)),    # cyan
    ("W", (255, 255, 255)),  # white
]
INDEX = {key: i for i, (key, _) in enumerate(PALETTE)}
TRANSPARENT = "-"

# Tool bar buttons, 16x15 each, in button order.
# connect: a thick black cable with a coupling ring in its middle
CONNECT = """
................
................
.....KKKKKK.....
...KKWWWWWWKK...
..KWWWKKKKWWGK..
..KWWK....KGGK..
KKKWK......KGKKK
KKKWK......KGKKK
KKKWK......KGKKK
..KWGK....KGGK..
..KWGGKKKKGGGK..
...KKGGGGGGKK...
.....KKKKKK.....
................
................
"""

# disconnect: the same cable with a large red X over it
DISCONNECT = """
................
.RR..........RR.
..RR.KKKKKK.RR..
...RRWWWWWWRR...
..KWRRKKKKRRGK..
..KWWRR..RRGGK..
KKKWK.RRRR.KGKKK
KKKWK..RR..KGKKK
KKKWK.RRRR.KGKKK
..KWGRR..RRGGK..
..KWRRKKKKRRGK..
...RRGGGGGGRR...
..RR.KKKKKK.RR..
.RR..........RR.
................
"""

# delete marked: a large red X
DELETE_MARKED = """
................
RRR..........RRR
.RRR........RRR.
..RRR......RRR..
...RRR....RRR...
....RRR..RRR....
.....RRRRRR.....
......RRRR......
......RRRR......
.....RRRRRR.....
....RRR..RRR....
...RRR....RRR...
..RRR......RRR..
.RRR........RRR.
................
"""

# toggle mark: a black check mark
TOGGLE_MARK = """
................
................
................
............KKK.
...........KKK..
..........KKK...
.........KKK....
........KKK.....
.KKK...KKK......
..KKK.KKK.......
...KKKKK........
....KKK.........
.....K..........
................
................
"""

# about: a yellow question mark with a black outline
ABOUT = """
....KKKKKKKK....
...KKYYYYYYKK...
...KYYKKKKYYK...
...KYYK..KYYK...
...KKKK.KKYYK...
.......KKYYKK...
......KKYYKK....
......KYYKK.....
......KYYK......
......KKKK......
................
......KKKK......
......KYYK......
......KYYK......
......KKKK......
"""

# refresh: two dark green arrows chasing each other round a circle
REFRESH = """
................
.....ddddd..d...
...ddddddddddd..
..ddd.....dddd..
..dd.....ddddd..
.dd.............
.dd.............
.dd..........dd.
.............dd.
.............dd.
..ddddd.....dd..
..dddd.....ddd..
..ddddddddddd...
..d..ddddd......
................
"""

BUTTONS = [CONNECT, REFRESH, DISCONNECT, DELETE_MARKED, TOGGLE_MARK, ABOUT]

# The frame icon: a grey waste bin with a green arrow dropping into it, a red X
# over the arrow, and a red postal mark on a white label at the upper left.
# "-" is transparent.
ICON_32 = """
KKKKKKKKKKKK-----dddddd---------
KWWWWWWWWWWK--RR-dggggd-RR------
KWRRRRRRRRWK---RRdggggdRR-------
KWRRRRRRRRWK----RRggggRR--------
KWWWWWWWWWWK-----RRggRR---------
KWRRRRRRRRWK-----dRRRRd---------
KWRRRRRRRRWK-----dgRRgd---------
KWWWWRRWWWWK-----dRRRRd---------
KWWWWRRWWWWK-----RRggRR---------
KWWWWRRWWWWK----RRggggRR--------
KWWWWRRWWWWK---RRdggggdRR-------
KWWWWWWWWWWK--RR-dggggd-RR------
KKKKKKKKKKKK-dddddggggddddd-----
--------------dggggggggggd------
------------KKKdggggggggdKKK----
----------KKWWWWdggggggdWWWWKK--
---------KWWKKKKKdggggdKKKKK..K-
---------KWKGGGGGGdggdGGGGGGK.K-
---------KWKGGGGGGGddGGGGGGGK.K-
---------KWWKKKKKKKKKKKKKKKK..K-
----------KK................KK--
----------KKKKKKKKKKKKKKKKKKKK--
----------KW..G...G..G...G..GK--
----------KW..G...G..G...G..GK--
-----------KW.G...G..G...G.GK---
-----------KW.G...G..G...G.GK---
-----------KW.G...G..G...G.GK---
------------KWG...G..G...GGK----
------------KWG...G..G...GGK----
------------KWG...G..G...GGK----
-------------KW...G..G...GK-----
-------------KKKKKKKKKKKKKK-----
"""

ICON_16 = """
KKKKKKK-RddddR--
KWWWWWK--RggR---
KRRRRRK--dRRd---
KWWWWWK--dRRd---
KRRRRRK--RggR---
KWWRWWKdRdggdRd-
KWWRWWK-dggggd--
KKKKKKKKKdggdK--
-----KKGGGddGGKK
-----KWKKKKKKK.K
-----KKKKKKKKKKK
------KW.G.G.GK-
------KW.G.G.GK-
-------KWG.GGK--
-------KWG.GGK--
--------KKKKK---
"""


def parse(art, width, height):
    rows = art.split("\n")[1:-1]
    assert len(rows) == height, (len(rows), height)
    for row in rows:
        assert len(row) == width, (row, width)
        for key in row:
            assert key == TRANSPARENT or key in INDEX, key
    return rows


def side_by_side(images):
    return ["".join(parts) for parts in zip(*images)]


def scale(rows, factor):
    out = []
    for row in rows:
        wide = "".join(key * factor for key in row)
        out.extend([wide] * factor)
    return out


def rgba(key):
    if key == TRANSPARENT:
        return (0, 0, 0, 0)
    return PALETTE[INDEX[key]][1] + (255,)


def write_png(path, rows):
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(rgba(key)) for key in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_bmp_16(path, rows):
    """An uncompressed 4-bit BMP with the 16-colour palette."""
    width, height = len(rows[0]), len(rows)
    stride = ((width * 4 + 31) // 32) * 4
    pixels = b""
    for row in reversed(rows):  # BMP rows go bottom up
        indexes = [INDEX[key] for key in row] + [0]  # two pixels a byte
        line = bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, width, 2))
        pixels += line + b"\0" * (stride - len(line))
    palette = b"".join(bytes((b, g, r, 0)) for _, (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info +
                  palette + pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    toolbar = side_by_side([parse(art, 16, 15) for art in BUTTONS])
    icon32 = parse(ICON_32, 32, 32)
    icon16 = parse(ICON_16, 16, 16)
    write_bmp_16(os.path.join(here, "toolbar.bmp"), toolbar)
    write_png(os.path.join(here, "spoolix-32.png"), icon32)
    write_png(os.path.join(here, "spoolix-16.png"), icon16)
    write_png(os.path.join(here, "spoolix-128.png"), scale(icon32, 4))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, rows in (("toolbar", toolbar), ("icon32", icon32), ("icon16", icon16)):
            write_png(os.path.join(sys.argv[2], name + "-x8.png"), scale(rows, 8))


if __name__ == "__main__":
    main()
