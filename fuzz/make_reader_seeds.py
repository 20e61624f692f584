#!/usr/bin/env python3
"""Writes the seed inputs of the reader and locate fuzz targets (see
reader_fuzz.cpp and locate_fuzz.cpp for their layouts) into corpus/reader/
and corpus/locate/. The stamped seeds' pictures are grey frames with a
texture, stamped by the stampel command given:

  make_reader_seeds.py path/to/stampel
"""

import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "reader")
LOCATE_OUT = os.path.join(HERE, "corpus", "locate")


def header(flags, width, height, pad=0, first_row=0, frames=1,
           geometry=(0.0, 0.0, 1.0, 1.0, 0, 1), start=0, expected=0, entries=b"\x00"):
    left, top, sx, sy, cells, right = geometry
    return (struct.pack("<BHHBHB", flags, width, height, pad, first_row, frames - 1)
            + struct.pack("<ddddbB", left, top, sx, sy, cells, right)
            + struct.pack("<ii", start, expected) + entries)


def locate_header(flags, width, height, pad=0, first_row=0, frames=1):
    return struct.pack("<BHHBHB", flags, width, height, pad, first_row, frames - 1)


def steps(kinds_and_steps):
    """Sequence entries of i8 steps: (kind, step, step) each."""
    out = bytes([len(kinds_and_steps)])
    for kind, a, b in kinds_and_steps:
        out += struct.pack("<Bbb", kind, a, b)
    return out


def stamped_luma(stampel, width, height, frames, offset, left=False):
    """Luma of grey frames with a diagonal texture above the stamp, stamped
    (at the bottom left when left)."""
    y4m = b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 Cmono\n" % (width, height)
    for n in range(frames):
        luma = bytes(90 + 5 * ((x + 2 * y + 3 * n) % 7)
                     for y in range(height) for x in range(width))
        y4m += b"FRAME\n" + luma
    out = subprocess.run([stampel, "--quiet", "--frames", str(frames), "--offset", str(offset)] +
                         (["--left"] if left else []), input=y4m,
                         capture_output=True, check=True).stdout
    pictures = out.split(b"FRAME\n")[1:]
    return b"".join(p[: width * height] for p in pictures)


def main():
    stampel = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    # Frames stamped 120, 121, 122 (three cells, right-aligned, two pixels
    # in from the edge): read with the stamp's own geometry from the first
    # row held on; searched in one frame; offered to the locator.
    w, h = 48, 20
    luma = stamped_luma(stampel, w, h, 3, 120)
    on_stamp = (w - 2 - 30.0, h - 14.0, 1.0, 1.0, 3, 1)
    counting = steps([(0, 1, 0), (0, 1, 0), (1, 0, 0), (0, 2, 0), (2, 1, 1), (3, -1, 0)])
    seeds["stamped-read"] = header(32 | 64, w, h, first_row=4, frames=3, geometry=on_stamp,
                                   start=120, expected=3, entries=counting) + b"".join(
                                       luma[(n * h + 4) * w: (n + 1) * h * w] for n in range(3))
    # For the search: a search takes most of a second under the sanitizers,
    # less in small pictures (fewer scales fit) and half as long in ones of
    # fewer than 19 rows (not searched field by field too). One frame
    # searched; two offered to the locator; the two left-aligned, bottom-up,
    # as B, G, R samples of three bytes.
    w, h = 34, 15
    luma = stamped_luma(stampel, w, h, 2, 120)
    locate = {
        "stamped-locate": locate_header(0, w, h, frames=1) + luma[: w * h],
        "stamped-locator": locate_header(0, w, h, frames=2) + luma,
    }
    left = stamped_luma(stampel, w, h, 2, 120, left=True)
    bgr = b"".join(bytes([v, v, v]) for v in left)
    flipped = b"".join(bgr[(n * h + y) * w * 3: (n * h + y + 1) * w * 3]
                       for n in range(2) for y in reversed(range(h)))
    locate["left-bottom-up-bgr"] = locate_header(1 | (2 << 1) | 8 | 16, w, h, frames=2) + flipped
    os.makedirs(LOCATE_OUT, exist_ok=True)
    for name, data in locate.items():
        with open(os.path.join(LOCATE_OUT, name), "wb") as f:
            f.write(data)
    # Degenerate sizes: nothing held, one pixel, one odd row.
    seeds["empty"] = header(0, 0, 0)
    seeds["one-pixel-bgr"] = header(1 | (2 << 1), 1, 1, geometry=(float("nan"), 0.0, 1.0, 1.0, 1, 1)) + b"\x10\x80\xf0"
    seeds["odd-row-bottom-up"] = header(8 | (1 << 1), 7, 3, pad=1, first_row=1, frames=2,
                                        geometry=(float("inf"), -1e308, 1e300, -0.0, 11, 0)) + bytes(range(40))
    # A 4-byte B, G, R picture, bottom-up, with numbers far apart.
    far = bytes([2]) + struct.pack("<Bqq", 4, 9999999999, -9999999999) + struct.pack("<Bqq", 6, 0, 1)
    seeds["bgr32-far-numbers"] = header(1 | (3 << 1) | 8 | 16 | 32 | 64, 33, 17, pad=3, frames=4,
                                        geometry=(2.5, 3.25, 1.0 / 3, 2.0, 2, 0), start=-5, expected=7,
                                        entries=far) + bytes((i * 37) % 256 for i in range(200))
    # Geometries no search gives: a left edge beyond any int, a picture of
    # odd size.
    seeds["huge-left"] = header(0, 17, 15, geometry=(1e300, 1.0, 1.0, 1.0, 1, 1)) + bytes(range(255))
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
