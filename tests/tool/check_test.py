"""Tests of stampel --check through the real binary: stamped video read
back after lossless and lossy round trips, and frames that ffmpeg dropped,
repeated or reordered on the way reported exactly.

    check_test.py GROUP --stampel PATH

GROUP is one of clean, lossy, events, carried, claims, errors, anywhere."""

import json

import harness
from harness import check, ffmpeg, path
from stampel_model import y4m_frames


def stampel(args, stdin=b""):
    rc, out, err = harness.run(args, stdin)
    return rc, out.decode(), err


def sample(name, frames, size="320x240", pix_fmt="yuv420p"):
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames),
            "-pix_fmt", pix_fmt, "-f", "yuv4mpegpipe", path(name)])
    return path(name)


def summary(frames, seen, dropped=0, repeated=0, out_of_order=0, unreadable=0, unverified=0):
    return ("summary: %d frames read, %d numbers seen, %d dropped, %d repeated, "
            "%d out of order, %d unreadable, %d unverified, 0 reused stamps" %
            (frames, seen, dropped, repeated, out_of_order, unreadable, unverified))


def verdict(out):
    """The report without its first line, which says where the stamp was found."""
    lines = out.splitlines(keepends=True)
    return "".join(lines[1:]) if lines and lines[0].startswith("stamp: ") else out


def test_clean():
    """Every format and placement reads back exactly, digit count found or given."""
    raw = path("raw")
    cases = [("y4m420", None, []), ("y4m422", None, ["--left"]),
             ("rgb24", "bgr24", ["--offset", "-5"]), ("rgb32", "bgra", ["--left"]),
             ("yuy2", "yuyv422", ["--offset", "990"]), ("i420", "yuv420p", []),
             ("yv12", "yuv420p", ["--left", "--offset", "7"]), ("nv12", "nv12", []),
             ("yuv444p", "yuv444p", ["--left"])]
    for name, pix_fmt, opts in cases:
        if pix_fmt is None:
            src = sample(name + ".y4m", 30, "96x32", "yuv422p" if name == "y4m422" else "yuv420p")
            fmt = []
        else:
            src = path(name + ".raw")
            ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=96x32:rate=25", "-frames:v", "30",
                    "-pix_fmt", pix_fmt, "-f", "rawvideo", src])
            fmt = ["--format", name, "--size", "96x32"]
        code, _, err = stampel(["--quiet"] + fmt + opts + [src, raw])
        check(code == 0, "%s: stamping: %s" % (name, err))
        for frames_opt in ([], ["--frames", "30"]):
            code, out, err = stampel(["--check"] + fmt + opts + frames_opt + [raw])
            check(code == 0 and verdict(out) == summary(30, 30) + "\n",
                  "%s %s: %d %r %r" % (name, frames_opt, code, out, err))
        code, out, _ = stampel(["--check", "--json"] + fmt + opts + [raw])
        report = json.loads(out)
        check(code == 0 and report["events"] == [] and report["summary"]["numbers_seen"] == 30,
              "%s: json %r" % (name, out))
        # Through a pipe (whose chroma is passed over unread) the report is
        # the file's; a frame cut short, in its chroma too, ends the check
        # with the frames before it.
        with open(raw, "rb") as f:
            data = f.read()
        for cut, frames in ((0, 30), (5, 29)):
            code, pipe_out, err = stampel(["--check", "--json"] + fmt + opts,
                                          data[:len(data) - cut])
            piped = json.loads(pipe_out)
            check(piped["numbers"] == report["numbers"][:frames] and
                  piped["summary"]["numbers_seen"] == frames and
                  ("cut short (" in err) == (cut > 0) and code == 0,
                  "%s piped, %d bytes cut: %d %r %r" % (name, cut, code, pipe_out[-300:], err))

    # Samples of 10 bits through a pipe: two bytes each, the chroma passed
    # over all the same.
    deep = path("deep.y4m")
    stampel(["--quiet", path("y4m420.y4m"), raw])
    ffmpeg(["-i", raw, "-pix_fmt", "yuv420p10le", "-strict", "-1", "-f",
            "yuv4mpegpipe", deep])
    with open(deep, "rb") as f:
        data = f.read()
    for cut, frames in ((0, 30), (7, 29)):
        code, out, err = stampel(["--check"], data[:len(data) - cut])
        check(code == 0 and verdict(out) == summary(frames, frames) + "\n" and
              ("cut short (" in err) == (cut > 0),
              "10 bits piped, %d bytes cut: %d %r %r" % (cut, code, out, err))


def test_lossy():
    """Numbers survive libx264 at an ordinary quality with 4:2:0 chroma."""
    src = sample("in.y4m", 100)
    stamped = path("stamped.y4m")
    code, _, err = stampel(["--quiet", src, stamped])
    check(code == 0, "stamping: " + err)
    ffmpeg(["-i", stamped, "-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p",
            path("enc.mp4")])
    decoded = ffmpeg(["-i", path("enc.mp4"), "-f", "yuv4mpegpipe", "-"])
    code, out, err = stampel(["--check", "--frames", "100"], decoded)
    check(code == 0 and verdict(out) == summary(100, 100) + "\n", "x264 y4m: %d %r %r" % (code, out, err))

    # RGB through the same encoder and back.
    rgb = ffmpeg(["-i", src, "-pix_fmt", "bgr24", "-f", "rawvideo", "-"])
    rc, stamped_rgb, err = harness.run(["--quiet", "--format", "rgb24", "--size", "320x240",
                                        "--frames", "100", "--left"], rgb)
    check(rc == 0, "rgb stamping: " + err)
    ffmpeg(["-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "320x240", "-r", "25", "-i", "-",
            "-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", path("rgb.mp4")],
           stamped_rgb)
    decoded = ffmpeg(["-i", path("rgb.mp4"), "-pix_fmt", "bgr24", "-f", "rawvideo", "-"])
    code, out, err = stampel(["--check", "--format", "rgb24", "--size", "320x240", "--left"],
                             decoded)
    check(code == 0 and verdict(out) == summary(100, 100) + "\n", "x264 rgb: %d %r %r" % (code, out, err))


def test_events():
    """Frames dropped, repeated and reordered by ffmpeg, found after x264."""
    src = sample("in.y4m", 120)
    stamped = path("stamped.y4m")
    code, _, err = stampel(["--quiet", src, stamped])
    check(code == 0, "stamping: " + err)
    with open(stamped, "rb") as f:
        originals = y4m_frames(f.read())
    chains = {
        "drop": "select='not(between(n\\,20\\,24)+eq(n\\,70))',setpts=N/FRAME_RATE/TB",
        "repeat": "fps=30",
        "reorder": "shuffleframes=0 2 1 3",
        "drop_and_repeat": "select='not(between(n\\,40\\,49))',setpts=N/FRAME_RATE/TB,fps=30",
    }
    for name, chain in chains.items():
        # What ffmpeg did, found losslessly by matching whole frames.
        lossless = ffmpeg(["-i", stamped, "-vf", chain, "-f", "yuv4mpegpipe", "-"])
        truth = [originals.index(f) for f in y4m_frames(lossless)]
        ffmpeg(["-i", stamped, "-vf", chain, "-c:v", "libx264", "-crf", "23", "-pix_fmt",
                "yuv420p", path(name + ".mp4")])
        decoded = ffmpeg(["-i", path(name + ".mp4"), "-f", "yuv4mpegpipe", "-"])
        code, out, err = stampel(["--check", "--json", "--frames", "120"], decoded)
        check(code == 3, "%s: exit %d %r" % (name, code, err))
        report = json.loads(out)
        expected_frames = [i for i in range(len(truth))
                           if (truth[i] != truth[i - 1] + 1 if i else truth[0] != 0)
                           and not (truth[i] > truth[i - 1] and
                                    all(n in truth[:i] for n in range(truth[i - 1] + 1,
                                                                      truth[i])))]
        check([e["frame"] for e in report["events"]] == expected_frames,
              "%s: events at %s, not %s" % (name, [e["frame"] for e in report["events"]],
                                          expected_frames))
        s = report["summary"]
        missing = sorted(set(range(120)) - set(truth))
        check(s["frames_read"] == len(truth) and s["numbers_seen"] == len(set(truth)) and
              s["dropped"] == len(missing) and s["unreadable"] == 0 and
              s["repeated"] == len(truth) - len(set(truth)),
              "%s: summary %s for %d frames, %d missing" % (name, s, len(truth), len(missing)))
        for e in report["events"]:
            check(e["number"] == truth[e["frame"]], "%s: frame %d read %s, was %d" %
                  (name, e["frame"], e.get("number"), truth[e["frame"]]))


def test_errors():
    src = sample("plain.y4m", 5, "64x32")
    code, out, err = stampel(["--check", "--frames", "5", src])
    # Nothing read proves nothing wrong: one line says why, and no number
    # counts as dropped.
    check(code == 4 and out.startswith("no stamp read: ") and summary(5, 0, 0, 0, 0, 5) in out,
          "unstamped: %d %r" % (code, out))
    # Nor does a busy picture without a stamp, after x264, where a few frames
    # show what looks like a stamp reading one number: a mirrored 35 every
    # seventh frame, as the pattern comes back (seed 1059), or once (1054).
    for seed in (1054, 1059):
        ffmpeg(["-f", "lavfi", "-i", "cellauto=size=640x360:rate=25:seed=%d" % seed,
                "-frames:v", "30", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23",
                path("busy.mkv")])
        busy = ffmpeg(["-i", path("busy.mkv"), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"])
        code, out, err = stampel(["--check", "--json", "-"], busy)
        numbers = json.loads(out)["numbers"] if code in (0, 3, 4) else None
        check(numbers == [None] * 30, "busy unstamped %d: %d %s %r" % (seed, code, numbers, err))
    for args, message in [(["--json", src], "stampel: --json goes with --check\n"),
                          (["--check", src, path("out")],
                           "stampel: --check reads one INPUT and writes its report to "
                           "standard output\n")]:
        code, out, err = stampel(args)
        check(code == 2 and err == message and out == "", "%s: %d %r" % (args, code, err))
    # Six cells at a third of their size are 20 pixels wide.
    code, out, err = stampel(["--check", "--frames", "100000", "--format", "i420", "--size",
                              "16x14"], b"\0" * (16 * 14 * 3 // 2))
    check(code == 1 and err.startswith("stampel: ") and "too small" in err,
          "small: %d %r" % (code, err))


def test_carried():
    """A crop that took the last cell, and stamps an encoder carried over onto
    the next frames, told apart from repeated frames after x264."""
    src = sample("in.y4m", 110)
    stamped = path("stamped.y4m")
    code, _, err = stampel(["--quiet", src, stamped])
    check(code == 0, "stamping: " + err)
    # The last cell cropped away (with the 2 pixels right of it): numbers
    # change once every 10 frames, which proves neither repeats nor drops.
    cropped = ffmpeg(["-i", stamped, "-vf", "crop=308:240:0:0", "-f", "yuv4mpegpipe", "-"])
    for opts in ([], ["--frames", "110"]):
        code, out, _ = stampel(["--check", "--json"] + opts, cropped)
        s = json.loads(out)["summary"]
        check(code == 4 and json.loads(out)["events"] == [] and s["cut_digits"] == 1 and
              s["repeated"] == 0 and s["unverified"] == 110, "cut cell %s: %d %s" % (opts, code, s))
    code, out, _ = stampel(["--check", "--frames", "110"], cropped)
    check("stamp: 2 cells, where --frames 110 gives 3\n" in out and
          "the stamp's last cell is likely cut off" in out, "cut cell report: %r" % out)
    # A crop through the last cell's glyph: no frame is read, and every one
    # is counted with a cell cut, those held back while the stamp was looked
    # for again too.
    cropped = ffmpeg(["-i", stamped, "-vf", "crop=316:240:0:0", "-f", "yuv4mpegpipe", "-"])
    code, out, _ = stampel(["--check", "--json"], cropped)
    s = json.loads(out)["summary"]
    check(s["numbers_seen"] == 0 and s["cut_cell_frames"] == 110,
          "glyph of the last cell cut: %d %s" % (code, s))

    # Frame 26 shows the stamp of 25 over its own picture, frames 40 and 41
    # that of 39; or those frames are whole copies of 25 and 39.
    stamp_box, whole = "crop=40:14:280:226,", ""
    for name, region, at in (("carried", stamp_box, "280:226"), ("copied", whole, "0:0")):
        chain = ("[0:v]split=3[m][p][q];[p]tpad=start=1:start_mode=clone,%snull[s1];"
                 "[q]tpad=start=2:start_mode=clone,%snull[s2];"
                 "[m][s1]overlay=%s:enable='eq(n\\,26)+eq(n\\,40)'[t];"
                 "[t][s2]overlay=%s:enable='eq(n\\,41)'" % (region, region, at, at))
        for source in ("testsrc2", "cellauto"):
            clip = path("%s.y4m" % source)
            seed = ":seed=1" if source == "cellauto" else ""
            ffmpeg(["-f", "lavfi", "-i", "%s=size=320x240:rate=25%s" % (source, seed),
                    "-frames:v", "60",
                    "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", clip])
            code, _, err = stampel(["--quiet", "--frames", "60", clip, stamped])
            check(code == 0, "stamping: " + err)
            ffmpeg(["-i", stamped, "-filter_complex", chain, "-frames:v", "60", "-c:v", "libx264",
                    "-crf", "23", "-pix_fmt", "yuv420p", path("enc.mp4")])
            decoded = ffmpeg(["-i", path("enc.mp4"), "-f", "yuv4mpegpipe", "-"])
            code, out, _ = stampel(["--check", "--json", "--frames", "60"], decoded)
            report = json.loads(out)
            events = [(e["frame"], e["kind"]) for e in report["events"]]
            s = report["summary"]
            if name == "carried":
                want = [(26, "reused"), (40, "reused"), (41, "reused")]
                ok = code == 4 and s["dropped"] == 0 and s["repeated"] == 0 and s["reused"] == 3
            else:
                want = [(26, "repeat"), (27, "skip"), (40, "repeat"), (41, "repeat"),
                        (42, "skip")]
                ok = code == 3 and s["dropped"] == 3 and s["repeated"] == 3 and s["reused"] == 0
            check(ok and events == want, "%s %s: %d %s %s" % (name, source, code, events, s))

    # Frame 30 shows the stamp of frame 37, as a B-frame's blocks copied
    # from the frame it refers to: out of step with the frames around it,
    # which go on smoothly, so unverified and not a reorder and a drop.
    chain = ("[0:v]split[m][p];[p]trim=start_frame=7,setpts=PTS-STARTPTS,crop=40:14:280:226[s];"
             "[m][s]overlay=280:226:enable='eq(n\\,30)'")
    ffmpeg(["-i", stamped, "-filter_complex", chain, "-frames:v", "60", "-c:v", "libx264",
            "-crf", "23", "-pix_fmt", "yuv420p", path("enc.mp4")])
    decoded = ffmpeg(["-i", path("enc.mp4"), "-f", "yuv4mpegpipe", "-"])
    code, out, _ = stampel(["--check", "--json", "--frames", "60"], decoded)
    report = json.loads(out)
    check(code == 4 and [(e["frame"], e["kind"], e["number"]) for e in report["events"]] ==
          [(30, "reused", 37)] and report["numbers"][30] == 37,
          "stray stamp: %d %s" % (code, report["events"]))


def test_anywhere():
    """A stamped video inside a larger picture (a player's window over a busy
    desktop or one of about its own luma, near the picture's edges and in
    between, a 720p clip shown full screen at 3x on 2160p) and mirrored ones
    (a whole picture, a player's window): every frame read losslessly, at
    least 95 % after x264 at CRF 23, none read wrong, no event claimed; the
    mirrored stamps reported so."""
    frames = 12
    window = "[1]scale=%d:%d%s[v];[0][v]overlay=%d:%d:shortest=1"
    half, third = (960, 540), (640, 360)

    def shown(size, x, y, mirror=""):
        return window % (size + (mirror, x, y))
    # (name, stamped size, stamping options, background, filter graph, picture size)
    full_hd = "1920x1080"
    cases = [("mandelbrot window 200,150", full_hd, [], "mandelbrot", shown(half, 200, 150),
              full_hd),
             # Over a background of about the video's own luma: no window edge.
             ("mandelbrot window 517,333", full_hd, [], "mandelbrot", shown(half, 517, 333),
              full_hd),
             ("mandelbrot third 200,150", full_hd, [], "mandelbrot", shown(third, 200, 150),
              full_hd),
             ("testsrc2 window 517,333", full_hd, [], "testsrc2", shown(half, 517, 333),
              full_hd),
             ("testsrc2 third 1280,0", full_hd, [], "testsrc2", shown(third, 1280, 0), full_hd),
             ("720p at 3x", "1280x720", [], "testsrc2",
              "[1]scale=3840:2160[v];[0][v]overlay=0:0:shortest=1", "3840x2160"),
             # Three cells: 001 and 011 mirrored look like 100 and 110.
             ("mirrored", "320x240", ["--digits", "3"], "testsrc2",
              "[1]hflip[v];[0][v]overlay=0:0:shortest=1", "320x240"),
             ("mirrored window 200,150", full_hd, [], "testsrc2",
              shown(half, 200, 150, ",hflip"), full_hd)]
    stamped_as = None
    for name, stamped_size, opts, background, graph, size in cases:
        stamped = path("anywhere-stamped.y4m")
        if stamped_as != (stamped_size, opts):
            src = sample("anywhere-src.y4m", frames, stamped_size)
            code, _, err = stampel(["--quiet"] + (opts or ["--frames", str(frames)]) +
                                   [src, stamped])
            check(code == 0, "stamping: %s" % err)
            stamped_as = (stamped_size, opts)
        for crf in (None, "23"):
            enc = (["-f", "yuv4mpegpipe", path("win.y4m")] if crf is None
                   else ["-c:v", "libx264", "-crf", crf, path("win.mp4")])
            ffmpeg(["-f", "lavfi", "-i", "%s=size=%s:rate=25" % (background, size), "-i", stamped,
                    "-filter_complex", graph, "-frames:v", str(frames), "-pix_fmt", "yuv420p"] +
                   enc)
            decoded = ffmpeg(["-i", path("win.y4m" if crf is None else "win.mp4"),
                              "-f", "yuv4mpegpipe", "-"])
            code, out, err = stampel(["--check", "--json"], decoded)
            what = "%s crf %s: %d %s" % (name, crf, code, err)
            report = json.loads(out)
            numbers = report["numbers"]
            right = sum(1 for i, n in enumerate(numbers) if n == i)
            wrong = sum(1 for i, n in enumerate(numbers) if n is not None and n != i)
            s = report["summary"]
            check(wrong == 0 and s["dropped"] == 0 and s["repeated"] == 0 and
                  s["out_of_order"] == 0, "%s: wrong %d, %s" % (what, wrong, s))
            check(right == frames if crf is None else right >= 0.95 * frames,
                  "%s: %d of %d read" % (what, right, frames))
            check(report["stamp"] is not None and
                  report["stamp"]["mirrored"] == name.startswith("mirrored"),
                  "%s: %s" % (what, report["stamp"]))


def no_false_claims(name, report, shown, first, last):
    """Checks that a report claims no number dropped that a frame shows or
    that lies outside the stamped range first..last."""
    dropped = [n for a, b in report["dropped_ranges"] for n in range(a, b + 1)]
    check(not [n for n in dropped if n in shown or n < first or n > last],
          "%s: dropped %s, shown %s" % (name, report["dropped_ranges"], sorted(shown)))
    s = report["summary"]
    check(s["dropped"] <= len(set(range(first, last + 1)) - shown),
          "%s: %d dropped, %d missing" % (name, s["dropped"],
                                          len(set(range(first, last + 1)) - shown)))


def test_claims():
    """What ffmpeg did losslessly, known by matching whole frames with the
    stamped ones: no number a frame shows, nor any outside the stamped range,
    is claimed dropped; a stamp whose leading cell a crop took is reported so."""
    src = sample("in.y4m", 40, "160x120")
    frames = ["--frames", "40"]
    lost_first = "select=gte(n\\,1),setpts=N/FRAME_RATE/TB"
    # (start stamped, chain, check options, exit, what the report must say)
    cases = [
        (0, lost_first, frames, 3, {"dropped_ranges": [], "unverified_ranges": [[0, 0]]}),
        (1000, lost_first, ["--offset", "1000"] + frames, 3, {"dropped_ranges": [[1000, 1000]]}),
        (0, "shuffleframes=2 1 0 3", frames, 3, {"dropped_ranges": [], "reused": 0}),
        (1000, "shuffleframes=2 1 0 3", ["--offset", "1000"] + frames, 3,
         {"dropped_ranges": [], "reused": 0}),
        (1000, "shuffleframes=2 1 0", ["--offset", "1000"] + frames, 3, {"reused": 0}),
    ]
    originals = {}
    for offset in (0, 1000):
        stamped = path("stamped%d.y4m" % offset)
        code, _, err = stampel(["--quiet", "--offset", str(offset), src, stamped])
        check(code == 0, "stamping: " + err)
        with open(stamped, "rb") as f:
            originals[offset] = y4m_frames(f.read())
    for offset, chain, opts, want_code, want in cases:
        name = "%s from %d" % (chain, offset)
        lossless = ffmpeg(["-i", path("stamped%d.y4m" % offset), "-vf", chain, "-f",
                           "yuv4mpegpipe", "-"])
        shown = {originals[offset].index(f) + offset for f in y4m_frames(lossless)}
        code, out, err = stampel(["--check", "--json"] + opts, lossless)
        report = json.loads(out)
        check(code == want_code, "%s: exit %d %r" % (name, code, err))
        no_false_claims(name, report, shown, offset, offset + 39)
        for key, value in want.items():
            got = report["summary"][key] if key in report["summary"] else report[key]
            check(got == value, "%s: %s %s, not %s" % (name, key, got, value))

    # Frames that each mix two stamps hold every number between them.
    stamped = path("stamped0.y4m")
    for chain in ("tblend=all_mode=average", "tmix=frames=2", "framerate=fps=20"):
        blended = ffmpeg(["-i", stamped, "-vf", chain, "-f", "yuv4mpegpipe", "-"])
        code, out, _ = stampel(["--check", "--json", "--offset", "0"] + frames, blended)
        report = json.loads(out)
        check(report["summary"]["dropped"] == 0 and report["dropped_ranges"] == [],
              "%s: %s" % (chain, report["summary"]))

    # A left-aligned stamp from 1000 whose leading cell a crop took.
    code, _, err = stampel(["--quiet", "--left", "--offset", "1000", src, path("left.y4m")])
    check(code == 0, "stamping: " + err)
    cropped = ffmpeg(["-i", path("left.y4m"), "-vf", "crop=iw-10:ih:10:0", "-f", "yuv4mpegpipe",
                      "-"])
    opts = ["--left", "--offset", "1000"] + frames
    code, out, _ = stampel(["--check", "--json"] + opts, cropped)
    report = json.loads(out)
    s = report["summary"]
    check(code == 4 and report["events"] == [] and s["cut_leading_digits"] == 1 and
          not s["wrong_start"] and s["unverified"] == 40, "leading cell: %d %s" % (code, s))
    code, out, _ = stampel(["--check"] + opts, cropped)
    check("the stamp's leading cell is likely cut off; no frame's number verified\n" in out,
          "leading cell report: %r" % out)


if __name__ == "__main__":
    harness.main({"clean": test_clean, "lossy": test_lossy, "events": test_events,
                  "carried": test_carried, "claims": test_claims, "errors": test_errors,
                  "anywhere": test_anywhere}, __doc__)
