#!/usr/bin/env python3
"""How fast stampel --check reads a stamped 1080p clip: behind an x264
decoder's pipe against the same decoder piped into cat, from a YUV4MPEG2
file in frames per second, the time to the first number read (the stamp
settled on: the first line of --json-lines, after which each frame's number
is read as it comes), the check's own CPU time, page faults and context
switches behind the decoder; and the stamper between two pipes against cat
between the same two. Runs interleaved; prints medians and ratios as
Markdown. With --baseline, another build's stampel runs the same commands in
the same rounds, and its figures and the ratios to it are printed beside.

    bench/pipeline/check_bench.py [--stampel PATH] [--baseline PATH] [--frames N] [--runs N]
        [--dir DIR]

Targets: decoder | stampel --check at most 1.15 times decoder | cat in every
run; the file at least 1,000 frames per second."""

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


def check_cpu(decode, stampel):
    """CPU seconds (user and system) of stampel --check alone, behind the
    decoder's pipe, with its page faults and context switches."""
    dec = subprocess.Popen(decode, shell=True, stdout=subprocess.PIPE)
    check = subprocess.Popen([stampel, "--check", "--quiet"], stdin=dec.stdout,
                             stdout=subprocess.DEVNULL)
    dec.stdout.close()
    _, _, usage = os.wait4(check.pid, 0)
    check.returncode = 0
    dec.wait()
    return (usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt,
            usage.ru_nvcsw + usage.ru_nivcsw)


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
    parser.add_argument("--baseline", default=None)
    parser.add_argument("--frames", type=int, default=150)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    work = args.dir or tempfile.mkdtemp(prefix="stampel-check-bench-")
    os.makedirs(work, exist_ok=True)
    stampel = os.path.abspath(args.stampel)
    src, clip, encoded = (os.path.join(work, n) for n in ("src.y4m", "clip.y4m", "clip.mp4"))
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v",
            str(args.frames), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", src])
    subprocess.run([stampel, "--quiet", src, clip], check=True)
    os.remove(src)
    ffmpeg(["-i", clip, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", encoded])

    decode = "ffmpeg -v error -nostdin -threads 2 -i %s -f yuv4mpegpipe -" % encoded
    builds = {"": stampel}
    if args.baseline:
        builds["baseline "] = os.path.abspath(args.baseline)
    # The decoder into cat is timed twice a round: the second against the
    # first is the spread the measurement has with nothing of ours in it.
    commands = {"decoder | cat": "%s | cat >/dev/null" % decode,
                "decoder | cat, again": "%s | cat >/dev/null" % decode,
                "cat FILE | cat": "cat %s | cat >/dev/null" % clip}
    firsts = {}
    for label, path in builds.items():
        commands[label + "decoder | stampel --check"] = (
            "%s | %s --check --quiet >/dev/null" % (decode, path))
        commands[label + "stampel --check FILE"] = "%s --check --quiet %s >/dev/null" % (path, clip)
        # The stamper's own pipe path: the stamped clip stamped again, pipe
        # to pipe.
        commands[label + "cat FILE | stampel | cat"] = (
            "cat %s | %s --quiet | cat >/dev/null" % (clip, path))
        firsts[label + "from the file"] = "%s --check --json-lines --quiet %s" % (path, clip)
        firsts[label + "behind the decoder"] = "%s | %s --check --json-lines --quiet" % (
            decode, path)
    times = {name: [] for name in commands}
    cpu = {label: [] for label in builds}
    faults_of = {label: [] for label in builds}
    switches_of = {label: [] for label in builds}
    first = {name: [] for name in firsts}
    ratios = {label: [] for label in builds}
    stamp_ratios = {label: [] for label in builds}
    against = []
    noise = []
    for _ in range(args.runs):
        for name, command in commands.items():
            times[name].append(wall(command))
        for label in builds:
            ratios[label].append(times[label + "decoder | stampel --check"][-1] /
                                 times["decoder | cat"][-1])
            stamp_ratios[label].append(times[label + "cat FILE | stampel | cat"][-1] /
                                       times["cat FILE | cat"][-1])
        noise.append(times["decoder | cat, again"][-1] / times["decoder | cat"][-1])
        if args.baseline:
            against.append(times["decoder | stampel --check"][-1] /
                           times["baseline decoder | stampel --check"][-1])
        for name, command in firsts.items():
            first[name].append(first_line(command))
        for label, path in builds.items():
            seconds, faults, switches = check_cpu(decode, path)
            cpu[label].append(seconds)
            faults_of[label].append(faults)
            switches_of[label].append(switches)

    med = {name: statistics.median(t) for name, t in times.items()}
    print("### stampel --check, %d frames of 1080p (median of %d runs, %s)\n" %
          (args.frames, args.runs, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    if args.baseline:
        print("Rows marked baseline: another build's stampel (--baseline), timed in the same "
              "rounds.\n")
    print("| run | seconds |\n|---|---|")
    for name in commands:
        print("| `%s` | %.3f |" % (name, med[name]))
    print("\n| figure | value | target |\n|---|---|---|")
    print("| decoder \\| cat again / decoder \\| cat (paired): the measurement's own spread | "
          "%.2f (runs %.2f to %.2f) | |" % (statistics.median(noise), min(noise), max(noise)))
    for label in builds:
        ratio = statistics.median(ratios[label])
        worst = max(ratios[label])
        fps = args.frames / med[label + "stampel --check FILE"]
        print("| %sdecoder \\| check / decoder \\| cat (paired) | %.2f (runs %.2f to %.2f) "
              "| at most 1.15 in every run: %s |" %
              (label, ratio, min(ratios[label]), worst, "met" if worst <= 1.15 else "missed"))
        print("| %sfile check, frames per second | %.0f | at least 1000: %s |" %
              (label, fps, "met" if fps >= 1000 else "missed"))
        print("| %scat FILE \\| stampel \\| cat / cat FILE \\| cat (paired) | %.2f (runs %.2f to "
              "%.2f) | |" % (label, statistics.median(stamp_ratios[label]),
                             min(stamp_ratios[label]), max(stamp_ratios[label])))
        print("| %sCPU of stampel --check behind the decoder | %.3f s (runs %.3f to %.3f) | |" %
              (label, statistics.median(cpu[label]), min(cpu[label]), max(cpu[label])))
        print("| %spage faults and context switches of stampel --check behind the decoder | "
              "%.0f and %.0f | |" % (label, statistics.median(faults_of[label]),
                                     statistics.median(switches_of[label])))
        for name in ("from the file", "behind the decoder"):
            print("| %stime to the first number read, %s | %.3f s | |" %
                  (label, name, statistics.median(first[label + name])))
    if args.baseline:
        file_ratio = med["stampel --check FILE"] / med["baseline stampel --check FILE"]
        pipe_ratio = (med["decoder | stampel --check"] /
                      med["baseline decoder | stampel --check"])
        first_ratio = (statistics.median(first["from the file"]) /
                       statistics.median(first["baseline from the file"]))
        print("\n| against the baseline | ratio |\n|---|---|")
        print("| file check time | %.2f |" % file_ratio)
        print("| decoder \\| check time | %.2f |" % pipe_ratio)
        print("| decoder \\| check time, paired by round | %.2f (runs %.2f to %.2f) |" %
              (statistics.median(against), min(against), max(against)))
        stamp_ratio = (med["cat FILE | stampel | cat"] /
                       med["baseline cat FILE | stampel | cat"])
        print("| cat FILE \\| stampel \\| cat time | %.2f |" % stamp_ratio)
        print("| time to the first number read, from the file | %.2f |" % first_ratio)
        print("| CPU of stampel --check behind the decoder, paired by round | %.2f |" %
              statistics.median(a / b for a, b in zip(cpu[""], cpu["baseline "])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
