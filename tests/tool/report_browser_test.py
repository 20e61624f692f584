"""stampel --check --report opened in a real browser: a clip with frames
dropped, a freeze and frames made unreadable (whose numbers are then
unverified) is checked with --json and --report together, and the page is
opened in headless Chromium through chromedriver's WebDriver interface (and
a failed check is seen to leave an existing page alone). From the page
itself: no console errors, nothing loaded from elsewhere, every
image decoded, the counts shown equal the JSON report's, and each event's
link leads to its section with its crops.

    report_browser_test.py --stampel PATH [--wine] [--screenshot PNG]

With --screenshot the top of the page is saved there (the README's picture).
Chromium and chromedriver must be installed: without them the test fails."""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

import harness
from harness import check, ffmpeg, path

FRAMES = 150
# Frames 30 to 34 dropped; frames 80 to 89 frozen on frame 79's picture; the
# stamp of frames 110 to 114 (after the drop, 105 to 109 of the output)
# painted over, so that the numbers they hold are unverified.
CHAIN = ("[0:v]split[a][b];[a][b]freezeframes=first=80:last=89:replace=79,"
         "select='not(between(n\\,30\\,34))',setpts=N/FRAME_RATE/TB,"
         "drawbox=x=270:y=222:w=50:h=18:color=gray:t=fill:enable='between(n\\,105\\,109)'")

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                  "--window-size=1100,1500", "--hide-scrollbars"]


def find_browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    return chromium, driver


class WebDriver:
    """The few WebDriver commands the test needs, over HTTP with urllib."""

    def __init__(self, driver, chromium, profile):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        self.port = sock.getsockname()[1]
        sock.close()
        self.log = open(os.path.join(profile, "chromedriver.log"), "wb")
        self.process = subprocess.Popen([driver, "--port=%d" % self.port],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.session = None
        deadline = time.time() + 30
        while True:
            try:
                if self.call("GET", "/status").get("ready"):
                    break
            except (urllib.error.URLError, ConnectionError):
                pass
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.2)
        capabilities = {"browserName": "chrome",
                        "goog:loggingPrefs": {"browser": "ALL"},
                        "goog:chromeOptions": {
                            "binary": chromium,
                            "args": CHROMIUM_FLAGS + ["--user-data-dir=" +
                                                      os.path.join(profile, "profile")]}}
        self.session = self.call("POST", "/session",
                                 {"capabilities": {"alwaysMatch": capabilities}})["sessionId"]

    def call(self, method, route, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, route), data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, route, e.read()[:500]))

    def command(self, method, route, body=None):
        return self.call(method, "/session/%s%s" % (self.session, route), body)

    def script(self, source, *args):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(args)})

    def close(self):
        try:
            if self.session:
                self.call("DELETE", "/session/" + self.session)
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.log.close()


# What the page shows, read in the browser.
PAGE_FACTS = """
const images = [...document.images].map(i => ({
  complete: i.complete, width: i.naturalWidth, height: i.naturalHeight,
  local: i.src.startsWith('data:image/png;base64,')}));
const counts = {};
for (const cell of document.querySelectorAll('[data-count]')) {
  counts[cell.dataset.count] = cell.textContent;
}
const links = [...document.querySelectorAll('ol.events a')].map(a => {
  const target = document.getElementById(a.getAttribute('href').slice(1));
  return {href: a.getAttribute('href'), text: a.textContent,
          found: !!target,
          images: target ? [...target.querySelectorAll('img')].map(
              i => i.complete && i.naturalWidth > 0) : [],
          captions: target ? [...target.querySelectorAll('figcaption')].map(
              c => c.textContent) : []};
});
const marksLinked = [...document.querySelectorAll('svg a')].map(
    a => !!document.getElementById(a.getAttribute('href').slice(1)));
const resources = performance.getEntriesByType('resource').map(r => r.name);
return {images, counts, links, resources, marksLinked, svg: document.querySelectorAll('svg rect').length,
        status: document.querySelector('.status').textContent,
        marks: [...document.querySelectorAll('g.mark')].map(g => g.children.length)};
"""


def make_clip():
    src = path("in.y4m")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", str(FRAMES),
            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", src])
    stamped = path("stamped.y4m")
    rc, _, err = harness.run(["--quiet", "in.y4m", "stamped.y4m"], cwd=harness.TMP)
    check(rc == 0, "stamping: " + err)
    clip = path("clip.y4m")
    ffmpeg(["-i", stamped, "-filter_complex", CHAIN, "-f", "yuv4mpegpipe", clip])
    return clip


def test_refusals(clip):
    """A failed check leaves an existing page as it was; paths that cannot
    take the page are refused in one line."""
    old = harness.write("old.html", b"before")
    with open(clip, "rb") as f:
        data = f.read()
    # A frame marker spoilt half-way: an input the check cannot go on with.
    at = data.index(b"FRAME", len(data) // 2)
    harness.write("bad.y4m", data[:at] + b"FRAMX" + data[at + 5:])
    for args, status, message in [
            (["--check", "--report", old, path("bad.y4m")], 1, "stampel: "),
            (["--check", "--report", clip, clip], 1, "stampel: "),
            (["--check", "--report", path("no-such-folder/r.html"), clip], 1, "stampel: "),
            (["--check", "--report", "-", clip], 2, "stampel: --report needs a file name"),
            (["--report", old, clip], 2, "stampel: --report goes with --check\n")]:
        rc, out, err = harness.run(args)
        check(rc == status and err.startswith(message) and err.count("\n") == 1,
              "%s: exit %d, %r" % (args[1:3], rc, err))
    check(harness.read("old.html") == b"before", "a failed check kept the page there")
    with open(clip, "rb") as f:
        check(f.read() == data, "the input, named as the page's path, is untouched")
    check(not os.path.exists(path("no-such-folder")), "no folder made")


def test(screenshot):
    chromium, driver = find_browser()
    if not check(chromium and driver, "chromium and chromedriver are installed (Debian's "
                 "chromium and chromium-driver)"):
        return
    clip = make_clip()
    test_refusals(clip)
    page = path("report.html")
    # An existing file at the path is replaced only by a complete page.
    with open(page, "w") as f:
        f.write("before")
    # Names relative to the folder, as the page shows them.
    rc, out, err = harness.run(["--check", "--json", "--report", "report.html", "--frames",
                                str(FRAMES), "clip.y4m"], cwd=harness.TMP)
    check(rc == 3 and err == "", "check: exit %d, %r" % (rc, err))
    report = json.loads(out)
    summary = report["summary"]
    kinds = {e["kind"] for e in report["events"]}
    check(summary["dropped"] > 0 and summary["repeated"] > 0 and summary["unverified"] > 0 and
          summary["unreadable"] > 0 and {"skip", "repeat", "unreadable"} <= kinds,
          "the clip has drops, repeats and unverified frames: %s" % summary)
    with open(page, "rb") as f:
        html = f.read()
    check(html.startswith(b"<!DOCTYPE html>") and html.rstrip().endswith(b"</html>"),
          "a whole page replaced the file")
    print("page: %d bytes, %d events" % (len(html), len(report["events"])))

    profile = tempfile.mkdtemp(prefix="stampel-chromium-")
    browser = None
    try:
        browser = WebDriver(driver, chromium, profile)
        browser.command("POST", "/url", {"url": "file://" + os.path.abspath(page)})
        facts = browser.script(PAGE_FACTS)
        log = browser.command("POST", "/se/log", {"type": "browser"}) or []
        problems = [e for e in log if e.get("level") in ("SEVERE", "WARNING")]
        check(problems == [], "no console errors: %s" % problems)
        check(facts["resources"] == [], "nothing loaded from elsewhere: %s" % facts["resources"])
        images = facts["images"]
        check(images and all(i["complete"] and i["width"] > 0 and i["local"] for i in images),
              "every image decoded from the page itself: %s" %
              [i for i in images if not (i["complete"] and i["width"] > 0)])
        want = {k: str(summary[k]) for k in ("frames_read", "numbers_seen", "dropped",
                                              "repeated", "out_of_order", "unreadable",
                                              "unverified", "reused")}
        check(facts["counts"] == want, "counts shown %s, JSON %s" % (facts["counts"], want))
        check(facts["status"] == str(rc), "exit status shown %s, was %d" % (facts["status"], rc))
        links = facts["links"]
        check(len(links) == len(report["events"]),
              "%d events listed, %d in the JSON" % (len(links), len(report["events"])))
        for link, event in zip(links, report["events"]):
            check(link["found"] and link["images"] and all(link["images"]) and
                  any(c.startswith("frame %d: " % event["frame"]) for c in link["captions"]),
                  "event %s leads to its crops: %s" % (event, link))
        # Every kind of event the check found is marked on the timeline.
        marked = [n > 0 for n in facts["marks"]]
        check(marked[0] and marked[1] and marked[5] and marked[6],
              "dropped, repeated, unverified and unreadable marked: %s" % facts["marks"])
        if screenshot:
            picture = base64.b64decode(browser.command("GET", "/screenshot"))
            with open(screenshot, "wb") as f:
                f.write(picture)
            print("screenshot: %s" % screenshot)
        check(facts["marksLinked"] and all(facts["marksLinked"]),
              "the timeline's marks lead to events: %s" % facts["marksLinked"])
        # Following a link shows the event's section at the top.
        first = browser.command("POST", "/element", {"using": "css selector",
                                                       "value": "ol.events a"})
        element = list(first.values())[0]
        browser.command("POST", "/element/%s/click" % element, {})
        shown = browser.script("const t = document.querySelector(':target');"
                               "return t ? [t.id, Math.round(t.getBoundingClientRect().top)]"
                               " : null;")
        check(shown and shown[0] == links[0]["href"][1:] and abs(shown[1]) <= 2,
              "the first link scrolls to its event: %s" % shown)
    finally:
        if browser:
            browser.close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    harness.RUN[:] = (["wine"] if args.wine else []) + [os.path.abspath(args.stampel)]
    harness.TMP = tempfile.mkdtemp(prefix="stampel-test-")
    screenshot = os.path.abspath(args.screenshot) if args.screenshot else None
    if args.wine:
        os.environ.setdefault("WINEDEBUG", "-all")
        os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        harness.wine_server(True)
    try:
        test(screenshot)
    except Exception:  # an error in the run, not a check: counted as a failure
        traceback.print_exc()
        harness.FAILURES.append("the run stopped early")
    finally:
        shutil.rmtree(harness.TMP, ignore_errors=True)
        if args.wine:
            harness.wine_server(False)
    print("report: %d checks passed, %d failed" % (harness.PASSED[0], len(harness.FAILURES)))
    sys.exit(1 if harness.FAILURES else 0)


if __name__ == "__main__":
    main()
