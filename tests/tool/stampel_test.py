"""Tests of the stampel program, run as a user runs it: files and pipes in,
bytes out, compared with stampel_model's expectation.

    stampel_test.py GROUP --stampel PATH [--wine]

GROUP is one of formats, streams, errors, cli, ffmpeg, mapped, output; with --wine, the
Windows build runs under Wine, GROUP wine-FORMAT testing one format,
wine-files the handling of files and devices, and wine-prefix making the
Wine prefix."""

import os
import random
import re
import subprocess
import time

import harness
from harness import check, expect_ok, expect_stamped, ffmpeg, path, read, run, write
import stampel_model as model
from stampel_model import y4m_header


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def clip(fmt, w, h, frames, seed=1):
    return [noise(model.frame_bytes(fmt, w, h), seed * 1000 + n) for n in range(frames)]


def y4m(frames, header, frame_line=b"FRAME"):
    return model.stream(frames, header, frame_line)


def options(offset, left, digits=None):
    return ((["--offset", str(offset)] if offset is not None else []) + (["--left"] if left else [])
            + (["--digits", str(digits)] if digits else []))


# Raw formats by --format name, the model's format for each, and a size:
# sizes chosen so that some rows pad in storage and some do not, and odd
# ones where the layout allows them. ffmpeg's names first, then the frame
# server's; R,G,B and B,G,R bytes are stamped alike, the stamp being grey.
RAW_CASES = [
    ("bgr24", "rgb24", 33, 15),
    ("rgb24", "rgb24", 34, 14),
    ("bgra", "rgb32", 40, 16),
    ("rgba", "rgb32", 35, 14),
    ("yuyv422", "yuy2", 46, 14),
    ("yuv420p", "i420", 64, 16),
    ("nv12", "nv12", 45, 15),
    ("nv21", "nv12", 48, 14),
    ("gray", "gray", 37, 14),
    ("yuv422p", "yuv422p", 41, 15),
    ("yuv444p", "yuv444p", 36, 14),
    ("yuv411p", "yuv411p", 42, 14),
    ("rgb32", "rgb32", 40, 15),
    ("yuy2", "yuy2", 36, 15),
    ("yv12", "yv12", 50, 18),
    ("i420", "i420", 64, 16),
]
# YUV4MPEG2 chroma tags and the model format each is stamped by.
Y4M_CASES = [
    ("C420jpeg", "y4m420"),
    ("C420", "y4m420"),
    ("C420mpeg2", "y4m420"),
    ("C420paldv", "y4m420"),
    (None, "y4m420"),
    ("C422", "y4m422"),
    ("C444", "y4m444"),
    ("C411", "y4m411"),
    ("Cmono", "y4mmono"),
]
# (offset, left, digits): default, an offset that adds a digit, left, and a
# negative offset whose first frames show the sign whole in two cells.
PLACEMENTS = [(None, False, None), (95, False, None), (None, True, None), (-5, True, 2)]


def test_formats():
    for i, (name, fmt, w, h) in enumerate(RAW_CASES):
        frames = clip(fmt, w, h, 12, seed=i)
        for offset, left, digits in PLACEMENTS:
            expect_stamped("raw %s %dx%d offset %s left %s" % (name, w, h, offset, left),
                           ["--format", name, "--size", "%dx%d" % (w, h)]
                           + options(offset, left, digits), frames, fmt, w, h, offset or 0, left,
                           digits=digits)
    for i, (chroma, fmt) in enumerate(Y4M_CASES):
        w, h = 48, 20
        frames = clip(fmt, w, h, 11, seed=10 + i)
        offset, left, digits = PLACEMENTS[i % len(PLACEMENTS)]
        expect_stamped("YUV4MPEG2 %s offset %s left %s" % (chroma, offset, left),
                       options(offset, left, digits), frames, fmt, w, h, offset or 0, left,
                       header=y4m_header(w, h, chroma), digits=digits)
    # 4:2:2 is one picture whichever container brings it: stamped in its
    # luma plane, its chroma untouched.
    w, h = 44, 16
    frames = clip("yuv422p", w, h, 3, seed=30)
    raw = expect_stamped("raw yuv422p", ["--format", "yuv422p", "--size", "%dx%d" % (w, h)],
                         frames, "yuv422p", w, h)
    rc, out, _ = run([write("same.y4m", y4m(frames, y4m_header(w, h, "C422")))])
    check(rc == 0 and model.y4m_frames(out) == model.split_frames(raw, "yuv422p", w, h),
          "4:2:2: YUV4MPEG2 C422 and raw yuv422p stamped alike")


def test_streams():
    w, h = 40, 14
    frames = clip("i420", w, h, 10, seed=3)
    header = y4m_header(w, h)
    data = y4m(frames, header)
    want = y4m(model.stamp_all(frames, "y4m420", w, h), header)
    src = write("in.y4m", data)
    expect_stamped("YUV4MPEG2 pipe to pipe", ["--frames", "10"], frames, "y4m420", w, h,
                   header=header, via="pipe")
    expect_ok("YUV4MPEG2 file to standard output", [src], want)
    with open(src, "rb") as f:
        p = subprocess.run(harness.RUN + ["-", "-"], stdin=f, capture_output=True, timeout=300)
    check(p.returncode == 0 and p.stdout == want, "redirected file: frame count from its size")
    expect_ok("YUV4MPEG2 pipe to file", ["--frames", "10", "-", path("out.y4m")], want,
              stdin=data, out_name="out.y4m")

    # The count from a file's size decides the digits: 99 frames get 2, 100
    # get 3 (100 frames show 000 to 099).
    small = clip("i420", 32, 14, 100, seed=4)
    for n in (99, 100):
        expect_stamped("count of %d frames from the file's size" % n, [], small[:n], "y4m420",
                       32, 14, header=y4m_header(32, 14))
    expect_stamped("count of 100 raw frames from the file's size",
                   ["--format", "rgb24", "--size", "32x14"], clip("rgb24", 32, 14, 100, seed=5),
                   "rgb24", 32, 14)

    # FRAME lines with parameters pass through and do not upset the count.
    expect_stamped("FRAME parameters kept", [], clip("i420", w, h, 10, seed=6), "y4m420", w, h,
                   header=y4m_header(w, h).replace(b" It", b" Im"),
                   frame_line=b"FRAME Itsp Xnote")

    # The largest offset that keeps every number and the digit count whole.
    expect_stamped("largest offset", ["--offset", "2147483642", "--frames", "5"],
                   clip("i420", 112, 14, 5, seed=12), "y4m420", 112, 14, 2147483642,
                   header=y4m_header(112, 14), via="pipe")

    expect_stamped("raw pipe to pipe", ["--format", "yuy2", "--size", "40x14", "--frames", "3"],
                   clip("yuy2", 40, 14, 3, seed=7), "yuy2", 40, 14, via="pipe")

    # Streams of unknown length: without --frames a pipe gets the default 6
    # digits, --digits fixes them, and frames run until the input ends; a
    # file's count still sets them unless --digits does. Negative numbers
    # show whole, minus sign and digits, in cells enough for them.
    wide = 64
    frames = clip("i420", wide, 14, 12, seed=13)
    header = y4m_header(wide, 14)
    for what, args, via, offset, digits in (
            ("a pipe: the default 6 digits", [], "pipe", 0, 6),
            ("--digits 3 through a pipe", ["--digits", "3"], "pipe", 0, 3),
            ("--digits 2 on a file", ["--digits", "2"], "file", 0, 2),
            ("--digits 4 with --frames", ["--digits", "4", "--frames", "12"], "pipe", 0, 4),
            ("--digits 5 raw", ["--format", "i420", "--size", "64x14", "--digits", "5"], "pipe",
             0, 5),
            ("--offset -99 in 3 digits", ["--offset", "-99", "--digits", "3"], "pipe", -99, 3),
            ("--offset -5 in the default 6 digits", ["--offset", "-5"], "pipe", -5, 6),
            ("--offset -5 in a file's count, 3 digits", ["--offset", "-5", "--digits", "3"],
             "file", -5, 3),
            ("--offset 88 to the last number of 2 digits", ["--offset", "88", "--digits", "2"],
             "pipe", 88, 2)):
        raw = "--format" in args
        expect_stamped("unknown length: " + what, args, frames, "i420" if raw else "y4m420",
                       wide, 14, offset, header=None if raw else header, via=via, digits=digits)
    # A negative offset shown whole in cells that a frame count gives: 150
    # frames from -20 end at 129, 3 digits, so -20 shows as -20.
    many = clip("i420", 40, 14, 150, seed=14)
    expect_stamped("--offset -20 with 150 frames", ["--offset", "-20"], many, "y4m420", 40, 14,
                   -20, header=y4m_header(40, 14))
    expect_ok("empty raw file: no frames", ["--format", "i420", "--size", "40x14",
                                             write("empty.raw", b"")], b"")


def test_errors():
    w, h = 40, 14
    frames = clip("i420", w, h, 5, seed=8)
    stamped = model.stamp_all(frames, "y4m420", w, h)
    header = y4m_header(w, h)
    good = y4m(frames, header)
    whole = lambda k: header + b"\n" + b"".join(b"FRAME\n" + f for f in stamped[:k])
    raw = clip("rgb24", 32, 14, 3, seed=9)
    raw_stamped = model.stamp_all(raw, "rgb24", 32, 14)
    missing = path("no-such-file.y4m")
    write("same.y4m", good)
    # (what, arguments, standard input, exit status, message, standard output)
    cases = [
        ("unknown option", ["--fast"], b"", 2, "unknown option '--fast' (see --help)", b""),
        ("offset not a number", ["--offset", "ten"], b"", 2,
         "--offset needs a whole number from -2147483648 to 2147483647, not 'ten'", b""),
        ("offset too large", ["--offset", "2147483648"], b"", 2,
         "--offset needs a whole number from -2147483648 to 2147483647, not '2147483648'", b""),
        ("offset without value", ["--offset"], b"", 2, "--offset needs a value", b""),
        ("offset past the largest frame number", ["--offset", "2147483643", "--frames", "5"],
         good, 2, "--offset 2147483643 with 5 frames takes the frame numbers past 2147483647", b""),
        ("negative frame count", ["--frames", "-1"], b"", 2,
         "--frames needs a frame count from 1 to 2147483647, not '-1'", b""),
        ("zero frame count", ["--frames", "0"], b"", 2,
         "--frames needs a frame count from 1 to 2147483647, not '0'", b""),
        ("frame count not a number", ["--frames", "many"], b"", 2,
         "--frames needs a frame count from 1 to 2147483647, not 'many'", b""),
        ("unknown header token", ["--frames", "1"], b"YUV4MPEG2 W40 H14 Q7\n", 1,
         "standard input: unknown YUV4MPEG2 header token 'Q7'", b""),
        ("garbled frame rate", ["--frames", "1"], b"YUV4MPEG2 W40 H14 F25:0\n", 1,
         "standard input: bad YUV4MPEG2 frame rate 'F25:0'", b""),
        ("garbled aspect ratio", ["--frames", "1"], b"YUV4MPEG2 W40 H14 A1\n", 1,
         "standard input: bad YUV4MPEG2 aspect ratio 'A1'", b""),
        ("garbled interlacing", ["--frames", "1"], b"YUV4MPEG2 W40 H14 Ix\n", 1,
         "standard input: bad YUV4MPEG2 interlacing 'Ix'", b""),
        ("plugin not a library", ["--plugin", write("text.so", b"not a library\n"),
                                  "--frames", "5"], good, 1,
         "cannot load plugin " + path("text.so"), b""),
        ("plugin without the entry point", ["--plugin", "libm.so.6", "--frames", "5"], good, 1,
         "plugin libm.so.6 has no AvisynthPluginInit2", b""),
        ("unknown format", ["--format", "p010le", "--size", "32x14"], b"", 2,
         "unknown --format 'p010le' (bgr24, rgb24, bgra, rgba, bgr0, rgb0, yuyv422, yuv420p, "
         "yuvj420p, nv12, nv21, gray, yuv422p, yuvj422p, yuv444p, yuvj444p, yuv411p, rgb32, "
         "yuy2, yv12, i420); convert other video with ffmpeg's -pix_fmt yuv420p", b""),
        ("control characters in an option's value", ["--offset", "1\x1b[2J\r"], b"", 2,
         "--offset needs a whole number from -2147483648 to 2147483647, not '1\\x1b[2J\\r'",
         b""),
        ("digits not a count", ["--digits", "0"], b"", 2,
         "--digits needs a count of digits from 1 to 10, not '0'", b""),
        ("digits past 32 bits", ["--digits", "11"], b"", 2,
         "--digits needs a count of digits from 1 to 10, not '11'", b""),
        ("digits with --check", ["--check", "--digits", "3"], b"", 2,
         "--digits goes with stamping; --check finds the digit count from the picture", b""),
        ("format without size", ["--format", "rgb24"], b"", 2, "--format needs --size WxH", b""),
        ("size without format", ["--size", "32x14"], b"", 2, "--size needs --format", b""),
        ("size not a size", ["--format", "rgb24", "--size", "32by14"], b"", 2,
         "--size needs WIDTHxHEIGHT in pixels, such as 640x480, not '32by14'", b""),
        ("negative height", ["--format", "rgb24", "--size", "32x-14"], b"", 2,
         "--size needs WIDTHxHEIGHT in pixels, such as 640x480, not '32x-14'", b""),
        ("zero width", ["--format", "rgb24", "--size", "0x14"], b"", 2,
         "--size: width and height must be positive, not 0x14", b""),
        ("frame too large for 32-bit sizes", ["--format", "rgb32", "--size", "30000x20000"],
         b"", 2, "--size: frame size 30000x20000 is too large", b""),
        ("width past any frame", ["--format", "i420", "--size", "99999999999x2"], b"", 2,
         "--size: frame size 99999999999x2 is too large", b""),
        ("odd width for YV12", ["--format", "yv12", "--size", "33x14"], b"", 2,
         "--size: YV12 needs an even width, not 33", b""),
        ("odd height for I420", ["--format", "i420", "--size", "32x15", "--frames", "1"], b"", 2,
         "--size: 4:2:0 (stamped as I420) needs an even height, not 15", b""),
        ("odd width for YUY2", ["--format", "yuy2", "--size", "33x14"], b"", 2,
         "--size: YUY2 needs an even width, not 33", b""),
        ("three operands", ["a", "b", "c"], b"", 2, "too many operands: 'c' (see --help)", b""),
        ("pipe too narrow for the default digits", [], good, 2,
         "standard input: a picture 40 pixels wide holds 3 digits, not the default 6; "
         "pass --digits 3 or --frames N", b""),
        ("raw pipe too narrow for --digits", ["--format", "rgb24", "--size", "32x14",
                                              "--digits", "4"], b"x", 2,
         "standard input: a picture 32 pixels wide holds 3 digits, not 4; "
         "pass --digits 3 or --frames N", b""),
        ("past the last number of --digits", ["--digits", "1"], y4m(clip("i420", w, h, 11),
                                                                    header), 1,
         "standard input: frame 10 would show 10, wider than the stamp's 1 digit; "
         "pass --digits 2 or more, or --frames with the frame count",
         y4m(model.stamp_all(clip("i420", w, h, 10), "y4m420", w, h, digits=1), header)),
        ("past the last number of --digits with --offset", ["--digits", "2", "--offset", "96"],
         good, 1, "standard input: frame 4 would show 100, wider than the stamp's 2 digits; "
         "pass --digits 3 or more, or --frames with the frame count",
         y4m(model.stamp_all(frames[:4], "y4m420", w, h, 96, digits=2), header)),
        ("negative offset wider than a count's digits", ["--offset", "-20", "--frames", "5"],
         good, 2, "--offset -20 shows -20 on the first frame, wider than the 1 digit of 5 "
         "frames; pass --digits 3", b""),
        ("negative offset wider than --digits", ["--offset", "-5", "--digits", "1"], good, 2,
         "--offset -5 shows -5 on the first frame, wider than --digits 1; pass --digits 2", b""),
        ("negative offset wider than the default digits", ["--offset", "-100000"], good, 2,
         "--offset -100000 shows -100000 on the first frame, wider than the default 6 digits; "
         "pass --digits 7", b""),
        ("a file's negative offset wider than its count's digits",
         ["--offset", "-10", path("same.y4m"), path("refused.y4m")], b"", 2,
         "--offset -10 shows -10 on the first frame, wider than the 1 digit of 5 frames; "
         "pass --digits 3", b""),
        ("frames past --digits", ["--offset", "7", "--frames", "5", "--digits", "1"], good, 2,
         "5 frames from --offset 7 end at 11, wider than --digits 1; pass --digits 2", b""),
        ("an offset that leaves --digits no frame", ["--offset", "9", "--digits", "1"], good, 2,
         "--offset 9 leaves --digits 1 no frame to number; pass --digits 2", b""),
        ("raw video without --format", ["--frames", "1"], b"\x10" * 64, 2,
         "standard input is not YUV4MPEG2; for raw video give --format and --size (see --help)",
         b""),
        ("empty input", ["--frames", "1"], b"", 1, "standard input is empty", b""),
        ("header cut short", ["--frames", "1"], b"YUV4MPEG2 W40 H14", 1,
         "standard input: the YUV4MPEG2 header is cut short", b""),
        ("unsupported chroma", ["--frames", "1"], y4m_header(w, h, "C444alpha") + b"\n", 1,
         "standard input: YUV4MPEG2 chroma 'C444alpha' is not supported (C420, C420jpeg, "
         "C420mpeg2, C420paldv, C422, C444, C411 or Cmono); convert with ffmpeg's "
         "-pix_fmt yuv420p", b""),
        ("a header line ending in CRLF", [], b"YUV4MPEG2 W40 H14 C420jpeg\r\n", 1,
         "standard input: YUV4MPEG2 chroma 'C420jpeg\\r' is not supported (C420, C420jpeg, "
         "C420mpeg2, C420paldv, C422, C444, C411 or Cmono); convert with ffmpeg's "
         "-pix_fmt yuv420p", b""),
        ("control characters in a header token", [], b"YUV4MPEG2 W40 H14 Z\x07\x7f\n", 1,
         "standard input: unknown YUV4MPEG2 header token 'Z\\x07\\x7f'", b""),
        ("10-bit 4:2:0", [], y4m_header(w, h, "C420p10") + b"\n", 1,
         "standard input: YUV4MPEG2 chroma 'C420p10' has samples of more than 8 bits, which "
         "stampel does not stamp; convert with ffmpeg's -pix_fmt yuv420p", b""),
        ("16-bit 4:4:4", [], y4m_header(w, h, "C444p16") + b"\n", 1,
         "standard input: YUV4MPEG2 chroma 'C444p16' has samples of more than 8 bits, which "
         "stampel does not stamp; convert with ffmpeg's -pix_fmt yuv444p", b""),
        ("16-bit mono", [], y4m_header(w, h, "Cmono16") + b"\n", 1,
         "standard input: YUV4MPEG2 chroma 'Cmono16' has samples of more than 8 bits, which "
         "stampel does not stamp; convert with ffmpeg's -pix_fmt gray", b""),
        ("no width", ["--frames", "1"], b"YUV4MPEG2 H14 C420\n", 1,
         "standard input: the YUV4MPEG2 header has no width (W)", b""),
        ("bad width", ["--frames", "1"], b"YUV4MPEG2 W4x0 H14\n", 1,
         "standard input: bad YUV4MPEG2 width 'W4x0'", b""),
        ("zero height", ["--frames", "1"], b"YUV4MPEG2 W40 H0\n", 1,
         "standard input: width and height must be positive, not 40x0", b""),
        ("odd width for 4:2:0", ["--frames", "1"], b"YUV4MPEG2 W41 H14\n", 1,
         "standard input: 4:2:0 (stamped as I420) needs an even width, not 41", b""),
        ("huge YUV4MPEG2 frame", ["--frames", "1"], b"YUV4MPEG2 W100000 H100000 C422\n", 1,
         "standard input: frame size 100000x100000 is too large", b""),
        ("final frame cut short", ["--frames", "5"], good[:-10], 1,
         "standard input: frame 4 is cut short (830 of 840 bytes)", whole(4)),
        ("FRAME line cut short", ["--frames", "5"], whole(2).replace(stamped[0], frames[0])
         .replace(stamped[1], frames[1]) + b"FRA", 1, "standard input: frame 2 is cut short",
         whole(2)),
        ("bad FRAME line", ["--frames", "5"], good.replace(b"FRAME", b"FRAMX", 2)
         .replace(b"FRAMX", b"FRAME", 1), 1, "standard input: frame 1 has no FRAME header",
         whole(1)),
        ("fewer frames than --frames", ["--frames", "7"], good, 1,
         "standard input ends after 5 of 7 frames",
         y4m(model.stamp_all(frames, "y4m420", w, h, count=7), header)),
        ("more frames than --frames", ["--frames", "3"], good, 1,
         "standard input holds more than 3 frames; pass --frames with its frame count",
         y4m(model.stamp_all(frames[:3], "y4m420", w, h), header)),
        ("raw frame cut short", ["--format", "rgb24", "--size", "32x14", "--frames", "3"],
         b"".join(raw)[:-1], 1, "standard input: frame 2 is cut short (1343 of 1344 bytes)",
         b"".join(raw_stamped[:2])),
        ("raw file of no whole frame count", ["--format", "rgb24", "--size", "32x14",
                                              write("odd.raw", b"".join(raw)[:-1])], b"", 1,
         "%s: its 4031 bytes are no whole number of 1344-byte frames; check --format and --size"
         % path("odd.raw"), b""),
        ("too narrow for the plugin", ["--format", "rgb24", "--size", "31x14", "--frames", "100"],
         b"", 1, "Stampel: video too small", b""),
        ("too low for the plugin", ["--format", "rgb24", "--size", "40x13", "--frames", "1"],
         b"", 1, "Stampel: video too small", b""),
        ("missing input", [missing], b"", 1,
         "cannot open %s: No such file or directory" % missing, b""),
        ("missing plugin", ["--plugin", path("none.so"), "--frames", "5"], good, 1,
         "cannot load plugin " + path("none.so"), b""),
        ("a plugin path with a line break", ["--plugin", path("two\nlines.so"), "--frames", "5"],
         good, 1, "cannot load plugin " + path("two\\nlines.so"), b""),
        ("an input path with a tab", [path("no\tsuch.y4m")], b"", 1,
         "cannot open %s: No such file or directory" % path("no\\tsuch.y4m"), b""),
        ("output cannot be written", [path("same.y4m"), "/dev/full"], b"", 1,
         "cannot write /dev/full: No space left on device", b""),
        ("output is the input", [path("same.y4m"), path("same.y4m")], b"", 1,
         "%s is the input; give another output" % path("same.y4m"), b""),
    ]
    for what, args, stdin, status, message, want in cases:
        rc, out, err = run(args, stdin)
        check(rc == status, "%s: exit %d, want %d (stderr %r)" % (what, rc, status, err))
        line = err.rstrip("\n")
        check(line.startswith("stampel: " + message) and "\n" not in line
              and "\r" not in line,
              "%s: stderr %r, want 'stampel: %s'" % (what, err, message))
        check(out == want, "%s: standard output is %d bytes, want %d" % (what, len(out), len(want)))
    check(read("same.y4m") == good, "output is the input: the input was changed")
    check(not os.path.exists(path("refused.y4m")), "a refused offset: an output file was made")

    # A refused clip creates no output file.
    rc, _, _ = run(["--format", "rgb24", "--size", "11x14", write("tiny.raw", b"\0" * 462),
                    path("refused.raw")])
    check(rc == 1 and not os.path.exists(path("refused.raw")),
          "refused clip: exit %d, output file %s" % (rc, os.path.exists(path("refused.raw"))))


def test_cli():
    rc, out, err = run(["--help"])
    check(rc == 0 and out.startswith(b"usage: stampel [--offset N]") and err == "",
          "--help: exit %d, %r" % (rc, out[:40]))
    # The default width and ffmpeg's names, before the frame server's.
    check(b"the\n                  default is 6" in out and b"--digits N" in out
          and out.index(b"bgr24") < out.index(b"yuy2"), "--help: --digits and the names")
    rc, out, err = run(["--version"])
    check(rc == 0 and re.fullmatch(rb"stampel \d+\.\d+\.\d+\n", out) and err == "",
          "--version: exit %d, %r" % (rc, out))

    # Video is neither read from nor written to a terminal.
    import pty
    leader, follower = pty.openpty()
    for what, streams, message in (
            ("input", dict(stdin=follower, stdout=subprocess.PIPE),
             "standard input is a terminal: give INPUT or pipe video in (see --help)"),
            ("output", dict(stdin=subprocess.PIPE, stdout=follower),
             "standard output is a terminal: give OUTPUT or pipe the video on")):
        p = subprocess.Popen(harness.RUN + ["--format", "rgb24", "--size", "32x14",
                                            "--frames", "1"], stderr=subprocess.PIPE, **streams)
        # stampel refuses the terminal before it reads anything, and may have
        # exited, its end of the pipe closed, before the frame is written:
        # communicate() takes that closed pipe as the end of the input.
        _, err = p.communicate(b"\0" * 1344 if p.stdin else None, timeout=300)
        err = err.decode()
        check(p.returncode == 2 and err == "stampel: %s\n" % message,
              "terminal %s: exit %s, %r" % (what, p.returncode, err))
    os.close(leader)
    os.close(follower)

    # The progress line shows on a terminal only, and not with --quiet.
    w, h = 40, 14
    frames = clip("i420", w, h, 30, seed=11)
    src = write("in.y4m", y4m(frames, y4m_header(w, h)))
    for quiet, piped in ((False, False), (True, False), (False, True)):
        leader, follower = pty.openpty()
        with open(src, "rb") as f:
            data = f.read()
        p = subprocess.run(harness.RUN + (["--quiet"] if quiet else [])
                           + (["--digits", "3", "-"] if piped else [src]) + [path("out.y4m")],
                           input=data if piped else None, stderr=follower, timeout=120)
        os.close(follower)
        shown = b""
        try:
            while True:
                chunk = os.read(leader, 4096)
                if not chunk:
                    break
                shown += chunk
        except OSError:
            pass
        os.close(leader)
        if quiet:
            check(p.returncode == 0 and shown == b"", "--quiet on a terminal: %r" % shown)
        elif piped:  # no total for a stream of unknown length
            check(p.returncode == 0 and re.search(rb"stampel: 30 frames, [0-9.]+ fps", shown)
                  and shown.endswith(b"\n"), "progress of a pipe on a terminal: %r" % shown)
        else:
            check(p.returncode == 0 and re.search(rb"stampel: 30/30 frames, [0-9.]+ fps", shown)
                  and shown.endswith(b"\n"), "progress on a terminal: %r" % shown)


OLD_OUTPUT = b"an output file from before\n"


def partial_files():
    """Files that stampel wrote beside an output and left behind."""
    return [name for name in os.listdir(harness.TMP) if ".stampel-" in name]


def run_into(args, place, stdin=b""):
    """Runs stampel with its output into place: "file" (an OUTPUT operand
    that names a file already there), "pipe", "append" (standard output, a
    file opened for appending after a line already in it) or "null"
    (/dev/null). Returns the exit status, the bytes that reached the place
    and standard error."""
    out = path("placed.out")
    if os.path.exists(out):
        os.remove(out)
    if place == "file":
        write("placed.out", OLD_OUTPUT)
        rc, _, err = run(args + [out], stdin)
        return rc, read("placed.out") if os.path.exists(out) else b"", err
    if place == "pipe":
        return run(args, stdin)
    with open(out if place == "append" else os.devnull, "ab") as sink:
        if place == "append":
            sink.write(b"kept\n")
            sink.flush()
        p = subprocess.run(harness.RUN + args, input=stdin, stdout=sink, stderr=subprocess.PIPE,
                           timeout=300)
    got = read("placed.out")[len(b"kept\n"):] if place == "append" else None
    return p.returncode, got, p.stderr.decode(errors="replace")


def test_mapped():
    """File input, which the tool maps and, into a file or a pipe, copies
    inside the kernel but for the rows the digits go into: every layout and
    every kind of output give the bytes of the streaming path (pipe in), the
    input is left as it was, and bad input stops at the same frame."""
    w, h = 52, 18
    cases = []  # (what, arguments before INPUT, frames, input bytes, expected output)
    for i, (name, fmt, _, _) in enumerate(RAW_CASES):
        frames = clip(fmt, w, h, 12, seed=40 + i)
        cases.append(("raw " + name, ["--format", name, "--size", "%dx%d" % (w, h)]
                      + options(3, i % 2), 12, b"".join(frames),
                      b"".join(model.stamp_all(frames, fmt, w, h, 3, i % 2))))
    for fmt, chroma in (("y4m420", "C420jpeg"), ("y4m422", "C422"), ("y4m444", "C444")):
        frames = clip(fmt, w, h, 12, seed=50)
        header = y4m_header(w, h, chroma)
        cases.append(("YUV4MPEG2 " + chroma, [], 12, y4m(frames, header, b"FRAME Ixyz"),
                      y4m(model.stamp_all(frames, fmt, w, h), header, b"FRAME Ixyz")))
    # 1080p 4:2:0 frames past one window of the mapping, one of them across
    # its end.
    big = clip("y4m420", 1920, 1080, 23, seed=51)
    header = y4m_header(1920, 1080)
    cases.append(("YUV4MPEG2 1080p over two windows", [], 23, y4m(big, header),
                  y4m(model.stamp_all(big, "y4m420", 1920, 1080), header)))
    for what, args, count, data, want in cases:
        src = write("mapped.in", data)
        rc, out, err = run(args + ["--frames", str(count)], data)
        check(rc == 0 and out == want, "%s: pipe in: exit %d %r" % (what, rc, err))
        for place in ("file", "pipe", "append", "null"):
            rc, out, err = run_into(args + [src], place)
            check(rc == 0 and err == "" and (out is None or out == want),
                  "%s into %s: exit %d %r, %s bytes of %d" %
                  (what, place, rc, err, None if out is None else len(out), len(want)))
        check(read("mapped.in") == data, "%s: the input was changed" % what)

    # Standard input redirected from a file read part-way: the frames from
    # where it stands.
    frames = clip("i420", w, h, 4, seed=52)
    src = write("mapped.in", b"".join(frames))
    size = model.frame_bytes("i420", w, h)
    with open(src, "rb") as f:
        f.seek(size)
        p = subprocess.run(harness.RUN + ["--format", "i420", "--size", "%dx%d" % (w, h), "--frames", "3",
                                  "-", path("placed.out")], stdin=f, capture_output=True,
                           timeout=120)
    check(p.returncode == 0 and read("placed.out") ==
          b"".join(model.stamp_all(frames[1:], "i420", w, h)),
          "input file read part-way: exit %d %r" % (p.returncode, p.stderr))

    # Bad input in a mapped file: the frames before it whole, nothing of it.
    frames = clip("y4m420", w, h, 5, seed=53)
    stamped = model.stamp_all(frames, "y4m420", w, h)
    header = y4m_header(w, h)
    good = y4m(frames, header)
    whole = lambda k: header + b"\n" + b"".join(b"FRAME\n" + f for f in stamped[:k])
    size = model.frame_bytes("y4m420", w, h)
    raw = clip("yuy2", w, h, 4, seed=54)
    raw_args = ["--format", "yuy2", "--size", "%dx%d" % (w, h)]
    bad = [  # (what, arguments before INPUT, input, message after the input's name, output)
        ("final frame cut short", ["--frames", "5"], good[:-10],
         ": frame 4 is cut short (%d of %d bytes)" % (size - 10, size), whole(4)),
        ("FRAME line cut short", ["--frames", "5"], good[:len(whole(3)) + 3],
         ": frame 3 is cut short", whole(3)),
        ("bad FRAME line", [], good.replace(b"FRAME", b"FRAMX", 3).replace(b"FRAMX", b"FRAME", 2),
         ": frame 2 has no FRAME header", whole(2)),
        ("fewer frames than --frames", ["--frames", "7"], good, " ends after 5 of 7 frames",
         y4m(model.stamp_all(frames, "y4m420", w, h, count=7), header)),
        ("more frames than --frames", ["--frames", "3"], good,
         " holds more than 3 frames; pass --frames with its frame count",
         y4m(model.stamp_all(frames[:3], "y4m420", w, h), header)),
        ("raw frame cut short", raw_args + ["--frames", "4"], b"".join(raw)[:-1],
         ": frame 3 is cut short (%d of %d bytes)" % (2 * w * h - 1, 2 * w * h),
         b"".join(model.stamp_all(raw[:3], "yuy2", w, h, count=4))),
    ]
    for what, args, data, message, want in bad:
        src = write("bad.in", data)
        for place in ("file", "pipe", "append"):
            rc, out, err = run_into(args + [src], place)
            # A file is left as it was, and nothing written beside it.
            reached = OLD_OUTPUT if place == "file" else want
            check(rc == 1 and err == "stampel: %s%s\n" % (src, message) and out == reached,
                  "mapped %s into %s: exit %d %r, %d bytes of %d" %
                  (what, place, rc, err, len(out), len(reached)))
            check(not partial_files(), "mapped %s into %s: %s left" % (what, place,
                                                                        partial_files()))

    # A mapped file that shrinks while stampel is part-way through it,
    # writing into a pipe that is not read on: a message and a failure, not
    # a crash.
    big = clip("y4m420", 1920, 1080, 1, seed=55) * 8
    src = write("shrinks.y4m", y4m(big, y4m_header(1920, 1080)))
    p = subprocess.Popen(harness.RUN + [src], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Once output has come, stampel has the file open and sized; it cannot
    # be through 25 MB before this end reads on, however the machine runs.
    p.stdout.read(4096)
    os.truncate(src, 100000)
    p.stdout.read()
    err = p.stderr.read().decode()
    check(p.wait(timeout=120) == 1 and err == "stampel: %s shrank while it was read\n" % src,
          "input shrinking under the mapping: exit %d %r" % (p.returncode, err))


def test_output():
    """A regular output file is written beside its path and put in its place
    when complete: a run that fails or is ended leaves the file that was
    there as it was and nothing beside it."""
    w, h = 40, 14
    frames = clip("i420", w, h, 5, seed=60)
    header = y4m_header(w, h)
    good = y4m(frames, header)
    want = y4m(model.stamp_all(frames, "y4m420", w, h), header)
    out = path("kept.y4m")
    # (what, arguments before OUTPUT, standard input, exit status, output's bytes after)
    cases = [
        ("a whole run replaces the file", ["--frames", "5"], good, 0, want),
        ("input that ends early", ["--frames", "5"], good[:-10], 1, OLD_OUTPUT),
        ("more frames than --frames", ["--frames", "3"], good, 1, OLD_OUTPUT),
        ("a frame past the digits", ["--digits", "1", "--offset", "7"], good, 1, OLD_OUTPUT),
        ("a refused offset", ["--offset", "-20"], good, 2, OLD_OUTPUT),
        ("a refused picture", ["--format", "rgb24", "--size", "11x14", "--frames", "1"],
         b"\0" * 462, 1, OLD_OUTPUT),
    ]
    for what, args, stdin, status, after in cases:
        write("kept.y4m", OLD_OUTPUT)
        os.chmod(out, 0o640)
        rc, _, err = run(args + ["-", out], stdin)
        check(rc == status and read("kept.y4m") == after,
              "%s: exit %d %r, the file holds %d bytes" % (what, rc, err, len(read("kept.y4m"))))
        check(os.stat(out).st_mode & 0o777 == 0o640, "%s: the file's permissions changed" % what)
        check(not partial_files(), "%s: %s left" % (what, partial_files()))

    # A link is followed: the file it leads to is replaced, the link stays.
    write("target.y4m", OLD_OUTPUT)
    os.symlink("target.y4m", path("link.y4m"))
    rc, _, err = run(["--frames", "5", "-", path("link.y4m")], good)
    check(rc == 0 and os.path.islink(path("link.y4m")) and read("target.y4m") == want,
          "output through a link: exit %d %r" % (rc, err))

    # Ended from outside part-way: the file as it was, nothing beside it.
    write("kept.y4m", OLD_OUTPUT)
    p = subprocess.Popen(harness.RUN + ["--frames", "5", "-", out], stdin=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(good[:len(good) // 2])
    p.stdin.flush()
    while not partial_files() and p.poll() is None:
        time.sleep(0.01)
    p.terminate()
    p.communicate(timeout=120)
    check(p.returncode == -15 and read("kept.y4m") == OLD_OUTPUT and not partial_files(),
          "ended part-way: exit %s, %s left" % (p.returncode, partial_files()))

    # A reader that goes away early ends the run quietly, with a failure.
    big = y4m(clip("i420", 320, 240, 1, seed=61) * 40, y4m_header(320, 240))
    rc, got, err = harness.run_reader_gone([write("big.y4m", big)])
    check(rc != 0 and len(got) == 1000 and err == "", "reader gone: exit %d %r" % (rc, err))


def test_ffmpeg():
    w, h, n = 96, 64, 15
    source = ["-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=25" % (w, h), "-frames:v", str(n)]
    for pix, fmt in (("yuv420p", "y4m420"), ("yuv422p", "y4m422"), ("yuv444p", "y4m444"),
                     ("yuv411p", "y4m411"), ("gray", "y4mmono")):
        clip_path = path("ff.y4m")
        ffmpeg(source + ["-pix_fmt", pix, "-strict", "-1", clip_path])
        decoded = ffmpeg(["-i", clip_path, "-f", "rawvideo", "-"])
        frames = model.split_frames(decoded, fmt, w, h)
        want = b"".join(model.stamp_all(frames, fmt, w, h, 7, False))
        rc, _, err = run(["--offset", "7", clip_path, path("stamped.y4m")])
        check(rc == 0 and err == "", "ffmpeg %s file: exit %d %r" % (pix, rc, err))
        got = ffmpeg(["-i", path("stamped.y4m"), "-f", "rawvideo", "-"])
        check(got == want, "ffmpeg %s file: frames ffmpeg decodes differ" % pix)

        # ffmpeg | stampel | ffmpeg, no frame count: the default digits.
        piped = ffmpeg(source + ["-pix_fmt", pix, "-strict", "-1", "-f", "yuv4mpegpipe", "-"])
        rc, out, err = run(["--offset", "7"], piped)
        got = ffmpeg(["-f", "yuv4mpegpipe", "-i", "-", "-f", "rawvideo", "-"], out)
        want = b"".join(model.stamp_all(frames, fmt, w, h, 7, False, digits=6))
        check(rc == 0 and got == want, "ffmpeg %s pipeline: exit %d %r" % (pix, rc, err))

    # Raw video by ffmpeg's names and by the frame server's.
    for pix, name, fmt in (("bgr24", "bgr24", "rgb24"), ("rgb24", "rgb24", "rgb24"),
                           ("bgra", "bgra", "rgb32"), ("rgba", "rgba", "rgb32"),
                           ("yuyv422", "yuyv422", "yuy2"), ("yuv420p", "yuv420p", "i420"),
                           ("nv12", "nv12", "nv12"), ("nv21", "nv21", "nv12"),
                           ("gray", "gray", "gray"), ("yuv422p", "yuv422p", "yuv422p"),
                           ("yuv444p", "yuv444p", "yuv444p"), ("bgr24", "rgb24", "rgb24"),
                           ("bgra", "rgb32", "rgb32"), ("yuyv422", "yuy2", "yuy2"),
                           ("yuv420p", "i420", "i420")):
        raw = ffmpeg(source + ["-pix_fmt", pix, "-f", "rawvideo", "-"])
        frames = model.split_frames(raw, fmt, w, h)
        rc, out, err = run(["--format", name, "--size", "%dx%d" % (w, h), "--frames", str(n),
                            "--left"], raw)
        got = ffmpeg(["-f", "rawvideo", "-pix_fmt", pix, "-s", "%dx%d" % (w, h), "-i", "-",
                      "-f", "rawvideo", "-"], out)
        want = b"".join(model.stamp_all(frames, fmt, w, h, 0, True))
        check(rc == 0 and got == want, "ffmpeg raw %s as %s: exit %d %r" % (pix, name, rc, err))

    # The README's first example, as a shell runs it: one line, no frame
    # count, ffmpeg to stampel to ffmpeg.
    command = ("ffmpeg -v error -f lavfi -i testsrc=size=%dx%d:rate=25 -frames:v %d -f mp4 "
               "-c:v libx264 -y %s && " % (w, h, n, path("in.mp4")) +
               "ffmpeg -v error -i %s -pix_fmt yuv420p -f yuv4mpegpipe - | %s | "
               "ffmpeg -v error -y -i - -c:v libx264 %s"
               % (path("in.mp4"), " ".join(harness.RUN), path("out.mp4")))
    p = subprocess.run(["sh", "-c", command], capture_output=True, timeout=300)
    check(p.returncode == 0 and p.stderr == b"" and os.path.getsize(path("out.mp4")) > 0,
          "README pipeline: exit %d %r" % (p.returncode, p.stderr))
    rc, out, err = run(["--check"], ffmpeg(["-i", path("out.mp4"), "-f", "yuv4mpegpipe", "-"]))
    check(rc == 0 and b"%d frames read" % n in out,
          "README pipeline: stampel --check on its output: exit %d %r %r" % (rc, out, err))


def test_wine(fmt):
    """One format through stampel.exe and Stampel.dll, by file and by pipe."""
    w, h = 48, 16
    frames = clip(fmt, w, h, 4)
    if fmt.startswith("y4m"):
        header = y4m_header(w, h, "C422" if fmt == "y4m422" else "C420jpeg")
        args, offset, left = ["--offset", "10", "--left"], 10, True
    else:
        header = None
        args, offset, left = ["--format", fmt, "--size", "%dx%d" % (w, h)], 0, False
    for via, extra in (("file", []), ("pipe", ["--frames", "4"])):
        expect_stamped("wine %s %s" % (fmt, via), args + extra, frames, fmt, w, h, offset, left,
                       count=4, header=header, via=via)
    if fmt == "rgb24":
        rc, out, err = run(["--format", "rgb24", "--size", "31x14", "--frames", "100"])
        check(rc == 1 and err.rstrip() == "stampel: Stampel: video too small" and out == b"",
              "wine refusal: exit %d %r" % (rc, err))


def test_wine_files():
    """stampel.exe's files under Wine: input and output that are the same
    file refused however the path is spelt, NUL and other devices taken as
    output, an output file replaced only when complete, and a reader that
    goes away ending the run quietly."""
    w, h = 48, 16
    frames = clip("i420", w, h, 4, seed=70)
    header = y4m_header(w, h)
    good = y4m(frames, header)
    want = y4m(model.stamp_all(frames, "y4m420", w, h), header)
    raw = b"".join(clip("rgb24", 32, 14, 2, seed=71))
    src = write("same.y4m", good)
    write("same.raw", raw)
    out = path("kept.y4m")
    drive = "Z:" + harness.TMP.replace("/", "\\")
    is_input = "%s is the input; give another output"
    # (what, arguments, standard input, exit status, message, output file's bytes)
    cases = [
        ("the same path", [src, src], b"", 1, is_input % src, None),
        ("another case", [src, path("SAME.Y4M")], b"", 1, is_input % path("SAME.Y4M"), None),
        ("a drive path", [src, drive + "\\same.y4m"], b"", 1,
         is_input % (drive + "\\same.y4m"), None),
        ("relative, backslashed", [src, ".\\same.y4m"], b"", 1, is_input % ".\\same.y4m", None),
        ("raw input", ["--format", "rgb24", "--size", "32x14", "same.raw", "Same.Raw"], b"", 1,
         is_input % "Same.Raw", None),
        ("NUL as OUTPUT", [src, "NUL"], b"", 0, None, None),
        ("a whole run replaces the file", [src, out], b"", 0, None, want),
        ("a failed run keeps the file", ["--frames", "5", "-", out], good, 1,
         "standard input ends after 4 of 5 frames", OLD_OUTPUT),
    ]
    for what, args, stdin, status, message, after in cases:
        write("kept.y4m", OLD_OUTPUT)
        rc, _, err = run(args, stdin, cwd=harness.TMP)
        check(rc == status and err == ("stampel: %s\n" % message if message else ""),
              "wine %s: exit %d %r" % (what, rc, err))
        if after is not None:
            check(read("kept.y4m") == after, "wine %s: the output file is not as it should be"
                  % what)
        check(not partial_files(), "wine %s: %s left" % (what, partial_files()))
    check(read("same.y4m") == good and read("same.raw") == raw, "wine: the input was changed")

    # Standard output to the null device, a character device and no console.
    rc, _, err = run_into([src], "null")
    check(rc == 0 and err == "", "wine: standard output to the null device: exit %d %r"
          % (rc, err))

    # A reader that goes away early.
    big = y4m(clip("i420", 320, 240, 1, seed=72) * 40, y4m_header(320, 240))
    rc, got, err = harness.run_reader_gone([write("big.y4m", big)])
    check(rc != 0 and len(got) == 1000 and err == "", "wine: reader gone: exit %d %r" % (rc, err))


WINE_FORMATS = ("rgb24", "rgb32", "yuy2", "yv12", "i420", "y4m420", "y4m422")

if __name__ == "__main__":
    groups = {"formats": test_formats, "streams": test_streams, "errors": test_errors,
              "cli": test_cli, "ffmpeg": test_ffmpeg, "mapped": test_mapped,
              "output": test_output,
              "wine-files": test_wine_files,
              "wine-prefix": lambda: None}  # the prefix is made by starting Wine's server
    groups.update({"wine-" + f: (lambda f=f: test_wine(f)) for f in WINE_FORMATS})
    harness.main(groups, __doc__)
