"""What stampel --check --report costs a whole run: a 1080p clip of 300
frames with every tenth dropped (30 events) and a 360p clip of 4,000 frames
with every fourth dropped (1,000 events, 200 of them shown with their
crops), each checked without and with --report, in turn, and, with
--baseline, with another build's stampel --check (such as one without the
report, to show that the check is no slower when not asked for). Prints the
median CPU seconds and the ratios as Markdown.

    report_bench.py --stampel PATH [--baseline PATH] [--runs N]"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile


def cpu_seconds(command):
    """Runs command, output thrown away; its user and system CPU seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def make_clip(stampel, folder, size, frames, every):
    """A stamped clip of frames frames at size with one in every `every`
    dropped."""
    clip = os.path.join(folder, "clip-%s.y4m" % size)
    source = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames),
                               "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"],
                              stdout=subprocess.PIPE)
    stamp = subprocess.Popen([stampel, "--quiet", "--frames", str(frames), "-", "-"],
                             stdin=source.stdout, stdout=subprocess.PIPE)
    source.stdout.close()
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "yuv4mpegpipe", "-i", "-", "-vf",
                    "select='not(eq(mod(n\\,%d)\\,%d))',setpts=N/FRAME_RATE/TB" %
                    (every, every // 2), "-f", "yuv4mpegpipe", clip],
                   stdin=stamp.stdout, check=True)
    stamp.stdout.close()
    if stamp.wait() or source.wait():
        raise RuntimeError("making %s failed" % clip)
    return clip


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="stampel-report-bench-")
    try:
        print("| clip | events | --check s | --check --report s | ratio | baseline s | "
              "--check / baseline |")
        print("|---|---|---|---|---|---|---|")
        for size, frames, every in (("1920x1080", 300, 10), ("640x360", 4000, 4)):
            clip = make_clip(args.stampel, folder, size, frames, every)
            page = os.path.join(folder, "report.html")
            commands = {"plain": [args.stampel, "--check", clip],
                        "report": [args.stampel, "--check", "--report", page, clip]}
            if args.baseline:
                commands["baseline"] = [args.baseline, "--check", clip]
            times = {name: [] for name in commands}
            for name, command in commands.items():  # warm-up, the file in the page cache
                cpu_seconds(command)
            for run in range(args.runs):
                # In turn, the order changed each run.
                names = list(commands)[run % len(commands):] + list(commands)[:run % len(commands)]
                for name in names:
                    times[name].append(cpu_seconds(commands[name]))
            median = {name: statistics.median(t) for name, t in times.items()}
            ratios = {name: statistics.median(a / b for a, b in zip(t, times["plain"]))
                      for name, t in times.items()}
            baseline = ("%.3f | %.3f" % (median["baseline"], 1 / ratios["baseline"])
                        if args.baseline else "- | -")
            print("| %s, %d frames | %d | %.3f | %.3f | %.3f | %s |" %
                  (size, frames - frames // every, frames // every, median["plain"],
                   median["report"], ratios["report"], baseline))
            os.remove(clip)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
