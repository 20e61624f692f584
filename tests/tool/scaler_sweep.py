"""Pads of a few rows and columns, then each of ffmpeg's scalers at scales
0.3 to 0.7, losslessly: every frame shows its own index, so any other number
read is wrong. Prints one line per chain that reads a wrong number or claims
an event, and the totals; with --before, the same for a second build beside.
Not one of the tests: a wide sweep kept for comparing builds.

    scaler_sweep.py --stampel PATH [--before PATH] [--jobs N] [--every-pad]
                    [--scaler NAME ...] [--scale S ...]
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

SOURCE = "testsrc2=size=480x270:rate=25"
FRAMES = 40
PADS = list(range(1, 21))
SCALERS = ["fast_bilinear", "neighbor", "area", "gauss", "sinc", "spline", "bicubic", "lanczos"]
SCALES = [0.3, 0.4, 0.5, 0.6, 0.7]


def even(x):
    return max(2, int(round(x / 2)) * 2)


def chains(every_pad, scalers, scales):
    """Each scaler at each scale, after a pad of rows above and columns to
    the right in a colour that changes with it; with every_pad each pad of
    PADS, else one pad for each, in turn."""
    index = 0
    for scaler in scalers:
        for scale in scales:
            pads = PADS if every_pad else [PADS[index % len(PADS)]]
            index += 1
            for pad in pads:
                colour = ["white", "black", "gray"][pad % 3]
                width, height = 480 + pad, 270 + pad
                vf = (f"pad={width}:{height}:0:{pad}:color={colour},"
                      f"scale={even(width * scale)}:{even(height * scale)}:flags={scaler}")
                yield f"pad{pad}_{scaler}_{scale}", vf


def check(stampel, stamped, vf):
    scaled = subprocess.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-i", stamped, "-vf", vf, "-pix_fmt", "yuv420p",
         "-f", "yuv4mpegpipe", "-"], check=True, capture_output=True).stdout
    out = subprocess.run([stampel, "--check", "--json", "--frames", str(FRAMES)], input=scaled,
                         capture_output=True)
    report = json.loads(out.stdout)
    numbers = report["numbers"]
    # A stamp the check marks carried over from another frame it reports
    # unverified: counted apart.
    carried = {e["frame"] for e in report["events"] if e["kind"] == "reused"}
    wrong = [(i, n) for i, n in enumerate(numbers)
             if n is not None and n != i and i not in carried]
    flagged = sum(1 for i in carried if numbers[i] != i)
    right = sum(1 for i, n in enumerate(numbers) if n == i)
    summary = report["summary"]
    events = summary["dropped"] + summary["repeated"] + summary["out_of_order"]
    return right, wrong, events, flagged


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--before", help="a second build, run beside")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--every-pad", action="store_true",
                        help="every pad of 1 to 20 with every scaler and scale (slow)")
    parser.add_argument("--scaler", action="append", choices=SCALERS,
                        help="only this scaler (again for more)")
    parser.add_argument("--scale", action="append", type=float,
                        help="only this scale (again for more)")
    args = parser.parse_args()
    builds = [("after", args.stampel)] + ([("before", args.before)] if args.before else [])
    with tempfile.TemporaryDirectory() as tmp:
        stamped = os.path.join(tmp, "stamped.y4m")
        source = subprocess.run(
            ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", SOURCE, "-frames:v",
             str(FRAMES), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"],
            check=True, capture_output=True).stdout
        subprocess.run([args.stampel, "--quiet", "--frames", str(FRAMES), "-", stamped],
                       input=source, check=True)
        todo = [(name, vf, label, path) for name, vf in chains(args.every_pad, args.scaler or SCALERS, args.scale or SCALES) for label, path in builds]
        # right, wrong, events, chains, wrong but marked carried
        totals = {label: [0, 0, 0, 0, 0] for label, _ in builds}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [(t, pool.submit(check, t[3], stamped, t[1])) for t in todo]
            for (name, vf, label, _), future in futures:
                right, wrong, events, flagged = future.result()
                total = totals[label]
                total[0] += right
                total[1] += len(wrong)
                total[2] += events
                total[3] += 1
                total[4] += flagged
                if wrong or events:
                    shown = ", ".join(f"{i} as {n}" for i, n in wrong[:6])
                    print(f"{label} {name}: {right}/{FRAMES} right, {len(wrong)} wrong ({shown}), "
                          f"{events} events", flush=True)
        for label, (right, wrong, events, count, flagged) in totals.items():
            print(f"{label}: {count} chains, {right} of {count * FRAMES} frames read right, "
                  f"{wrong} wrong, {events} events, {flagged} misread but marked carried")


if __name__ == "__main__":
    sys.exit(main())
