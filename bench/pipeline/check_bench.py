#!/usr/bin/env python3
"""How fast stampel --check reads a stamped 1080p clip: behind an x264
decoder's pipe against the same decoder piped into cat, from a YUV4MPEG2
file in frames per second, and the time to the first number read (the
stamp settled on: the first line of --json-lines, after which each frame's
number is read as it comes). Runs interleaved; prints medians and ratios as
Markdown.

    bench/pipeline/check_bench.py [--stampel PATH] [--frames N] [--runs N] [--dir DIR]

Targets: decoder | stampel --check at most 1.15 times decoder | cat; the
file at least 1,000 frames per second."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + args, check=True)


def wall(command):
    """Seconds a shell command takes, whole."""
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def first_line(command):
    """Seconds until a shell command writes its first line; it is then let
    run to its end."""
    start = time.perf_counter()
    p = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE)
    p.stdout.readline()
    took = time.perf_counter() - start
    p.stdout.read()
    p.wait()
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("STAMPEL_BUILD_DIR", os.path.join(ROOT, "build", "native"))
    parser.add_argument("--stampel", default=os.path.join(build, "stampel"))
    parser.add_argument("--frames", type=int, default=150)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    work = args.dir or tempfile.mkdtemp(prefix="stampel-check-bench-")
    stampel = os.path.abspath(args.stampel)
    src, clip, encoded = (os.path.join(work, n) for n in ("src.y4m", "clip.y4m", "clip.mp4"))
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v",
            str(args.frames), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", src])
    subprocess.run([stampel, "--quiet", src, clip], check=True)
    os.remove(src)
    ffmpeg(["-i", clip, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", encoded])

    decode = "ffmpeg -v error -nostdin -threads 2 -i %s -f yuv4mpegpipe -" % encoded
    commands = {
        "decoder | cat": "%s | cat >/dev/null" % decode,
        "decoder | stampel --check": "%s | %s --check --quiet >/dev/null" % (decode, stampel),
        "stampel --check FILE": "%s --check --quiet %s >/dev/null" % (stampel, clip),
    }
    firsts = {
        "from the file": "%s --check --json-lines --quiet %s" % (stampel, clip),
        "behind the decoder": "%s | %s --check --json-lines --quiet" % (decode, stampel),
    }
    times = {name: [] for name in commands}
    first = {name: [] for name in firsts}
    ratios = []
    for _ in range(args.runs):
        for name, command in commands.items():
            times[name].append(wall(command))
        ratios.append(times["decoder | stampel --check"][-1] / times["decoder | cat"][-1])
        for name, command in firsts.items():
            first[name].append(first_line(command))

    med = {name: statistics.median(t) for name, t in times.items()}
    ratio = statistics.median(ratios)
    fps = args.frames / med["stampel --check FILE"]
    print("### stampel --check, %d frames of 1080p (median of %d runs)\n" %
          (args.frames, args.runs))
    print("| run | seconds |\n|---|---|")
    for name in commands:
        print("| `%s` | %.3f |" % (name, med[name]))
    print("\n| figure | value | target |\n|---|---|---|")
    print("| decoder \\| check / decoder \\| cat (paired) | %.2f | at most 1.15: %s |" %
          (ratio, "met" if ratio <= 1.15 else "missed"))
    print("| file check, frames per second | %.0f | at least 1000: %s |" %
          (fps, "met" if fps >= 1000 else "missed"))
    for name in firsts:
        print("| time to the first number read, %s | %.3f s | |" %
              (name, statistics.median(first[name])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
