"""stampel --check on clips whose frames come in any order: a held first
frame, reversed, shuffled, looped segments, two clips stamped apart and
spliced, unstamped frames before or after the stamped ones, frames that each
blend two stamped ones. The clips are put together frame by frame from
stamped YUV4MPEG2, so every frame's own number is known, then checked as they
are or after libx264. Every frame must read its own number (one of a blended
frame's two) or nothing, enough of them must read, and no number any frame
shows, nor one no clip was stamped with, may be claimed dropped. Clips
spliced together (of fewer digits after more, or more after fewer) read as
sequences of their own: frames their own numbers, no event claimed.

    check_order_test.py --stampel PATH [--case NAME]

Each case prints one line: frames, read right, wrong, unreadable, and the
numbers claimed dropped."""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

# The matrix test's helpers: failures gathered in its list, processes run
# the same way.
from check_matrix_test import FAILURES, check, ffmpeg, run

STAMPEL = ""
TMP = ""
SIZE = "640x360"
# Frames of the clips patterns are made of: a stamped one of 3 digits,
# another of 2, one of 4 from C_FIRST, one of 4 from 0 and one unstamped.
A, B, C, D, E, PLAIN = 60, 30, 30, 30, 71, 30
C_FIRST = 1000


def read_y4m(path):
    """The header line and the frames' bytes of a YUV4MPEG2 file."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n") + 1
    header, body = data[:end], data[end:]
    w, h = (int(t[1:]) for t in header.split() if t[:1] in (b"W", b"H"))
    size = w * h * 3 // 2
    frames = []
    at = 0
    while at < len(body):
        start = body.index(b"\n", at) + 1
        frames.append(body[start:start + size])
        at = start + size
    return header, frames


def write_y4m(path, header, frames):
    with open(path, "wb") as f:
        f.write(header)
        for frame in frames:
            f.write(b"FRAME\n" + frame)


def source(name, src, frames, stamp_options):
    """Frames of an ffmpeg source, stamped unless stamp_options is None. The
    source is seeded where it is random, so every run checks the same clips."""
    raw = os.path.join(TMP, name + ".y4m")
    seed = ":seed=1" if src == "cellauto" else ""
    ffmpeg(["-f", "lavfi", "-i", "%s=size=%s:rate=25%s" % (src, SIZE, seed),
            "-frames:v", str(frames),
            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", raw])
    if stamp_options is None:
        return read_y4m(raw)
    stamped = os.path.join(TMP, name + ".stamped.y4m")
    code, _, err = run([STAMPEL, "--quiet"] + stamp_options + [raw, stamped])
    if code:
        sys.exit("stamping failed: " + err)
    return read_y4m(stamped)


def clips():
    """The clips the patterns are made of: frames and each frame's number
    (None for an unstamped one)."""
    header, a = source("a", "mandelbrot", A, ["--digits", "3"])
    _, b = source("b", "testsrc2", B, ["--digits", "2"])
    _, c = source("c", "testsrc2", C, ["--digits", "4", "--offset", str(C_FIRST)])
    _, d = source("d", "testsrc2", D, ["--digits", "4"])
    _, plain = source("plain", "cellauto", PLAIN, None)
    _, e = source("e", "mandelbrot", E, ["--digits", "2"])
    # Each frame the average of two of the first clip's (tblend): it shows
    # both their numbers.
    blended = os.path.join(TMP, "blend.y4m")
    ffmpeg(["-i", os.path.join(TMP, "a.stamped.y4m"), "-vf", "tblend=all_mode=average",
            "-f", "yuv4mpegpipe", blended])
    _, blend = read_y4m(blended)
    return header, {"a": (a, list(range(A))), "b": (b, list(range(B))),
                    "c": (c, list(range(C_FIRST, C_FIRST + C))),
                    "d": (d, list(range(D))),
                    "e": (e, list(range(E))),
                    "blend": (blend, [(i, i + 1) for i in range(len(blend))]),
                    "plain": (plain, [None] * PLAIN)}


def pattern(name):
    """The frames of a pattern: (clip, indices) pairs in order."""
    shuffled = list(range(A))
    random.Random(7).shuffle(shuffled)
    return {
        # Longer than the frames kept while the stamp is first looked for.
        "held_first": [("a", [0] * 31 + list(range(1, A)))],
        "reversed": [("a", list(range(A - 1, -1, -1)))],
        # Each four frames reversed (shuffleframes=3 2 1 0), then every
        # twelfth of those dropped.
        "fours_reversed_dropped": [("e", [i for k, i in enumerate(
            j - j % 4 + 3 - j % 4 for j in range(E - E % 4)) if k % 12])],
        "shuffled": [("a", shuffled)],
        # Each five frames as ffmpeg's shuffleframes=1 3 0 2 4 puts them.
        "shuffled_in_fives": [("a", [i - i % 5 + (1, 3, 0, 2, 4)[i % 5] for i in range(A)])],
        "looped": [("a", list(range(0, 40)) + list(range(10, 40)) + list(range(40, A)))],
        # The second clip has 2 digits, the first 3; or 3 after 4, numbered
        # from 0 again.
        "spliced": [("a", list(range(0, 40))), ("b", list(range(B)))],
        "spliced_4_3": [("d", list(range(D))), ("a", list(range(0, 40)))],
        # And one of 4 digits: the numbers between the clips were never
        # stamped.
        "spliced_more": [("a", list(range(0, 40))), ("c", list(range(C)))],
        "blended": [("blend", list(range(A - 1)))],
        "unstamped_before": [("plain", list(range(PLAIN))), ("a", list(range(A)))],
        "unstamped_after": [("a", list(range(A))), ("plain", list(range(PLAIN)))],
    }[name]


PATTERNS = ["held_first", "reversed", "shuffled", "looped", "spliced", "spliced_4_3",
            "spliced_more", "unstamped_before", "unstamped_after", "blended"]
# Patterns whose frames need not read: blended frames may stay unreadable.
MAY_NOT_READ = {"blended"}
# Patterns of clips stamped apart, each frame shown once: each clip's frames
# read as its own sequence, a stamp judged carried over is not read right,
# and any event but unreadable frames is false.
SPLICES = {"spliced", "spliced_4_3", "spliced_more"}
# name, encoder arguments, share of the stamped frames that must read right.
TRANSCODES = [("lossless", None, 1.0),
              ("crf23", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "23"], 0.95)]
# Patterns cropped at the right edge into the stamp: name, pattern, crop,
# share of the stamped frames that must read right.
CROPS = [
    # The last cell cut through its glyph: it is not read in any order.
    ("reversed_last_cell_cut", "reversed", "crop=634:360:0:0", 0.0),
    # Scaled to 0.39, cropped to the stamp's corner and padded by a column:
    # a single cell over the pad's edge read 1 in every frame, and was taken
    # for the stamp over its two cells.
    ("pad_column_0.39", "fours_reversed_dropped",
     "scale=250:140:flags=lanczos,crop=227:104:23:36,pad=228:104:0:0", 0.75),
]


def run_case(header, parts, name, encode, share, of=None, crop=None):
    frames, truth = [], []
    for clip, indices in pattern(of or (name.rsplit("_", 1)[0] if encode else name)):
        for i in indices:
            frames.append(parts[clip][0][i])
            truth.append(parts[clip][1][i])
    clip = os.path.join(TMP, name + ".y4m")
    write_y4m(clip, header, frames)
    if encode:
        encoded = os.path.join(TMP, name + ".mkv")
        ffmpeg(["-i", clip] + encode + [encoded])
        ffmpeg(["-i", encoded, "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", clip])
    if crop:
        cropped = os.path.join(TMP, name + ".cropped.y4m")
        ffmpeg(["-i", clip, "-vf", crop, "-f", "yuv4mpegpipe", cropped])
        clip = cropped
    code, out, err = run([STAMPEL, "--check", "--json", clip])
    if code not in (0, 3, 4):
        check(False, "%s: exit %d %s" % (name, code, err))
        return
    report = json.loads(out)
    numbers = report["numbers"]
    # A stamp judged carried over from another frame claims nothing; it is
    # read right all the same when it shows the frame's own number.
    carried = {e["frame"] for e in report["events"] if e["kind"] == "reused"}
    # Each frame's numbers: a blended one shows two.
    truth = [t if isinstance(t, tuple) else (t,) for t in truth]
    pairs = list(zip(numbers, truth))
    # A frame read as two fields shows two numbers: both must be its own.
    def reads(n, t):
        return all(x in t for x in (n if isinstance(n, list) else [n]))
    right = sum(1 for n, t in pairs if n is not None and reads(n, t))
    wrong = sum(1 for i, (n, t) in enumerate(pairs) if n is not None and not reads(n, t) and
                i not in carried)
    stamped = sum(1 for t in truth if t != (None,))
    shown = {n for t in truth for n in t}
    ever_stamped = {n for frames, numbers_of in parts.values() for t in numbers_of
                    for n in (t if isinstance(t, tuple) else (t,))}
    dropped = [n for first, last in report["dropped_ranges"] for n in range(first, last + 1)]
    false_drops = [n for n in dropped if n in shown or n not in ever_stamped]
    pattern_name = name.rsplit("_", 1)[0] if encode else name
    if pattern_name in MAY_NOT_READ:
        share = 0
    if pattern_name in SPLICES:
        right = sum(1 for i, (n, t) in enumerate(pairs)
                    if n is not None and reads(n, t) and i not in carried)
        claimed = [e for e in report["events"] if e["kind"] not in ("unreadable", "reused")]
        check(not claimed, "%s: false events %s" % (name, claimed[:5]))
    print("%-26s %4d frames %4d right %3d wrong %3d unreadable  dropped %s" %
          (name, len(numbers), right, wrong, numbers.count(None), report["dropped_ranges"]))
    check(len(numbers) == len(truth), "%s: %d frames, not %d" % (name, len(numbers), len(truth)))
    check(wrong == 0, "%s: %d wrong: %s" % (name, wrong, numbers))
    check(right >= share * stamped,
          "%s: %d of %d read right: %s" % (name, right, stamped, numbers))
    check(not false_drops, "%s: %d numbers shown or never stamped claimed dropped: %s" %
          (name, len(false_drops), false_drops[:10]))


def window_later():
    """A player's window that opens after the check began: a stamped clip
    over a busy picture from frame 30 on. The picture is searched inside
    again 2 seconds of video after the first search: the frames after that
    read their own numbers, the frames before the window none, and nothing
    is claimed of them."""
    frames, opens = 80, 30
    raw = os.path.join(TMP, "window.raw.y4m")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", str(frames),
            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", raw])
    window = os.path.join(TMP, "window.y4m")
    code, _, err = run([STAMPEL, "--quiet", raw, window])
    if code:
        sys.exit("stamping failed: " + err)
    clip = os.path.join(TMP, "window_later.y4m")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-i", window,
            "-filter_complex", "[0]hflip[b];[b][1]overlay=80:40:shortest=1:enable='gte(n,%d)'" %
            opens, "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", clip])
    code, out, err = run([STAMPEL, "--check", "--json", clip])
    if code != 4:
        check(False, "window_later: exit %d %s" % (code, err))
        return
    report = json.loads(out)
    numbers = report["numbers"]
    wrong = [(k, n) for k, n in enumerate(numbers) if n is not None and (k < opens or n != k)]
    claimed = [e for e in report["events"] if e["kind"] != "unreadable"]
    read = len(numbers) - numbers.count(None)
    print("%-26s %4d frames %4d read %3d wrong" % ("window_later", len(numbers), read,
                                                   len(wrong)))
    check(len(numbers) == frames and not wrong, "window_later: read wrong %s" % wrong)
    check(not claimed and not report["dropped_ranges"], "window_later: claimed %s %s" %
          (claimed, report["dropped_ranges"]))
    # Searched inside again 2 s (50 frames) after the first search, settled
    # within a few frames, every frame read from then on.
    check(read >= frames - 55, "window_later: %d read: %s" % (read, numbers))


def main():
    global STAMPEL, TMP
    parser = argparse.ArgumentParser()
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args()
    STAMPEL = args.stampel
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        header, parts = clips()
        for kind, encode, share in TRANSCODES:
            for p in PATTERNS:
                name = p if encode is None else p + "_" + kind
                if args.case and args.case != name:
                    continue
                count += 1
                run_case(header, parts, name, encode, share)
        for name, of, crop, share in CROPS:
            if args.case and args.case != name:
                continue
            count += 1
            run_case(header, parts, name, None, share, of, crop)
        if not args.case or args.case == "window_later":
            count += 1
            window_later()
    print("%d cases, %d failures" % (count, len(FAILURES)))
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
