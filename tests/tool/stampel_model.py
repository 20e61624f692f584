"""What stampel's output must be, worked out independently of the plugin:
the digit font as drawn on screen and where the cells land in each picture
format, in picture coordinates (rows top-down, pixels left to right); and
the streams the frames travel in, YUV4MPEG2 or raw."""

# The ten digits, top row first; '#' is a stroke (255), '.' background (0).
_FONT = """
..####.. ...##... ..####.. ..####.. ...##... ######## ....#### ######## ..####.. ..####..
.##..##. ..###... .##..##. .##..##. ...##... ##...... ...##... ......## .##..##. .##..##.
##....## #####... ##....## ##....## ..##.... ##...... ..##.... ......## ##....## ##....##
##...### ...##... ##....## ##....## ..##.... ##...... .##..... ......## ##....## ##....##
##...### ...##... ......## ......## ..##.... ##...... .##..... .....##. ##....## ##....##
##..#.## ...##... ......## ......## .##..... ######.. ##...... .....##. .##..##. ##....##
##..#.## ...##... .....##. ..#####. .##..... .....##. ######.. .....##. ..####.. .##...##
##.#..## ...##... ....##.. ......## .##.##.. ......## ##...##. ....##.. .##..##. ..######
##.#..## ...##... ...##... ......## ##..##.. ......## ##....## ....##.. ##....## ......##
###...## ...##... ..##.... ......## ##..##.. ......## ##....## ....##.. ##....## .....##.
###...## ...##... .##..... ##....## ##..##.. ##....## ##....## ...##... ##....## .....##.
##....## ...##... ##...... ##....## ######## ##....## ##....## ...##... ##....## ....##..
.##..##. ...##... ##...... .##..##. ....##.. .##..##. .##..##. ...##... .##..##. ...##...
..####.. ######## ######## ..####.. ....##.. ..####.. ..####.. ...##... ..####.. ####....
"""
_ROWS = [line.split() for line in _FONT.strip().splitlines()]
GLYPHS = {str(d): [row[d] for row in _ROWS] for d in range(10)}
# The plugin's sign for negative numbers: a bar across the middle rows.
GLYPHS["-"] = ["........"] * 6 + [".######."] * 2 + ["........"] * 6
assert [sum(r.count("#") for r in GLYPHS[str(d)]) for d in range(10)] == [
    64, 38, 42, 47, 42, 46, 48, 34, 56, 48]

# Formats stamped in their luma plane, with two pixels free at the right
# edge, chroma untouched: 4:2:0 and the luma-first layouts. y4m names a
# YUV4MPEG2 stream's chroma.
PLANAR = ("yv12", "i420", "y4m420", "y4m422", "y4m444", "y4m411", "y4mmono", "nv12", "gray",
          "yuv422p", "yuv444p", "yuv411p")
# Chroma after the luma plane of the luma-first layouts: two planes, each
# the picture shrunk by these shifts, rounded up.
_CHROMA_SHIFTS = {"y4m422": (1, 0), "yuv422p": (1, 0), "y4m444": (0, 0), "yuv444p": (0, 0),
                  "y4m411": (2, 0), "yuv411p": (2, 0), "nv12": (1, 1), "y4mmono": None,
                  "gray": None}


def frame_bytes(fmt, w, h):
    """Bytes of one frame of a format."""
    if fmt in _CHROMA_SHIFTS:
        shifts = _CHROMA_SHIFTS[fmt]
        if shifts is None:
            return w * h
        return w * h + 2 * (-(-w >> shifts[0])) * (-(-h >> shifts[1]))
    return {
        "rgb24": w * h * 3,
        "rgb32": w * h * 4,
        "yuy2": w * h * 2,
    }.get(fmt, w * h + 2 * (w // 2) * (h // 2))


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def digit_count(frames, offset):
    v = wrap32(frames + offset)
    count = 1
    while v > 9:
        v //= 10
        count += 1
    return count


def stamp(frame, fmt, w, h, n, digits, offset=0, left=False):
    """Frame n's bytes (as the stream has them) with its number drawn in."""
    out = bytearray(frame)
    number = wrap32(n + offset)
    text = "%0*d" % (digits, number)
    # stampel never lets a number lose characters.
    assert len(text) == digits, "%d does not fit %d digits" % (number, digits)
    x0 = 0 if left else w - 10 * digits - (2 if fmt in PLANAR else 0)
    for i, ch in enumerate(text):
        glyph = GLYPHS[ch]
        for k in range(14):
            y = h - 14 + k
            for c in range(10):
                x = x0 + 10 * i + c
                v = 255 if c < 8 and glyph[k][c] == "#" else 0
                if fmt in ("rgb24", "rgb32"):
                    bpp = 3 if fmt == "rgb24" else 4
                    p = (y * w + x) * bpp
                    out[p:p + 3] = bytes([v]) * 3
                    if bpp == 4 and c >= 8:
                        out[p + 3] = 0
                elif fmt == "yuy2":
                    out[(y * w + x) * 2] = v
                    out[(y * w + x) * 2 + 1] = 127
                else:
                    out[y * w + x] = v
    return bytes(out)


def stamp_all(frames, fmt, w, h, offset=0, left=False, count=None, digits=None):
    """The frames stamped with the digits of a clip of count frames (of
    those given when None), or digits when given."""
    if digits is None:
        digits = digit_count(len(frames) if count is None else count, offset)
    return [stamp(f, fmt, w, h, n, digits, offset, left) for n, f in enumerate(frames)]


def stream(frames, header=None, frame_line=b"FRAME"):
    """Frames as a stream: YUV4MPEG2 when a header is given, raw otherwise."""
    if header is None:
        return b"".join(frames)
    return header + b"\n" + b"".join(frame_line + b"\n" + f for f in frames)


# The model's format of a YUV4MPEG2 chroma tag, by its first four characters.
Y4M_FORMATS = {"C420": "y4m420", "C422": "y4m422", "C444": "y4m444", "C411": "y4m411",
               "Cmon": "y4mmono"}


def y4m_header(w, h, chroma="C420jpeg"):
    tags = ["W%d" % w, "H%d" % h, "F30000:1001", "It", "A1:1"]
    if chroma:
        tags.append(chroma)
    tags.append("XYSCSS=420JPEG")
    return ("YUV4MPEG2 " + " ".join(tags)).encode()


def y4m_frames(data):
    """The frames of a YUV4MPEG2 stream, as bytes, without their FRAME lines."""
    header_end = data.index(b"\n")
    tags = data[:header_end].split()
    w = int(next(t for t in tags if t.startswith(b"W"))[1:])
    h = int(next(t for t in tags if t.startswith(b"H"))[1:])
    chroma = next((t for t in tags if t.startswith(b"C")), b"C420")
    size = frame_bytes(Y4M_FORMATS.get(chroma.decode()[:4], "y4m420"), w, h)
    frames, pos = [], header_end + 1
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        frames.append(data[pos:pos + size])
        pos += size
    return frames


def split_frames(data, fmt, w, h):
    """Raw frames of one format, one after another, as a list."""
    size = frame_bytes(fmt, w, h)
    return [data[i:i + size] for i in range(0, len(data), size)]
