"""Random pipelines from a seed, and stampel --check scored against the
frames' own numbers.

Each seed makes one chain: a stamped clip from one of ffmpeg's sources; a
lossless temporal stage of random drops, freezes, swaps, frame-rate changes
and repeated segments, whose every output frame is found among the stamped
frames by its bytes (which number it shows is then known); and a stage of
random scales, crops, pads, colour changes and an encoder at a random
quality, which keeps the frames one for one. stampel --check --json reads
the result, and every claim it makes is compared with the truth:

- a number read for a frame that shows another (a frame reported as
  carrying a stamp from elsewhere, or with the last cell cut, claims no
  number and is not counted);
- a number claimed dropped that some frame shows, or that was never stamped;
- fewer numbers missing in a range than it claims dropped there;
- a repeat, reorder or skip at a frame where none happened (a skip: numbers
  between the two read that no earlier frame showed);
- a wrong start when the clip starts right, numbers past the end that are
  not there, exit status 3 for a clip that is intact.

    random_chains.py --stampel PATH --seeds 100-199[,250,300-310] [--jobs N] [--keep DIR]

prints one line per chain (the frames, read right, unreadable, the false
claims) and the total; with --verbose, or for a chain with a false claim,
the shell commands that reproduce it. Exit status 1 when any chain made a
false claim."""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from stampel_model import y4m_frames

SOURCES = ("testsrc2", "mandelbrot", "cellauto")
SIZES = ("320x240", "480x270", "640x360")
SCALERS = ("bilinear", "bicubic", "lanczos", "area", "neighbor", "fast_bilinear", "gauss",
           "sinc", "spline", "bicublin", "experimental")
PAD_COLOURS = ("black", "gray", "white", "0x3060a0", "0xa08020")


class Chain:
    """One random pipeline: the stamped source, the lossless temporal
    filters, the picture filters, the encoder and the check's options."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.seed = seed
        self.source = rng.choice(SOURCES)
        self.size = rng.choice(SIZES)
        self.frames = rng.randint(40, 120)
        r = rng.random()
        self.offset = 0 if r < 0.6 else rng.randint(1, 5000) if r < 0.9 else -rng.randint(1, 9)
        self.left = rng.random() < 0.25
        self.temporal = temporal_filters(rng, self.frames)
        w, h = (int(v) for v in self.size.split("x"))
        self.picture = picture_filters(rng, w, h)
        self.encoder = encoder(rng)
        self.pix_fmt = rng.choice(("yuv420p",) * 6 + ("yuv422p", "yuv444p", "gray"))
        self.check_options = ["--json"]
        if self.offset != 0 and rng.random() < 0.7 or self.offset == 0 and rng.random() < 0.3:
            self.check_options += ["--offset", str(self.offset)]
        if rng.random() < 0.5:
            self.check_options += ["--frames", str(self.frames)]
        if self.left and rng.random() < 0.8:
            self.check_options.append("--left")

    def stamp_options(self):
        return (["--offset", str(self.offset)] if self.offset else []) + \
            (["--left"] if self.left else [])

    def describe(self):
        return "seed %d: %s %s, %d frames%s | %s | %s | %s" % (
            self.seed, self.source, self.size, self.frames,
            "".join(" " + o for o in self.stamp_options()), ",".join(self.temporal) or "-",
            ",".join(self.picture) or "-", " ".join(self.encoder) or "no encoder")

    def commands(self, stampel, folder):
        """The chain as four shell commands: stamping, the lossless temporal
        stage (whose frames the truth is taken from), the pictures' changes
        and encoding, and stampel --check."""
        q = shlex.quote
        stamped, lossless, checked = (q(os.path.join(folder, name))
                                      for name in ("stamped.y4m", "lossless.y4m", "checked.y4m"))
        seed = ":seed=%d" % self.seed if self.source == "cellauto" else ""
        stamp = ("ffmpeg -v error -nostdin -f lavfi -i %s=size=%s:rate=25%s -frames:v %d "
                 "-pix_fmt yuv420p -f yuv4mpegpipe - | %s --quiet --frames %d %s- %s" %
                 (self.source, self.size, seed, self.frames, q(stampel), self.frames,
                  "".join(o + " " for o in self.stamp_options()), stamped))
        vf = "-vf %s " % q(",".join(self.temporal)) if self.temporal else ""
        temporal = ("ffmpeg -v error -nostdin -y -i %s %s-pix_fmt yuv420p -f yuv4mpegpipe %s" %
                    (stamped, vf, lossless))
        vf = "-vf %s " % q(",".join(self.picture)) if self.picture else ""
        y4m = "-pix_fmt %s -f yuv4mpegpipe" % self.pix_fmt
        if self.encoder:
            picture = ("ffmpeg -v error -nostdin -i %s %s%s -f matroska - | "
                       "ffmpeg -v error -nostdin -y -i - %s %s" %
                       (lossless, vf, " ".join(q(a) for a in self.encoder), y4m, checked))
        else:
            picture = "ffmpeg -v error -nostdin -y -i %s %s%s %s" % (lossless, vf, y4m, checked)
        check = "%s --check %s %s" % (q(stampel), " ".join(self.check_options), checked)
        return stamp, temporal, picture, check


    def pipe(self, stampel="stampel"):
        """The same chain as one shell pipeline, for reproducing it by hand."""
        # The stages' files become pipes: the commands are made with a
        # folder of its own name and their file names then replaced.
        folder = "@"
        stamp, temporal, picture, check = self.commands(stampel, folder)
        stamp = stamp.replace(" @/stamped.y4m", " -")
        temporal = temporal.replace(" -y -i @/stamped.y4m ", " -i - ").replace(" @/lossless.y4m",
                                                                                " -")
        picture = picture.replace(" -i @/lossless.y4m ", " -i - ").replace(" -y -i - ", " -i - ")
        picture = picture.replace(" @/checked.y4m", " -")
        check = check.replace(" @/checked.y4m", "")
        return " | ".join((stamp, temporal, picture, check))


def temporal_filters(rng, frames):
    """Up to three lossless changes of which frames come when; most chains
    get one or two, some none."""
    kinds = rng.sample(("drop", "drop_first", "freeze", "hold_first", "swap", "fps", "loop",
                        "reverse", "freeze_skip", "drop_every"), rng.choice((0, 1, 1, 2, 2, 3)))
    out = []
    for kind in kinds:
        a = rng.randint(1, max(1, frames - 10))
        if kind == "drop":
            b = a + rng.choice((0, 0, 1, 3, 9))
            out.append("select=not(between(n\\,%d\\,%d))" % (a, b))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "drop_first":
            out.append("select=gte(n\\,%d)" % rng.choice((1, 1, 2, 5)))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "drop_every":
            out.append("select=not(eq(mod(n\\,%d)\\,%d))" % (rng.randint(3, 12),
                                                                  rng.randint(0, 2)))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "freeze":
            out.append("loop=loop=%d:size=1:start=%d" % (rng.choice((1, 2, 5, 12)), a))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "hold_first":
            out.append("tpad=start=%d:start_mode=clone" % rng.choice((1, 3, 10, 31)))
        elif kind == "freeze_skip":
            # A player's freeze: frame a shown in place of the next ones.
            b = a + rng.randint(1, 8)
            out.append("select=not(between(n\\,%d\\,%d))" % (a + 1, b))
            out.append("setpts=N/FRAME_RATE/TB")
            out.append("loop=loop=%d:size=1:start=%d" % (b - a, a))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "swap":
            n = rng.randint(2, 5)
            order = list(range(n))
            while order == sorted(order):
                rng.shuffle(order)
            out.append("shuffleframes=%s" % " ".join(map(str, order)))
        elif kind == "fps":
            out.append("fps=%s" % rng.choice(("15", "20", "24", "30", "50", "30000/1001")))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "loop":
            out.append("loop=loop=%d:size=%d:start=%d" % (rng.randint(1, 2), rng.randint(2, 15),
                                                          a))
            out.append("setpts=N/FRAME_RATE/TB")
        elif kind == "reverse":
            out.append("reverse")
    return out


def even(v):
    return max(2, int(round(v / 2.0)) * 2)


def picture_filters(rng, w, h):
    """Up to three changes of the picture, one for one in frames."""
    kinds = rng.sample(("scale", "crop", "pad", "colour"), rng.choice((0, 1, 1, 2, 2, 3)))
    out = []
    for kind in kinds:
        if kind == "scale":
            f = rng.uniform(1 / 3, 2)
            g = f if rng.random() < 0.7 else f * rng.uniform(0.8, 1.25)
            g = min(2, max(1 / 3, g))
            w, h = even(w * f), even(h * g)
            out.append("scale=%d:%d:flags=%s" % (w, h, rng.choice(SCALERS)))
        elif kind == "crop":
            r = rng.random()
            if r < 0.7:  # off the top and left, the stamp untouched
                x, y = rng.randint(0, w // 3), rng.randint(0, h // 3)
                cw, ch = w - x, h - y
            elif r < 0.85:  # a few columns off the right
                x, y, cw, ch = 0, 0, w - rng.randint(1, 6), h
            else:  # a few rows off the bottom
                x, y, cw, ch = 0, 0, w, h - rng.randint(1, 6)
            out.append("crop=%d:%d:%d:%d" % (cw, ch, x, y))
            w, h = cw, ch
        elif kind == "pad":
            pw, ph = w + rng.choice((0, 2, 16, 40)), h + rng.choice((0, 2, 16, 40))
            x, y = rng.randint(0, pw - w), rng.randint(0, ph - h)
            out.append("pad=%d:%d:%d:%d:color=%s" % (pw, ph, x, y, rng.choice(PAD_COLOURS)))
            w, h = pw, ph
        else:
            out.append(rng.choice((
                "eq=contrast=%.2f:brightness=%.2f" % (rng.uniform(0.6, 1.3),
                                                      rng.uniform(-0.1, 0.1)),
                "eq=saturation=%.2f:gamma=%.2f" % (rng.uniform(0, 2), rng.uniform(0.8, 1.25)),
                "scale=out_range=full", "scale=out_range=limited:in_range=full",
                "format=rgb24", "format=gray", "hue=h=%d" % rng.randint(0, 359))))
    # Encoders and 4:2:0 want even sizes.
    if (w % 2 or h % 2) and out:
        out.append("pad=%d:%d:0:0" % (w + w % 2, h + h % 2))
    return out


def encoder(rng):
    """No encoder, or one at a random quality."""
    r = rng.random()
    if r < 0.3:
        return []
    if r < 0.7:
        return ["-c:v", "libx264", "-preset", rng.choice(("veryfast", "veryfast", "medium")),
                "-crf", str(rng.randint(18, 38)), "-pix_fmt", "yuv420p"]
    if r < 0.78:
        return ["-c:v", "libx265", "-preset", "ultrafast", "-crf", str(rng.randint(18, 34)),
                "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"]
    if r < 0.86:
        return ["-c:v", "mpeg4", "-q:v", str(rng.randint(2, 8)), "-pix_fmt", "yuv420p"]
    if r < 0.93:
        return ["-c:v", "mjpeg", "-q:v", str(rng.randint(2, 8)), "-pix_fmt", "yuvj420p"]
    return ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "0",
            "-crf", str(rng.randint(20, 45)), "-pix_fmt", "yuv420p"]


def shell(command, what):
    p = subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True,
                       timeout=600)
    if p.returncode and what:
        raise RuntimeError("%s failed (%d): %s" % (what, p.returncode,
                                                    p.stderr.decode(errors="replace")[-500:]))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def frame_hashes(path):
    with open(path, "rb") as f:
        return [hashlib.sha1(fr).digest() for fr in y4m_frames(f.read())]


def span(numbers):
    numbers = sorted(numbers)
    return "%d" % numbers[0] if len(numbers) == 1 else "%d to %d" % (numbers[0], numbers[-1]) \
        if numbers == list(range(numbers[0], numbers[-1] + 1)) else \
        ", ".join(map(str, numbers[:8])) + (" ..." if len(numbers) > 8 else "")


MISSING_LINE = re.compile(r"^missing: (-?\d+)(?: to (-?\d+))? \((\d+) dropped, ")


def false_claims(chain, truth, report, text):
    """Every claim of the report that the truth contradicts, one line each.
    truth holds the number each frame shows."""
    claims = []
    stamped = set(range(chain.offset, chain.offset + chain.frames))
    shown = set(truth)
    numbers = report.get("numbers", [])
    summary = report.get("summary", {})
    if len(numbers) != len(truth):
        claims.append("%d frames reported, %d in the clip" % (len(numbers), len(truth)))
    carried = {e["frame"] for e in report.get("events", []) if e["kind"] == "reused"}
    cut = summary.get("cut_digits", 0) > 0
    wrong = []
    for i, (n, t) in enumerate(zip(numbers, truth)):
        if n is None or i in carried or cut:
            continue
        if (n if isinstance(n, list) else [n]) != [t] * (len(n) if isinstance(n, list) else 1):
            wrong.append("frame %d read %s, shows %d" % (i, n, t))
    if wrong:
        claims.append("%d wrong numbers: %s" % (len(wrong), "; ".join(wrong[:5]) +
                                                 (" ..." if len(wrong) > 5 else "")))
    # Ranges claimed dropped, whole or in part (text: "missing: A to B (K dropped, ...").
    unverified = {tuple(r) for r in report.get("unverified_ranges", [])}
    partial = {}
    for line in text.splitlines():
        m = MISSING_LINE.match(line)
        if m:
            a = int(m.group(1))
            partial[(a, int(m.group(2)) if m.group(2) else a)] = int(m.group(3))
    # Ranges of both, with how many of them are proven dropped.
    for r in report.get("uncertain_ranges", []):
        numbers_in = set(range(r["first"], r["last"] + 1))
        really_missing = numbers_in & stamped - shown
        if r["dropped"] > len(really_missing):
            claims.append("%d of %s claimed dropped, %d missing" %
                          (r["dropped"], span(numbers_in), len(really_missing)))
    for a, b in (tuple(r) for r in report.get("dropped_ranges", [])):
        numbers_in = set(range(a, b + 1))
        really_missing = numbers_in & stamped - shown
        if (a, b) in unverified:
            claimed = partial.get((a, b))
            if claimed is None:
                claims.append("%s listed dropped and unverified, its count not found" %
                              span(numbers_in))
            elif claimed > len(really_missing):
                claims.append("%d of %s claimed dropped, %d missing" %
                              (claimed, span(numbers_in), len(really_missing)))
            continue
        present = numbers_in & shown
        never = numbers_in - stamped
        if present:
            claims.append("dropped %s, shown: %s" % (span(numbers_in), span(present)))
        if never:
            claims.append("dropped %s, never stamped: %s" % (span(numbers_in), span(never)))
    for e in report.get("events", []):
        i, kind = e["frame"], e["kind"]
        if i >= len(truth) or kind in ("unreadable", "reused"):
            continue
        t = truth[i]
        earlier = truth[:i]
        if kind == "repeat" and t not in earlier:
            claims.append("frame %d: repeat claimed, %d first shown here" % (i, t))
        elif kind == "out_of_order" and not any(s > t for s in earlier):
            claims.append("frame %d: reorder claimed, %d after %s" % (i, t, span(earlier[-1:]) if
                                                                     earlier else "nothing"))
        elif kind == "skip":
            # A skip says the numbers between have not come yet.
            skipped = set(range(e["previous"] + 1, e["number"]))
            if not skipped - set(earlier) or skipped - stamped:
                claims.append("frame %d: skip of %s claimed" % (i, span(skipped)))
        elif kind == "start" and truth[0] == e["previous"]:
            claims.append("frame %d: wrong start claimed, the clip starts at %d" % (i, truth[0]))
    intact = truth == list(range(chain.offset, chain.offset + chain.frames))
    if intact and report.get("exit") == 3:
        claims.append("exit status 3 for a clip that lost, repeated and reordered nothing")
    if summary.get("past_end") and max(truth, default=0) <= chain.offset + chain.frames - 1:
        claims.append("%d numbers claimed read past the end" % summary["past_end"])
    return claims


def run_chain(seed, stampel, keep=None):
    """Makes and checks one chain; returns a result dictionary."""
    started = time.monotonic()
    chain = Chain(seed)
    folder = os.path.join(keep, "seed%d" % seed) if keep else tempfile.mkdtemp(
        prefix="stampel-chain-")
    os.makedirs(folder, exist_ok=True)
    commands = chain.commands(stampel, folder)
    stamp, temporal, picture, check = commands
    result = {"seed": seed, "chain": chain, "commands": commands}
    try:
        try:
            shell(stamp, "stamping")
            shell(temporal, "the temporal stage")
            shell(picture, "the picture stage")
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            result["skipped"] = str(e)
            return result
        source = {h: i for i, h in enumerate(frame_hashes(os.path.join(folder, "stamped.y4m")))}
        frames = frame_hashes(os.path.join(folder, "lossless.y4m"))
        if not frames or any(h not in source for h in frames):
            result["skipped"] = ("no frames" if not frames else
                                 "a frame not found among the stamped ones")
            return result
        truth = [chain.offset + source[h] for h in frames]
        code, out, err = shell(check, None)
        text_check = check.replace(" --json", "")
        _, text, _ = shell(text_check, None)
        result.update(truth=truth, code=code, text=text)
        if code not in (0, 3, 4):
            result["claims"] = ["stampel --check failed (%d): %s" % (code, err.strip()[-300:])]
            return result
        report = json.loads(out)
        report["exit"] = code
        result["report"] = report
        result["claims"] = false_claims(chain, truth, report, text)
        return result
    finally:
        result["seconds"] = time.monotonic() - started
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)


def read_right(r):
    """Frames whose number was read and is the one they show."""
    numbers = r.get("report", {}).get("numbers", [])
    return sum(1 for n, t in zip(numbers, r.get("truth", [])) if n == t)


def summary_line(r):
    chain = r["chain"]
    if "skipped" in r:
        return "seed %d: skipped (%s)" % (r["seed"], r["skipped"])
    numbers = r.get("report", {}).get("numbers", [])
    right = read_right(r)
    return "seed %d: %s; %d frames, %d read right, %d unreadable, exit %d, %s" % (
        r["seed"], chain.describe().split(": ", 1)[1], len(r["truth"]), right,
        numbers.count(None), r["code"],
        "%d false claims" % len(r["claims"]) if r["claims"] else "no false claim") + \
        " (%.0f s)" % r.get("seconds", 0)


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        seeds += list(range(int(a), int(b) + 1)) if b else [int(a)]
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--seeds", default="100-199", help="e.g. 100-199 or 3,7,20-25")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="keep each chain's files in this folder")
    parser.add_argument("--verbose", action="store_true", help="print every chain's commands")
    args = parser.parse_args()
    stampel = os.path.abspath(args.stampel)
    seeds = parse_seeds(args.seeds)
    failed, skipped = [], 0
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for r in pool.map(lambda s: run_chain(s, stampel, args.keep), seeds):
            print(summary_line(r), flush=True)
            if "skipped" in r:
                skipped += 1
                continue
            for claim in r["claims"]:
                print("    false claim: " + claim)
            if r["claims"] or args.verbose:
                print("    pipe: " + r["chain"].pipe())
            if args.verbose:
                for command in r["commands"]:
                    print("    $ " + command)
            if r["claims"]:
                failed.append(r["seed"])
    print("%d chains, %d with false claims%s%s" % (
        len(seeds), len(failed), ", %d skipped" % skipped if skipped else "",
        ": seeds " + " ".join(map(str, failed)) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
