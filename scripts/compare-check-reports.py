#!/usr/bin/env python3
"""Runs two builds' `stampel --check` over a corpus of stamped clips and
compares what they print, byte for byte: standard output, standard error and
exit status. For a change to the check that must not change its behaviour.

    scripts/compare-check-reports.py --before OLD/stampel --after NEW/stampel
        [--corpus DIR] [--jobs N] [--rebuild] [--only SUBSTRING] [--list]

The corpus (clips stamped from ffmpeg's sources and taken through scaling,
crops, pads, colour and layout changes, interlacing, libx264 at many CRFs,
drops, repeats and reorders, carried-over stamps and a cut last cell) is
built once with the --before build's stamper into DIR (build/check-corpus by
default) and reused while its recipe is the same. Every clip is checked
under a few option lists drawn from a fixed seed. Prints one summary line,
and each difference with a short diff; exit status 0 when every run is
identical, 1 when any differs, 2 on an error."""

import argparse
import concurrent.futures
import difflib
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

# Changing anything in the recipe below changes this and rebuilds the corpus.
RECIPE_VERSION = 2
SEED = 20261213
RUNS_PER_CLIP = 2
RUN_TIMEOUT = 300

RAW_PIX_FMT = {"rgb24": "bgr24", "rgb32": "bgra", "yuy2": "yuyv422", "i420": "yuv420p",
               "yv12": "yuv420p", "bgr24": "bgr24", "rgb0": "rgb0", "nv12": "nv12",
               "gray": "gray", "yuv444p": "yuv444p", "yuyv422": "yuyv422"}


def x264(crf, preset="veryfast", pix_fmt="yuv420p"):
    return ["-c:v", "libx264", "-preset", preset, "-crf", str(crf), "-pix_fmt", pix_fmt]


DROP = "select='not(between(n\\,20\\,24)+eq(n\\,40))',setpts=N/FRAME_RATE/TB"
# A stamp box overlaid from one and two frames back, as an encoder carries a
# stamp over; the box's place depends on the picture's size.
CARRIED = ("[0:v]split=3[m][p][q];[p]tpad=start=1:start_mode=clone,crop={box}[s1];"
           "[q]tpad=start=2:start_mode=clone,crop={box}[s2];"
           "[m][s1]overlay={at}:enable='eq(n\\,16)+eq(n\\,30)'[t];"
           "[t][s2]overlay={at}:enable='eq(n\\,31)'")
STRAY = ("[0:v]split[m][p];[p]trim=start_frame=7,setpts=PTS-STARTPTS,crop={box}[s];"
         "[m][s]overlay={at}:enable='eq(n\\,20)'")


def recipes():
    """Every clip of the corpus: name, source (lavfi source, size, frames,
    stamping options, stamped layout), ffmpeg filter (a -vf chain, or a
    -filter_complex graph when it starts with '['), encoder arguments and
    the layout checked ("y4m:PIXFMT" or "raw:FORMAT")."""
    out = []

    def add(name, source, chain=None, encode=None, checked="y4m:yuv420p"):
        out.append((name, source, chain, encode, checked))

    S = ("testsrc2", "320x240", 60, (), "y4m:yuv420p")
    M = ("mandelbrot", "640x360", 60, (), "y4m:yuv420p")
    C = ("cellauto", "640x360", 110, (), "y4m:yuv420p")
    T = ("testsrc2", "640x360", 120, (), "y4m:yuv420p")
    CL = ("cellauto", "320x240", 120, ("--left",), "y4m:yuv420p")
    MO = ("mandelbrot", "320x240", 90, ("--offset", "9000"), "y4m:yuv420p")
    MN = ("mandelbrot", "480x270", 60, ("--offset", "-4"), "y4m:yuv420p")
    TL = ("testsrc2", "480x270", 110, ("--left", "--offset", "700"), "y4m:yuv420p")
    # Small ones for the cases where the check searches every frame.
    C2 = ("cellauto", "320x240", 60, (), "y4m:yuv420p")
    M2 = ("mandelbrot", "320x240", 60, (), "y4m:yuv420p")
    CL2 = ("cellauto", "320x240", 60, ("--left",), "y4m:yuv420p")
    TL2 = ("testsrc2", "320x240", 60, ("--left", "--offset", "700"), "y4m:yuv420p")

    # Plain stamped sources of every kind, lossless.
    for i, src in enumerate((S, M, C, T, CL, MO, MN, TL)):
        add("plain_%d_%s_%s" % (i, src[0], src[1]), src)

    # Scaling, 1/3 to 2, with several scalers, some with aspect changes.
    scales = [(1 / 3, "bicubic"), (0.4, "bilinear"), (0.5, "bilinear"), (0.5, "lanczos"),
              (0.67, "bicubic"), (0.75, "area"), (0.8, "spline"), (1.25, "bicubic"),
              (1.5, "bilinear"), (1.5, "lanczos"), (2.0, "bicubic"), (2.0, "neighbor"),
              (0.6, "fast_bilinear"), (0.45, "gauss"), (0.9, "sinc")]
    for i, (f, flags) in enumerate(scales):
        src = (M, C, T, MO, TL, CL)[i % 6]
        w, h = (int(v) for v in src[1].split("x"))
        sw, sh = max(2, int(w * f) // 2 * 2), max(2, int(h * f) // 2 * 2)
        if flags in ("area", "sinc"):
            sh = max(2, int(h * f * 1.2) // 2 * 2)  # a different scale down
        add("scale_%.2f_%s_%s" % (f, flags, src[0]), src,
            "scale=%d:%d:flags=%s" % (sw, sh, flags))

    # Crops, pads and their mixes.
    for name, src, chain in [
            ("crop_gap", M, "crop=638:360:0:0"),
            ("crop_top_left", C, "crop=500:300:140:60"),
            ("crop_odd", M2, "crop=301:213:13:27"),
            ("pad_right_bottom", S, "pad=360:280:0:0"),
            ("letterbox_grey", MO, "pad=320:300:0:30:color=gray"),
            ("pillarbox", M, "scale=320:180,pad=427:180:53:0"),
            ("pad_white", CL, "pad=340:260:20:10:color=white"),
            ("crop_bottom_rows", T, "crop=640:354:0:0"),
            ("crop_into_block_after_scale", C, "scale=480:270,crop=480:266:0:0"),
            ("cut_last_cell", S, "crop=308:240:0:0"),
            ("cut_last_cell_long", T, "crop=628:360:0:0"),
            ("cut_leading_cell_left", TL2, "crop=306:240:14:0"),
            ("hflip", S, "hflip"),
            ("vflip", M2, "vflip"),
            ("embedded_in_larger", M, "scale=320:180,pad=640:480:200:150:color=0x205080")]:
        add(name, src, chain)

    # Colour, range and layout changes; interlace.
    for name, src, chain, enc, checked in [
            ("to_422", M, None, None, "y4m:yuv422p"),
            ("to_444", C, None, None, "y4m:yuv444p"),
            ("to_gray", MO, None, None, "y4m:gray"),
            ("to_420p10", T, None, None, "y4m:yuv420p10le"),
            ("to_rgb24_raw", C, None, None, "raw:rgb24"),
            ("to_rgb32_raw", M, None, None, "raw:rgb32"),
            ("to_yuy2_raw", S, None, None, "raw:yuy2"),
            ("to_i420_raw", T, None, None, "raw:i420"),
            ("to_nv12_raw", CL, None, None, "raw:nv12"),
            ("to_gray_raw", MN, None, None, "raw:gray"),
            ("eq_contrast", M, "eq=contrast=0.7:brightness=0.05", None, "y4m:yuv420p"),
            ("full_range", S, "scale=out_range=full", None, "y4m:yuv420p"),
            ("negate", C2, "negate", None, "y4m:yuv420p"),
            ("interlace_top", M, "tinterlace=mode=interleave_top", None, "y4m:yuv420p"),
            ("fields_to_bff", C, "setfield=tff,fieldorder=bff", None, "y4m:yuv420p"),
            ("fields_to_tff_x264", M, "setfield=bff,fieldorder=tff", x264(28), "y4m:yuv420p"),
            ("444_x264_back", M, "format=yuv444p", x264(28, pix_fmt="yuv444p"), "y4m:yuv420p"),
            ("rgb_x264_rgb", CL, None, x264(23), "raw:rgb24")]:
        add(name, src, chain, enc, checked)

    # Raw stamped sources.
    for name, src, chain, enc, checked in [
            ("raw_rgb24_to_422", ("cellauto", "320x240", 60, ("--offset", "-5"), "raw:rgb24"),
             None, None, "y4m:yuv422p"),
            ("raw_yuy2_to_rgb32", ("mandelbrot", "320x240", 60, (), "raw:yuy2"),
             None, None, "raw:rgb32"),
            ("raw_rgb32_x264", ("mandelbrot", "320x240", 60, (), "raw:rgb32"),
             None, x264(23), "y4m:yuv420p"),
            ("raw_rgb24_left", ("testsrc2", "320x240", 40, ("--left", "--offset", "1000"),
                                "raw:rgb24"), None, None, "raw:rgb24"),
            ("y4m422_left", ("testsrc2", "320x240", 40, ("--left",), "y4m:yuv422p"),
             None, None, "y4m:yuv422p")]:
        add(name, src, chain, enc, checked)

    # libx264 at CRF 23 to 44, veryfast and medium, on several sources,
    # and after scaling.
    for i, crf in enumerate((23, 26, 28, 30, 32, 35, 38, 40, 42, 44)):
        for preset in ("veryfast", "medium"):
            src = (M, C, T, S, CL)[(i + (preset == "medium")) % 5]
            add("x264_crf%d_%s_%s" % (crf, preset, src[0]), src, None, x264(crf, preset))
    for name, src, chain, crf in [
            ("half_crf28", M, "scale=320:180", 28), ("third_crf23", T, "scale=214:120", 23),
            ("double_crf30", S, "scale=640:480", 30), ("x1.5_crf35", CL, "scale=480:360", 35),
            ("0.75_left_crf28", TL, "scale=360:202", 28)]:
        add(name, src, chain, x264(crf))

    # Drops, repeats and reorders, lossless and after x264.
    events = [("drop", DROP), ("repeat_fps30", "fps=30"), ("slow_fps20", "fps=20"),
              ("reorder", "shuffleframes=0 2 1 3"), ("reverse", "reverse"),
              ("held_first", "tpad=start=12:start_mode=clone"),
              ("drop_first", "select=gte(n\\,1),setpts=N/FRAME_RATE/TB"),
              ("swap_first", "shuffleframes=2 1 0 3 4 5"),
              ("loop_segment", "loop=loop=2:size=10:start=20"),
              ("drop_and_repeat", "select='not(between(n\\,30\\,39))',setpts=N/FRAME_RATE/TB,fps=30"),
              ("blend", "tblend=all_mode=average"),
              ("tmix", "tmix=frames=2")]
    for i, (name, chain) in enumerate(events):
        src = (S, C2, M2, MO, CL2, M2)[i % 6]
        add("events_%s_%s" % (name, src[0]), src, chain)
        add("events_%s_%s_crf%d" % (name, src[0], 23 + 3 * (i % 4)), src, chain,
            x264(23 + 3 * (i % 4)))
    add("events_drop_then_scale", T, DROP + ",scale=320:180:flags=bilinear", x264(26))

    # Stamps carried over from other frames, and a stray one from later.
    for name, src, box, at in [("carried_testsrc2", S, "40:14:280:226", "280:226"),
                               ("carried_cellauto", ("cellauto", "320x240", 60, (),
                                                     "y4m:yuv420p"), "40:14:280:226",
                                "280:226"),
                               ("copied_frames", S, "320:240:0:0", "0:0")]:
        graph = CARRIED.format(box=box, at=at)
        add(name, src, graph, x264(23))
    add("stray_stamp", S, STRAY.format(box="40:14:280:226", at="280:226"), x264(23))

    # Small clips like the tests' own: the formats at 96x32, unstamped video.
    for fmt in ("y4m:yuv420p", "raw:rgb24", "raw:rgb32", "raw:yuy2", "raw:i420"):
        add("tiny_%s" % fmt.replace(":", "_"), ("testsrc2", "96x32", 30, (), fmt), None, None,
            fmt)
    add("tiny_left_offset", ("testsrc2", "96x32", 30, ("--left", "--offset", "7"),
                             "y4m:yuv420p"))
    add("unstamped", ("testsrc2", "64x32", 5, None, "y4m:yuv420p"))
    add("unstamped_larger", ("mandelbrot", "320x240", 20, None, "y4m:yuv420p"))
    return out


# What each source frame count, offset and alignment are, for the options.
def source_facts(source):
    _, _, frames, opts, _ = source
    opts = list(opts or ())
    offset = int(opts[opts.index("--offset") + 1]) if "--offset" in opts else 0
    return frames, offset, "--left" in opts


def recipe_key():
    text = json.dumps([RECIPE_VERSION, SEED, recipes()], sort_keys=True)
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def run(args, stdin=None, timeout=600):
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def ffmpeg(args):
    code, out, err = run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + args)
    if code:
        raise RuntimeError("ffmpeg %s: %s" % (" ".join(args), err.decode(errors="replace")))
    return out


def ffmpeg_input(layout, size, path):
    kind, fmt = layout.split(":")
    if kind == "y4m":
        return ["-i", path]
    return ["-f", "rawvideo", "-pix_fmt", RAW_PIX_FMT[fmt], "-s", size, "-r", "25", "-i", path]


def ffmpeg_output(layout, path):
    kind, fmt = layout.split(":")
    if kind == "y4m":
        return ["-pix_fmt", fmt, "-strict", "-1", "-f", "yuv4mpegpipe", path]
    return ["-pix_fmt", RAW_PIX_FMT[fmt], "-f", "rawvideo", path]


def stampel_format(layout, size):
    kind, fmt = layout.split(":")
    return [] if kind == "y4m" else ["--format", fmt, "--size", size]


def y4m_size(path):
    with open(path, "rb") as f:
        header = f.readline().decode(errors="replace").split()
    w = next(t[1:] for t in header if t.startswith("W"))
    h = next(t[1:] for t in header if t.startswith("H"))
    return "%sx%s" % (w, h)


def stamped_source(stamper, folder, source):
    """The source stamped (or, with no stamping options, left unstamped),
    made once per corpus."""
    lavfi, size, frames, opts, layout = source
    name = "%s_%s_%d_%s_%s" % (lavfi, size, frames, layout.replace(":", "-"),
                               "unstamped" if opts is None else "_".join(opts))
    path = os.path.join(folder, "sources", name)
    if os.path.exists(path):
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    seed = ":seed=1" if lavfi == "cellauto" else ""
    part = path + ".part"
    gen = ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
           "%s=size=%s:rate=25%s" % (lavfi, size, seed), "-frames:v", str(frames)]
    if opts is None:
        ffmpeg(gen[4:] + ffmpeg_output(layout, part))
    else:
        make = subprocess.Popen(gen + ffmpeg_output(layout, "-"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        stamp = subprocess.run([stamper, "--quiet", "--frames", str(frames)] +
                               stampel_format(layout, size) + list(opts) + ["-", part],
                               stdin=make.stdout, capture_output=True, timeout=600)
        make.stdout.close()
        if make.wait(timeout=600) or stamp.returncode:
            raise RuntimeError("stamping %s: %s %s" % (name, make.stderr.read().decode(),
                                                       stamp.stderr.decode()))
    os.replace(part, path)
    return path


def build_clip(stamper, folder, recipe):
    """Makes one clip of the corpus; returns its entry for the manifest."""
    name, source, chain, encode, checked = recipe
    stamped = stamped_source(stamper, folder, source)
    src = ffmpeg_input(source[4], source[1], stamped)
    filt = []
    if chain:
        filt = ["-filter_complex", chain] if chain.startswith("[") else ["-vf", chain]
    with tempfile.TemporaryDirectory(dir=folder) as tmp:
        if encode:
            encoded = os.path.join(tmp, "enc.mkv")
            ffmpeg(src + filt + encode + [encoded])
            src, filt = ["-i", encoded], []
        kind, fmt = checked.split(":")
        y4m = os.path.join(tmp, "out.y4m")
        # A raw clip goes through YUV4MPEG2 of full chroma first, which names
        # its size.
        ffmpeg(src + filt + ffmpeg_output("y4m:yuv444p" if kind == "raw" else checked, y4m))
        size = y4m_size(y4m)
        final = os.path.join(folder, "clips", name + "." + kind)
        if kind == "raw":
            ffmpeg(["-i", y4m] + ffmpeg_output(checked, final + ".part"))
        else:
            shutil.move(y4m, final + ".part")
        os.replace(final + ".part", final)
    frames, offset, left = source_facts(source)
    return {"name": name, "path": os.path.relpath(final, folder), "layout": checked,
            "size": size, "frames": frames, "offset": offset, "left": left}


def option_lists(rng, clip, count):
    """A few option lists for one clip: the stamping arguments right, wrong
    or left out, --json or not, and the clip from a file, a pipe or (for
    4:2:0 YUV4MPEG2) as raw frames with --format and --size. Each is
    (how the clip goes in, arguments)."""
    lists = []
    for _ in range(count):
        groups = []  # each option with its argument, in a random order
        if rng.random() < 0.5:
            groups.append(["--json"])
        r = rng.random()
        if r < 0.4 and clip["offset"] != 0:
            groups.append(["--offset", str(clip["offset"])])
        elif r < 0.55:
            groups.append(["--offset", str(clip["offset"] + rng.choice((-3, -1, 1, 100)))])
        elif r < 0.65:
            groups.append(["--offset", "0"])
        r = rng.random()
        if r < 0.45:
            groups.append(["--frames", str(clip["frames"])])
        elif r < 0.6:
            groups.append(["--frames", str(max(1, clip["frames"] +
                                               rng.choice((-10, -1, 1, 900))))])
        if rng.random() < (0.85 if clip["left"] else 0.1):
            groups.append(["--left"])
        r = rng.random()
        if clip["layout"] == "y4m:yuv420p" and r < 0.25:
            how = "raw"
        elif r < 0.6:
            how = "stdin"
        else:
            how = "file"
        rng.shuffle(groups)
        lists.append((how, [arg for group in groups for arg in group]))
    return lists


def y4m_to_raw(data):
    """The frames of a YUV4MPEG2 stream without its header and FRAME lines."""
    end = data.index(b"\n") + 1
    header = data[:end].split()
    w = int(next(t[1:] for t in header if t.startswith(b"W")))
    h = int(next(t[1:] for t in header if t.startswith(b"H")))
    frame = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    out, pos = [], end
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        out.append(data[pos:pos + frame])
        pos += frame
    return b"".join(out)


def build_corpus(stamper, folder, rebuild, jobs):
    """The corpus's manifest, building the corpus first when it is missing,
    of another recipe or a rebuild is asked for."""
    manifest_path = os.path.join(folder, "manifest.json")
    key = recipe_key()
    if not rebuild and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        if manifest.get("key") == key:
            return manifest
    started = time.monotonic()
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "clips"))
    all_recipes = recipes()
    print("building the corpus of %d clips in %s" % (len(all_recipes), folder), flush=True)
    # The sources first, one by one (clips share them), then the clips.
    for source in sorted({r[1] for r in all_recipes}, key=repr):
        stamped_source(stamper, folder, source)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        clips = list(pool.map(lambda r: build_clip(stamper, folder, r), all_recipes))
    manifest = {"key": key, "clips": clips}
    with open(manifest_path + ".part", "w") as f:
        json.dump(manifest, f, indent=1)
    os.replace(manifest_path + ".part", manifest_path)
    print("corpus built in %.0f s" % (time.monotonic() - started), flush=True)
    return manifest


def check_once(stampel, folder, clip, how, opts):
    """One run of stampel --check: exit status, standard output and error."""
    path = os.path.join(folder, clip["path"])
    args = [stampel, "--check"] + opts
    if clip["layout"].startswith("raw:"):
        args += stampel_format(clip["layout"], clip["size"])
    stdin = None
    if how == "file":
        args.append(path)
    else:
        with open(path, "rb") as f:
            stdin = f.read()
        if how == "raw":
            stdin = y4m_to_raw(stdin)
            args += ["--format", "yuv420p", "--size", clip["size"]]
    try:
        code, out, err = run(args, stdin, RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timed out after %d s" % RUN_TIMEOUT, b"", b""
    # The program's own path differs between the builds; messages naming it
    # are compared without it.
    err = err.replace(stampel.encode(), b"STAMPEL")
    return code, out, err


def interrupted(result):
    return not isinstance(result[0], int) or result[0] < 0


def status(code):
    if isinstance(code, int) and code < 0:
        return "killed by signal %d" % -code
    return str(code)


def short_diff(what, a, b, limit=12):
    lines = list(difflib.unified_diff(a.decode(errors="replace").splitlines(),
                                      b.decode(errors="replace").splitlines(),
                                      "before " + what, "after " + what, n=1, lineterm=""))
    if len(lines) > limit:
        lines = lines[:limit] + ["... (%d more diff lines)" % (len(lines) - limit)]
    return "\n".join("    " + l[:200] for l in lines)


def describe(clip, how, opts):
    via = {"file": "FILE", "stdin": "< FILE", "raw": "< raw frames of FILE --format yuv420p "
           "--size " + clip["size"]}[how]
    fmt = " ".join(stampel_format(clip["layout"], clip["size"]))
    return "%s: stampel --check %s %s %s" % (clip["name"], " ".join(opts), fmt, via)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True, help="the reference build's stampel")
    parser.add_argument("--after", required=True, help="the changed build's stampel")
    parser.add_argument("--corpus", help="the corpus's folder (default: build/check-corpus)")
    parser.add_argument("--jobs", type=int, default=2, help="runs at once (default 2)")
    parser.add_argument("--rebuild", action="store_true", help="build the corpus afresh")
    parser.add_argument("--per-clip", type=int, default=RUNS_PER_CLIP,
                        help="option lists per clip (default %d)" % RUNS_PER_CLIP)
    parser.add_argument("--only", help="only clips whose name holds this")
    parser.add_argument("--list", action="store_true", help="list the runs and stop")
    args = parser.parse_args()
    for build in (args.before, args.after):
        if not os.access(build, os.X_OK):
            sys.exit("compare-check-reports: %s is not an executable" % build)
    if shutil.which("ffmpeg") is None:
        sys.exit("compare-check-reports: ffmpeg is needed to build the corpus")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.abspath(args.corpus or os.path.join(root, "build", "check-corpus"))
    before, after = os.path.abspath(args.before), os.path.abspath(args.after)
    try:
        manifest = build_corpus(before, folder, args.rebuild, max(1, args.jobs))
    except (RuntimeError, subprocess.SubprocessError, OSError) as e:
        sys.exit("compare-check-reports: building the corpus failed: %s" % e)
    # The option lists come from the seed, the same for every comparison.
    rng = random.Random(SEED)
    runs = [(clip, how, opts) for clip in manifest["clips"]
            for how, opts in option_lists(rng, clip, max(1, args.per_clip))]
    runs = [r for r in runs if not args.only or args.only in r[0]["name"]]
    clips = len({clip["name"] for clip, _, _ in runs})
    if args.list:
        for run_ in runs:
            print(describe(*run_))
        return 0

    started = time.monotonic()

    def compare(run_):
        clip, how, opts = run_
        a = check_once(before, folder, clip, how, opts)
        b = check_once(after, folder, clip, how, opts)
        if a != b and (interrupted(a) or interrupted(b)):
            # A run stopped by a signal from outside or out of time on a busy
            # machine is tried once more; a build that crashes does again.
            a = check_once(before, folder, clip, how, opts)
            b = check_once(after, folder, clip, how, opts)
        return a, b

    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        results = list(zip(runs, pool.map(compare, runs)))
    differences = [(run_, a, b) for run_, (a, b) in results if a != b]
    took = time.monotonic() - started
    usage = sum(1 for r in results if r[1][0][0] == 2)
    if usage:
        # The option lists are meant to be valid: such runs compare little.
        print("note: %d runs ended in a usage error in the --before build" % usage)
    if not differences:
        print("%d runs over %d clips: all identical (%.0f s)" % (len(runs), clips, took))
        return 0
    for (clip, how, opts), a, b in differences:
        print(describe(clip, how, opts))
        if a[0] != b[0]:
            print("    exit status: before %s, after %s" % (status(a[0]), status(b[0])))
        if a[1] != b[1]:
            print(short_diff("stdout", a[1], b[1]))
        if a[2] != b[2]:
            print(short_diff("stderr", a[2], b[2]))
    print("%d runs over %d clips: %d differ (%.0f s)" % (len(runs), clips, len(differences),
                                                         took))
    return 1


if __name__ == "__main__":
    sys.exit(main())
