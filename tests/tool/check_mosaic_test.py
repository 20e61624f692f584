"""stampel --check on a multiviewer's mosaic: stamped clips with different
offsets put side by side, one above the other or in a grid by ffmpeg's
xstack, one of them with frames dropped, checked as they are or after
libx264. Every stamp must be found in its tile and checked on its own: each
frame read as its own number or not at all, enough of them read, the drop
reported in its stamp only, the exit status the worst of the stamps'; in
the text (a section a stamp), the JSON, the JSON Lines and the HTML page.

    check_mosaic_test.py GROUP --stampel PATH

GROUP is pair (two clips side by side, lossless), grids (every other layout,
lossless) or lossy (a 2x2 grid after x264)."""

import json

import harness
from harness import check, ffmpeg, path

TILE = "320x180"
FRAMES = 40
# The tile whose clip loses frames DROP (0-based, of its own) on the way.
DROP = (20, 22)
POSITIONS = {
    (2, 1): ["left half", "right half"],
    (1, 2): ["top half", "bottom half"],
    (2, 2): ["top left quarter", "top right quarter", "bottom left quarter",
             "bottom right quarter"],
    (3, 3): ["top left ninth", "top middle ninth", "top right ninth", "middle left ninth",
             "centre ninth", "middle right ninth", "bottom left ninth", "bottom middle ninth",
             "bottom right ninth"],
}


def offset(tile):
    """Tile 1's clip has a digit more than the others."""
    return 1000 if tile == 1 else 100 * tile


def stampel(args):
    rc, out, err = harness.run(args)
    return rc, out.decode(), err


def mosaic(name, columns, rows, dropped, unstamped=(), encode=None, left=False):
    """A grid of columns x rows clips, tile i stamped from offset(i) (none
    for tiles in unstamped); tile dropped loses the frames DROP. Returns
    the mosaic's path and each tile's numbers frame by frame (None
    unstamped). left: stamps at the left edge."""
    w, h = (int(v) for v in TILE.split("x"))
    inputs, chains, truths = [], [], []
    for i in range(columns * rows):
        src = path("%s-src%d.y4m" % (name, i))
        ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=25,hue=h=%d" % (TILE, 40 * i),
                "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", src])
        kept = [n for n in range(FRAMES) if i != dropped or not DROP[0] <= n <= DROP[1]]
        if i in unstamped:
            inputs.append(src)
            truths.append(None)
        else:
            stamped = path("%s-stamped%d.y4m" % (name, i))
            code, _, err = stampel(["--quiet", "--offset", str(offset(i))] + (["--left"] if left else []) +
                                 [src, stamped])
            check(code == 0, "%s: stamping tile %d: %s" % (name, i, err))
            inputs.append(stamped)
            truths.append([offset(i) + n for n in kept])
        select = "select='not(between(n,%d,%d))'," % DROP if i == dropped else ""
        chains.append("[%d]%ssetpts=N/25/TB[t%d]" % (i, select, i))
    layout = "|".join("%d_%d" % (w * (i % columns), h * (i // columns))
                      for i in range(columns * rows))
    graph = ";".join(chains) + ";" + "".join("[t%d]" % i for i in range(len(inputs)))
    graph += "xstack=inputs=%d:layout=%s:shortest=1" % (len(inputs), layout)
    args = []
    for src in inputs:
        args += ["-i", src]
    out = path(name + (".mp4" if encode else ".y4m"))
    # The stack repeats the shortest clip's last frame: cut where it ends.
    frames = FRAMES - (DROP[1] - DROP[0] + 1 if 0 <= dropped < len(inputs) else 0)
    codec = ["-c:v", "libx264", "-crf", str(encode)] if encode else ["-f", "yuv4mpegpipe"]
    ffmpeg(args + ["-filter_complex", graph, "-r", "25", "-frames:v", str(frames), "-pix_fmt",
                   "yuv420p"] + codec + [out])
    if encode:
        y4m = path(name + "-decoded.y4m")
        ffmpeg(["-i", out, "-f", "yuv4mpegpipe", y4m])
        out = y4m
    return out, [t[:frames] if t else None for t in truths]


def expect_mosaic(name, clip, truths, columns, rows, dropped, least_read, options=()):
    """The text, JSON, JSON Lines and HTML reports of clip: each stamped
    tile checked on its own, as truths says; options: the check's."""
    positions = POSITIONS[(columns, rows)]
    stamped = [i for i, t in enumerate(truths) if t is not None]
    # JSON: one entry a stamp, in tile order, each read right.
    code, out, err = stampel(["--check"] + list(options) + ["--json", clip])
    report = json.loads(out)
    entries = report.get("stamps", [])
    check(report.get("layout", {}).get("columns") == columns
          and report["layout"].get("rows") == rows and len(entries) == len(stamped),
          "%s: layout %r, %d stamps" % (name, report.get("layout"), len(entries)))
    statuses = []
    for entry, tile in zip(entries, stamped):
        truth = truths[tile]
        numbers = entry["numbers"]
        right = sum(1 for n, t in zip(numbers, truth) if n == t)
        wrong = [(f, n) for f, (n, t) in enumerate(zip(numbers, truth))
                 if n is not None and n != t]
        check(entry["position"] == positions[tile] and len(numbers) == len(truth),
              "%s: stamp %d is %r with %d frames" % (name, tile, entry["position"], len(numbers)))
        check(not wrong and right >= least_read * len(truth),
              "%s: %s read %d of %d right, wrong %r" % (name, positions[tile], right, len(truth),
                                                        wrong[:5]))
        want = [[offset(tile) + DROP[0], offset(tile) + DROP[1]]] if tile == dropped else []
        check(entry["dropped_ranges"] == want,
              "%s: %s dropped %r" % (name, positions[tile], entry["dropped_ranges"]))
        s = entry["summary"]
        statuses.append(3 if want or s["repeated"] or s["out_of_order"] else
                        4 if s["unreadable"] or s["unverified"] or s["reused"] else 0)
    worst = 3 if 3 in statuses else 4 if 4 in statuses else 0
    check(code == worst and report.get("exit_status") == worst,
          "%s: exit %d (json %r), the worst of %r" % (name, code, report.get("exit_status"),
                                                    statuses))
    # Text: a stamp line each, events naming their stamp, a section each.
    code, out, err = stampel(["--check"] + list(options) + [clip])
    lines = out.splitlines()
    n = len(stamped)
    titles = [l for l in lines if l.startswith("stamp ") and ": " in l and " (" not in l]
    check(code == worst and lines[0].startswith("mosaic: %d stamps, in a %dx%d grid" %
                                                (n, columns, rows)),
          "%s: text %d %r" % (name, code, lines[:2]))
    check([t.split(",")[0] for t in titles] ==
          ["stamp %d of %d: %s" % (k + 1, n, positions[tile]) for k, tile in enumerate(stamped)],
          "%s: sections %r" % (name, titles))
    for line in lines:
        if " frame " in line and ": " in line and not line.startswith(" "):
            check(" stamp " in line and " of %d (" % n in line, "%s: event %r" % (name, line))
    for tile in range(len(truths)):
        if truths[tile] is None:
            check("no stamp found in the %s, not checked" % positions[tile] in lines,
                  "%s: unstamped %s not told: %r" % (name, positions[tile], lines[:6]))
    # JSON Lines: the layout first, then every object names its stamp.
    code, out, err = stampel(["--check"] + list(options) + ["--json-lines", clip])
    objects = [json.loads(l) for l in out.splitlines()]
    check(code == worst and objects and objects[0].get("kind") == "layout"
          and all(o.get("position") == positions[stamped[o.get("stamp_index", 0) - 1]]
                  for o in objects[1:])
          and sum(o.get("kind") == "summary" for o in objects) == n,
          "%s: json lines %d %r" % (name, code, out[:300]))
    # The page: a section a stamp, the events' ids kept apart.
    page = path(name + ".html")
    code, _, err = stampel(["--check"] + list(options) + ["--report", page, clip])
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check(code == worst and html.count('<section class="stamp"') == n
          and html.count('id="stamp-%d-event-1"' % (stamped.index(dropped) + 1)) == 1,
          "%s: page %d, %d sections" % (name, code, html.count('<section class="stamp"')))


def expect_cases(cases):
    for name, columns, rows, dropped, unstamped, left in cases:
        clip, truths = mosaic(name, columns, rows, dropped, unstamped, left=left)
        expect_mosaic(name, clip, truths, columns, rows, dropped, 1.0,
                      ["--left"] if left else [])


def test_pair():
    """Two clips side by side, lossless: every frame of both read right."""
    expect_cases([("side-by-side", 2, 1, 0, (), False)])


def test_grids():
    """Every other layout, lossless: every frame of every stamp read right."""
    cases = [  # name, columns, rows, tile dropping frames, tiles left unstamped, left-aligned
        ("above-below", 1, 2, 1, (), False),
        ("quad", 2, 2, 2, (), False),
        ("quad-one-blank", 2, 2, 1, (0,), False),
        ("quad-left", 2, 2, 0, (), True),
        ("nine", 3, 3, 4, (), False),
    ]
    expect_cases(cases)
    # One stamp, alone or beside an unstamped picture: the report of one.
    clip, _ = mosaic("single", 2, 1, -1, (0,))
    for one in (clip, path("single-stamped1.y4m")):
        for args in ([], ["--json"]):
            code, out, _ = stampel(["--check"] + args + [one])
            check(code == 0 and "mosaic" not in out and '"layout"' not in out
                  and (out.startswith("stamp: ") or json.loads(out)["stamp"] is not None),
                  "single %s %r: %d %r" % (one, args, code, out[:200]))


def test_lossy():
    """A 2x2 grid after libx264 at CRF 23: at least 95% of each stamp read."""
    clip, truths = mosaic("quad-x264", 2, 2, 3, (), encode=23)
    expect_mosaic("quad-x264", clip, truths, 2, 2, 3, 0.95)


if __name__ == "__main__":
    harness.main({"pair": test_pair, "grids": test_grids, "lossy": test_lossy}, __doc__)
