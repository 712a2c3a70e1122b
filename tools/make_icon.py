#!/usr/bin/env python3
"""Draws the program icon: a 16x16, 16-colour .ico of a folded box with a green arrow."""
import struct
import sys

ART = [
    "................",
    "..############..",
    "..#yyyyyyyyyy#..",
    "..#yyyyyyyyyy#..",
    "..############..",
    "..#oooooooooo#..",
    "..#oooggggooo#..",
    "..#oooggggooo#..",
    "..#oooggggooo#..",
    "..#ogggggggggo#.",
    "..#ooggggggoo#..",
    "..#ooogggooooo#.",
    "..#oooogoooooo#.",
    "..#oooooooooo#..",
    "..############..",
    "................",
]
# Index into the standard 16-colour palette.
COLOUR = {".": 0, "#": 8, "y": 11, "o": 14, "g": 10}
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 160, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (240, 200, 120), (255, 255, 255),
]


def main(out):
    rows = [row[:16].ljust(16, ".") for row in ART]
    xor = b""
    andmask = b""
    for row in reversed(rows):  # DIB rows run bottom-up
        pix = [COLOUR.get(c, 0) for c in row]
        xor += bytes((pix[i] << 4) | pix[i + 1] for i in range(0, 16, 2))
        bits = 0
        for i, c in enumerate(row):
            if c == ".":
                bits |= 1 << (15 - i)
        andmask += struct.pack(">H", bits) + b"\0\0"
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 4, 0, len(xor) + len(andmask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + xor + andmask
    ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), 22) + image
    with open(out, "wb") as f:
        f.write(ico)


if __name__ == "__main__":
    main(sys.argv[1])
