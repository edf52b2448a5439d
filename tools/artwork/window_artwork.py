#!/usr/bin/env python3
"""Draws the interface kit's window artwork and writes it as PNG files.

The polished window composes its background from edge pieces: a top band, a
bottom bar, their corners and (in the flat look) a one-pixel edge down each
side. The items group's title bar has a background of its own. All pieces are
plain vertical gradients with a highlight or a shade line, so they are
described here as rows of grey levels and written without any image library.

Usage: window_artwork.py [output folder]   (default: src/interfacekit/images)

The PNGs are committed; run this again only to change the artwork.
"""

import os
import struct
import sys
import zlib

# The window's body colour. The top middle piece starts with it, and the
# window takes its first pixel as the colour of everything between the bands.
BODY = (226, 228, 232)


def mix(a, b, t):
    """The colour a fraction t of the way from a to b."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def gradient(start, end, count):
    """count rows running evenly from start to end, both included."""
    if count == 1:
        return [start]
    return [mix(start, end, i / (count - 1)) for i in range(count)]


def shade(colour, amount):
    """The colour made darker (amount > 0) or lighter (amount < 0)."""
    if amount >= 0:
        return mix(colour, (0, 0, 0), amount)
    return mix(colour, (255, 255, 255), -amount)


def png_bytes(pixels):
    """PNG data of rows of (r, g, b, a) pixels."""
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw.extend((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def piece(rows, width, edge=None):
    """An image `width` wide whose rows have the given colours. With `edge`
    ("left" or "right") the outermost column is a light or a dark line, the
    window's side edge."""
    pixels = []
    for colour in rows:
        row = [colour + (255,)] * width
        if edge == "left":
            row[0] = shade(colour, -0.45) + (255,)
        elif edge == "right":
            row[-1] = shade(colour, 0.12) + (255,)
        pixels.append(row)
    return pixels


def top_band(polished):
    """Rows of the top band: from the body colour down to a slightly deeper
    tone, closed by a shade line and a highlight under it."""
    if polished:
        rows = gradient(BODY, (202, 206, 213), 22)
        return rows + [(148, 152, 160), (245, 246, 248)]
    rows = gradient(BODY, (216, 218, 223), 22)
    return rows + [(178, 181, 187), (240, 241, 243)]


def bottom_bar(polished):
    """Rows of the bottom bar: a shade line, a highlight, then a gradient
    darkening towards the window's bottom edge."""
    if polished:
        return [(150, 154, 162), (246, 247, 249)] + gradient((216, 219, 224), (190, 194, 201), 20)
    return [(180, 183, 189), (242, 243, 245)] + gradient((222, 224, 228), (208, 211, 216), 20)


def items_group_background():
    """The group title bar, 20 high: a highlight row, a soft gradient, and a
    shade line at the bottom that parts it from the rows below."""
    rows = [(250, 251, 252)] + gradient((238, 240, 244), (210, 214, 221), 18) + [(172, 177, 186)]
    return piece(rows, 8)


def artwork():
    images = {}
    for polished in (True, False):
        prefix = "" if polished else "flat_"
        top = top_band(polished)
        bottom = bottom_bar(polished)
        images[prefix + "top_left"] = piece(top, 6, "left")
        images[prefix + "top_middle"] = piece(top, 8)
        images[prefix + "top_right"] = piece(top, 6, "right")
        images[prefix + "bottom_left"] = piece(bottom, 6, "left")
        images[prefix + "bottom_middle"] = piece(bottom, 8)
        images[prefix + "bottom_right"] = piece(bottom, 6, "right")
    # The flat look's sides, stretched over the window's height. The right
    # one is placed a pixel past the window's edge, so only its first column
    # shows.
    images["middle_left"] = piece([BODY], 1, "left")
    images["middle_right"] = [[shade(BODY, 0.12) + (255,)] * 2]
    images["ItemsGroupBkgnd"] = items_group_background()
    return images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src", "interfacekit", "images")
    os.makedirs(folder, exist_ok=True)
    for name, pixels in sorted(artwork().items()):
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(png_bytes(pixels))
        print(name + ".png", len(pixels[0]), "x", len(pixels))


if __name__ == "__main__":
    main()
