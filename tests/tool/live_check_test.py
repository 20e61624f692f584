"""Tests of stampel --check on sources that run in real time and do not end
by themselves: ffmpeg's real-time reading of a stamped clip with a drop and a
freeze, stopped by SIGINT and SIGTERM or ended by its source; and a chain
over the loopback interface, ffmpeg sending MPEG-TS over UDP through a relay
that loses datagrams, decoded again into the check.

    live_check_test.py GROUP --stampel PATH

GROUP is one of realtime, stop, udp, bound; or, with --wine and the Windows
build, console (console control events, through console_ctrl.exe). Times
are checked with wide margins: the bounds are a second or so, the margins
several."""

import json
import os
import pty
import random
import re
import select
import signal
import socket
import subprocess
import threading
import time

import harness
from harness import check, ffmpeg, path
from stampel_model import y4m_frames

RATE = 25
SIZE = "320x240"


def stamped_clip(name, frames):
    """A stamped YUV4MPEG2 clip of testsrc2; its header and frames."""
    src = path(name + ".src.y4m")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (SIZE, RATE), "-frames:v",
            str(frames), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", src])
    out = path(name + ".y4m")
    rc, _, err = harness.run(["--quiet", "--frames", str(frames), src, out])
    assert rc == 0, err
    with open(out, "rb") as f:
        data = f.read()
    return data[:data.index(b"\n") + 1], y4m_frames(data)


def y4m(header, frames):
    return header + b"".join(b"FRAME\n" + f for f in frames)


def damaged(header, frames, blank=None):
    """The clip with numbers 30 to 32 dropped and 79 frozen for five more
    frames: the check shows frame 30 skipping and frames 77 to 81 repeating;
    and the frames of range blank grey, without a stamp."""
    shown = frames[:30] + frames[33:80] + [frames[79]] * 5 + frames[80:]
    for k in blank or []:
        shown[k] = bytes([128]) * len(shown[k])
    name = path("damaged.y4m")
    with open(name, "wb") as f:
        f.write(y4m(header, shown))
    return name


class Live:
    """stampel --check ARGS (or the command program) reading standard input
    from a source: a command (its standard output piped in) or None (the
    test writes it). Lines of standard output are taken as they arrive, each
    with its time since the start."""

    def __init__(self, args, source_cmd=None, program=None):
        self.start = time.monotonic()
        self.source = None
        if source_cmd:
            self.source = subprocess.Popen(source_cmd, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            stdin = self.source.stdout
        else:
            stdin = subprocess.PIPE
        self.proc = subprocess.Popen(program or harness.RUN + ["--check"] + args, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if self.source:
            self.source.stdout.close()  # stampel's now
        self.lines = []  # (seconds, text)
        self.source_ended = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if self.source:
            threading.Thread(target=self._watch_source, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append((time.monotonic() - self.start, raw.decode().rstrip("\n")))

    def _watch_source(self):
        self.source.wait()
        self.source_ended = time.monotonic() - self.start

    def wait_for(self, pattern, timeout):
        """The first line matching pattern as (seconds, text), waiting up to
        timeout seconds; None when none came."""
        end = time.monotonic() + timeout
        while True:
            for at, text in list(self.lines):
                if re.search(pattern, text):
                    return at, text
            if time.monotonic() > end or (self.proc.poll() is not None and
                                          not self.reader.is_alive()):
                return None
            time.sleep(0.02)

    def finish(self, timeout=20):
        """Waits for stampel to end; its exit status and standard error."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self.reader.join(5)
        err = self.proc.stderr.read().decode()
        if self.source and self.source.poll() is None:
            self.source.kill()
            self.source.wait()
        return rc, err

    def text(self):
        return [t for _, t in self.lines]


def realtime_source(clip):
    return ["ffmpeg", "-v", "error", "-nostdin", "-re", "-i", clip, "-f", "yuv4mpegpipe", "-"]


def test_realtime():
    """Events arrive while the real-time source still runs, each within the
    bound after the frame that shows it, and the report ends with the
    source."""
    header, frames = stamped_clip("clip", 200)
    live = Live([], realtime_source(damaged(header, frames, range(110, 175))))
    # (what, line, frame that shows it): the bound is a second of video after
    # it; the margin allows for a slow start and a busy machine.
    # The unreadable run is told after 25 of its frames, before it ends.
    for what, pattern, frame in [
            ("skip", r"^00:00:01\.200 frame 30: 33 after 29, skips 30 to 32$", 30),
            ("freeze", r"^00:00:03\.080 frame 77: 79 again, after 79$", 77),
            ("unreadable", r"^00:00:04\.400 frames 110 to 134: unreadable$", 134)]:
        got = live.wait_for(pattern, 20)
        check(got is not None, "%s: no line %r in %r" % (what, pattern, live.text()))
        if got:
            shown = frame / RATE
            print("%s: line at %.2f s, frame shown at %.2f s" % (what, got[0], shown))
            check(got[0] < shown + 1 + 3, "%s: %.2f s after the start, shown at %.2f s" %
                  (what, got[0], shown))
            ended = live.source_ended
            check(ended is None or got[0] < ended,
                  "%s: only after the source ended (%.2f s, %s s)" % (what, got[0], ended))
    rc, err = live.finish()
    text = live.text()
    check(rc == 3 and err == "" and
          "00:00:05.400 frames 135 to 159: unreadable" in text and
          "00:00:06.400 frames 160 to 174: unreadable" in text and
          text[-1].startswith("summary: 202 frames read, 132 numbers seen, 3 dropped, 5 repeated, "
                              "0 out of order, 65 unreadable, 65 unverified"),
          "end: %d %r %r" % (rc, err, text[-3:]))


def test_bound():
    """The first event of a clip whose stamp takes long to settle (a held
    first frame, a mirrored picture) or whose numbers go back at once
    arrives within the bound, 25 frames after its frame: the check is fed
    up to that frame and then nothing more, and the line must come."""
    header, frames = stamped_clip("clip", 80)
    skip = frames[:10] + frames[13:]  # numbers 10 to 12 dropped
    flipped = [bytes(reversed_rows(f)) for f in skip]
    for what, shown, pattern, frame in [
            ("reordered", [frames[k] for k in (3, 2, 1, 0)] + frames[4:],
             r"^00:00:00\.040 frame 1: 2 after 3, out of order$", 1),
            ("held first frame", [frames[0]] * 31 + skip[1:],
             r"^00:00:01\.600 frame 40: 13 after 9, skips 10 to 12$", 40),
            ("mirrored", flipped, r"^00:00:00\.400 frame 10: 13 after 9, skips 10 to 12$", 10)]:
        live = Live([])
        live.proc.stdin.write(y4m(header, shown[:frame + 26]))
        live.proc.stdin.flush()
        got = live.wait_for(pattern, 60)
        check(got is not None, "%s: no line %r within 25 frames of frame %d: %r" %
              (what, pattern, frame, live.text()))
        live.proc.stdin.close()
        live.finish()


def reversed_rows(frame):
    """A 4:2:0 frame of SIZE flipped left to right, plane by plane."""
    w, h = (int(v) for v in SIZE.split("x"))
    out = bytearray()
    at = 0
    for pw, ph in [(w, h), (w // 2, h // 2), (w // 2, h // 2)]:
        for row in range(ph):
            out += frame[at + row * pw:at + (row + 1) * pw][::-1]
        at += pw * ph
    return out


def json_lines(what, lines):
    """Checks a --json-lines report: each line one JSON object with a kind,
    the stamp first, events with their frame's time, the summary last.
    Returns the summary's counts."""
    objects = []
    for line in lines:
        try:
            objects.append(json.loads(line))
        except ValueError:
            check(False, "%s: not JSON: %r" % (what, line))
            return {}
    kinds = [o.get("kind") for o in objects]
    check(len(kinds) >= 2 and kinds[0] == "stamp" and kinds[-1] == "summary" and
          "stamp" not in kinds[1:] and "summary" not in kinds[:-1],
          "%s: kinds %s" % (what, kinds))
    for o in objects[1:-1]:
        f = o.get("frame", -1)
        want = "%02d:%02d:%02d.%03d" % (f // (RATE * 3600), f // (RATE * 60) % 60,
                                        f // RATE % 60, f % RATE * 1000 // RATE)
        check(o.get("time") == want, "%s: %s at %s" % (what, o, want))
    return objects[-1].get("summary", {}) if objects else {}


def test_stop():
    """A stop, by SIGINT or SIGTERM, or a source that ends inside a frame or
    stalls, ends the check with the report of every frame read and the exit
    status the frames read give."""
    header, frames = stamped_clip("clip", 150)
    clean = path("clean.y4m")
    with open(clean, "wb") as f:
        f.write(y4m(header, frames))
    # Frames 20 to 24 without a stamp: their numbers are unverified.
    blank = path("blank.y4m")
    grey = bytes([128]) * len(frames[0])
    with open(blank, "wb") as f:
        f.write(y4m(header, frames[:20] + [grey] * 5 + frames[25:]))
    for what, clip, sig, args, want in [
            ("drop, SIGINT", damaged(header, frames), signal.SIGINT, ["--json-lines"], 3),
            ("clean, SIGTERM", clean, signal.SIGTERM, [], 0),
            ("blank, SIGINT", blank, signal.SIGINT, ["--json-lines"], 4)]:
        live = Live(args, realtime_source(clip))
        # Past frame 35, before the end at 6 s.
        time.sleep(2.5)
        stopped = time.monotonic()
        live.proc.send_signal(sig)
        rc, err = live.finish()
        took = time.monotonic() - stopped
        if args:
            read = json_lines(what, live.text()).get("frames_read", -1)
        else:
            m = re.match(r"summary: (\d+) frames read", live.text()[-1] if live.lines else "")
            read = int(m.group(1)) if m else -1
        check(rc == want and err == "" and 40 <= read < 150 and took < 5,
              "%s: %d %r %r after %.2f s" % (what, rc, err, live.text()[-3:], took))

    # On a terminal: the status line, at most four times a second, with the
    # stream time, the last number read and the events so far; none with
    # --quiet.
    shown, ran = status_lines(damaged(header, frames), [], 4)
    drawn = [d for d in shown.split("\r") if d.startswith("stampel: ")]
    check(drawn and len(drawn) <= 4 * ran + 2 and
          re.match(r"stampel: \d+ frames, [\d.]+ fps, 00:00:0\d\.\d{3}, last \d+, \d+ events? *$",
                   drawn[-2] if len(drawn) > 1 else "") is not None,
          "status line: %d drawn in %.1f s: %r" % (len(drawn), ran, drawn[-3:]))
    shown, _ = status_lines(damaged(header, frames), ["--quiet"], 2)
    check(shown == "", "--quiet: %r" % shown[:200])

    # Fed by the test: 40 frames and then a stall, stopped by SIGINT while
    # the read waits; 40 frames and half of one, then the end.
    size = len(frames[0])
    for what, tail, stop in [("stalled", b"", True),
                             ("cut short", b"FRAME\n" + frames[40][:size // 2], False)]:
        live = Live([])
        live.proc.stdin.write(y4m(header, frames[:40]) + tail)
        live.proc.stdin.flush()
        time.sleep(1.5)
        if stop:
            live.proc.send_signal(signal.SIGINT)
        else:
            live.proc.stdin.close()
        rc, err = live.finish(10)
        want_err = "" if stop else ("stampel: standard input: frame 40 is cut short (%d of %d "
                                    "bytes); the frames before it are checked\n" %
                                    (size // 2, size))
        check(rc == 0 and err == want_err and live.text()[-1:] ==
              ["summary: 40 frames read, 40 numbers seen, 0 dropped, 0 repeated, 0 out of order, "
               "0 unreadable, 0 unverified, 0 reused stamps"],
              "%s: %d %r %r" % (what, rc, err, live.text()))
        if stop:
            live.proc.stdin.close()

    # A report whose reader has stopped reading, with --report: a SIGTERM
    # lets the check end with its whole report and page once the reader
    # reads again; a second SIGINT ends it at once, as the signal does,
    # leaving no page and no partial file.
    for what, signals, want in [("SIGTERM", [signal.SIGTERM], 0),
                                ("SIGINT twice", [signal.SIGINT, signal.SIGINT], -signal.SIGINT)]:
        def stop(proc, signals=signals):
            for k, sig in enumerate(signals):
                time.sleep(k)
                proc.send_signal(sig)
        page = fresh_page(what)
        blocked_report(what, harness.RUN + ["--check", "--report", page],
                       y4m(header, frames[:60]), stop, want, page)


def fresh_page(what):
    """The path of a report page in a new empty folder."""
    folder = path(re.sub(r"\W+", "-", what))
    os.mkdir(folder)
    return os.path.join(folder, "page.html")


def blocked_report(what, command, clip, stop, want, page):
    """Runs command (stampel --check --report page) reading clip from a pipe
    and then waiting for more, its standard output a pipe already full that
    the test does not read. Once the check waits to write, stop(proc) stops
    it; then the pipe is read to its end. Exit status 0 wants the whole
    report (the stamp and the summary of a clean clip) and the page; any
    other, that status at once, within a few seconds of stop, and the
    page's folder empty."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"#" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=w, stderr=subprocess.PIPE)
    os.close(w)
    fed = [0]

    def feed():
        try:
            for k in range(0, len(clip), 4096):
                proc.stdin.write(clip[k:k + 4096])
                proc.stdin.flush()
                fed[0] = k
        except OSError:
            pass
    threading.Thread(target=feed, daemon=True).start()
    # Until the check takes no more input: it waits to write (or for input).
    seen, since, end = -1, time.monotonic(), time.monotonic() + 60
    while time.monotonic() < end and time.monotonic() - since < 2:
        if fed[0] != seen:
            seen, since = fed[0], time.monotonic()
        time.sleep(0.05)
    stop(proc)
    stopped = time.monotonic()
    out = b""
    with os.fdopen(r, "rb") as f:
        while True:
            chunk = f.read1(65536)
            if not chunk:
                break
            out += chunk
    try:
        rc = proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = proc.wait()
    took = time.monotonic() - stopped
    err = harness.own_errors(proc.stderr.read().decode(errors="replace"))
    try:
        proc.stdin.close()
    except OSError:
        pass
    text = out.lstrip(b"#").decode(errors="replace").replace("\r\n", "\n").splitlines()
    left = os.listdir(os.path.dirname(page))
    if want == 0:
        with open(page, "rb") if left == ["page.html"] else open(os.devnull, "rb") as f:
            shown = f.read()
        check(rc == 0 and err == "" and len(text) == 2 and text[0].startswith("stamp: ") and
              re.match(r"summary: \d+ frames read, .* 0 dropped, 0 repeated", text[1]) and
              shown.startswith(b"<!DOCTYPE html>") and shown.rstrip().endswith(b"</html>"),
              "report blocked, %s: %r %r %r %r" % (what, rc, err, text, left))
    else:
        check(rc == want and took < 5 and left == [],
              "report blocked, %s: %r after %.2f s, %r" % (what, rc, took, left))


def test_console():
    """stampel.exe --check under Wine, started by console_ctrl (its path in
    STAMPEL_CONSOLE_CTRL), which sends it console control events as Ctrl-C
    and Ctrl-Break do: the check ends with the report of the frames read
    while its input still flows; a report blocked on its reader is written
    whole; a second Ctrl-C ends the check at once."""
    helper = os.environ.get("STAMPEL_CONSOLE_CTRL", "")
    if not check(harness.under_wine() and os.path.exists(helper),
                 "console: needs --wine and console_ctrl.exe in STAMPEL_CONSOLE_CTRL"):
        return
    header, frames = stamped_clip("clip", 150)
    ready = path("ready")

    def windows(name):
        return "Z:" + name.replace("/", "\\")

    def command(events, args):
        return ["wine", helper, events, windows(ready), harness.RUN[-1], "--check"] + args

    def start_events():
        with open(ready, "w"):
            pass

    # Frames at 25 a second, and the input still open after the last. Wine
    # also turns a SIGINT of its process into Ctrl-C, as at a terminal.
    def send_sigint():
        live.proc.send_signal(signal.SIGINT)

    for what, events, stop in [("Ctrl-C", "c", start_events),
                               ("Ctrl-Break", "break", start_events),
                               ("SIGINT to Wine", None, send_sigint)]:
        if os.path.exists(ready):
            os.remove(ready)
        live = Live(["--json-lines"], program=events and command(events, ["--json-lines"]))

        # Bound to this round's check: a feeder left from a round that was
        # skipped must not write into the next one's input.
        def feed(live=live):
            try:
                live.proc.stdin.write(header)
                for f in frames:
                    live.proc.stdin.write(b"FRAME\n" + f)
                    live.proc.stdin.flush()
                    time.sleep(1 / RATE)
            except OSError:
                pass
        threading.Thread(target=feed, daemon=True).start()
        started = live.wait_for(r'"kind": "stamp"', 120)
        time.sleep(1)
        stop()
        rc, err = live.finish(30)
        err = harness.own_errors(err)
        if rc == 125 and "cannot send break" in err:
            # Wine (8.0) sends Ctrl-C only: its console refuses Ctrl-Break.
            print("%s: not sent, %s" % (what, err.strip()))
            continue
        summary = json_lines(what, live.text())
        read = summary.get("frames_read", -1)
        check(started and rc == 0 and err == "" and 25 <= read < len(frames) and
              summary.get("numbers_seen") == read and summary.get("dropped") == 0,
              "%s: %d %r %r" % (what, rc, err, live.text()[-2:]))
        try:
            live.proc.stdin.close()
        except OSError:
            pass

    # The report blocked on its reader: Ctrl-C lets it end whole, page and
    # all; a second one ends it at once, as Windows' own handler does (exit
    # status STATUS_CONTROL_C_EXIT, of which Wine keeps the low byte), the
    # partial page removed.
    for what, events, want in [("Ctrl-C", "c", 0), ("Ctrl-C twice", "c,c", 0xC000013A & 0xFF)]:
        if os.path.exists(ready):
            os.remove(ready)
        def stop(proc, events=events):
            # The events are sent a second apart.
            start_events()
            time.sleep(events.count(",") + 0.5)
        page = fresh_page(what)
        blocked_report(what, command(events, ["--report", windows(page)]),
                       y4m(header, frames[:60]), stop, want, page)


def status_lines(clip, args, seconds):
    """stampel --check ARGS behind a real-time source of clip for a while,
    its standard error a terminal: what that terminal showed, and the
    seconds it ran."""
    master, slave = pty.openpty()
    src = subprocess.Popen(realtime_source(clip), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    start = time.monotonic()
    proc = subprocess.Popen(harness.RUN + ["--check"] + args, stdin=src.stdout,
                            stdout=subprocess.DEVNULL, stderr=slave)
    src.stdout.close()
    os.close(slave)
    shown = b""
    while time.monotonic() - start < seconds:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                shown += os.read(master, 65536)
            except OSError:
                break
    proc.send_signal(signal.SIGINT)
    proc.wait(20)
    ran = time.monotonic() - start
    src.kill()
    src.wait()
    while select.select([master], [], [], 0.2)[0]:
        try:
            more = os.read(master, 65536)
        except OSError:
            break
        if not more:
            break
        shown += more
    os.close(master)
    return shown.decode(errors="replace"), ran


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay:
    """Forwards datagrams from one port of the loopback interface to another,
    losing a share of them (chosen by a seeded draw: the same ones every
    run)."""

    def __init__(self, share, seed=20):
        self.inbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.inbound.bind(("127.0.0.1", 0))
        self.inbound.settimeout(0.2)
        self.port = self.inbound.getsockname()[1]
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.share = share
        self.draw = random.Random(seed)
        self.passed = self.lost = 0
        self.running = True
        self.to = None
        self.thread = threading.Thread(target=self._run, daemon=True)

    def forward_to(self, port):
        self.to = ("127.0.0.1", port)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                data = self.inbound.recv(65536)
            except socket.timeout:
                continue
            if self.draw.random() < self.share:
                self.lost += 1
            else:
                self.passed += 1
                self.out.sendto(data, self.to)

    def stop(self):
        self.running = False
        self.thread.join(2)
        self.inbound.close()
        self.out.close()


def test_udp():
    """x264 in MPEG-TS over UDP through a relay losing 2% of the datagrams,
    decoded into the check: every number it reads is the frame's own (told
    by the frame's timestamp), what it reports dropped is missing, and it
    reports something of the damage."""
    frames = 250
    header, stamped = stamped_clip("clip", frames)
    clip = path("clean.y4m")
    with open(clip, "wb") as f:
        f.write(y4m(header, stamped))
    relay = Relay(float(os.environ.get("LOSS", "0.02")), int(os.environ.get("SEED", "20")))
    port = free_udp_port()
    # The receiver: each frame as decoded, its timestamp logged by showinfo;
    # it ends two seconds after the last datagram.
    log_file = open(path("receiver.log"), "wb")
    receiver = subprocess.Popen(
        ["ffmpeg", "-v", "info", "-nostdin", "-i",
         "udp://127.0.0.1:%d?timeout=2000000&overrun_nonfatal=1&fifo_size=100000" % port,
         "-fps_mode", "passthrough", "-vf", "showinfo", "-f", "yuv4mpegpipe", "-"],
        stdout=subprocess.PIPE, stderr=log_file, stdin=subprocess.DEVNULL)
    check_proc = subprocess.Popen(harness.RUN + ["--check", "--json"], stdin=receiver.stdout,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    receiver.stdout.close()
    relay.forward_to(port)
    time.sleep(0.5)  # the receiver listening
    sender = subprocess.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-re", "-i", clip, "-c:v", "libx264", "-preset",
         "veryfast", "-tune", "zerolatency", "-threads", "1", "-g", "25", "-x264-params", "slices=4", "-crf", "20",
         "-f", "mpegts", "udp://127.0.0.1:%d?pkt_size=1316" % relay.port],
        capture_output=True, timeout=60)
    out, err = check_proc.communicate(timeout=30)
    receiver.wait(10)
    log_file.close()
    with open(path("receiver.log"), "rb") as f:
        log = f.read().decode(errors="replace")
    relay.stop()
    check(sender.returncode == 0, "sender: %s" % sender.stderr.decode()[-500:])
    check(err.decode() == "" and check_proc.returncode in (0, 3, 4),
          "check: %d %r" % (check_proc.returncode, err.decode()))
    report = json.loads(out)
    # Each output frame's source frame, from its timestamp: the stamped
    # number plus a constant, which the frames read agree on. A frame the
    # decoder made a copy of the one before (all of it lost) shows that
    # frame's picture, number and all: it is that frame shown again.
    # (A log line may be broken by another thread's message.)
    entries = re.findall(r"\bn:\s*(\d+)\s+pts:.*?\bpts_time:\s*(-?[\d.]+).*?\bchecksum:(\w+)",
                         log, re.S)
    shown = [(float(t), c) for _, t, c in sorted(dict((int(n), (n, t, c))
                                                      for n, t, c in entries).values(),
                                                 key=lambda e: int(e[0]))]
    numbers = report["numbers"]
    check(len(shown) == len(numbers), "%d timestamps, %d frames" % (len(shown), len(numbers)))
    index = []
    for k, (t, checksum) in enumerate(shown):
        copy = k > 0 and checksum == shown[k - 1][1]
        index.append(index[-1] if copy else round(t * RATE))
    copies = {k for k in range(1, len(shown)) if shown[k][1] == shown[k - 1][1]}
    reused = {e["frame"] for e in report["events"] if e["kind"] == "reused"}
    offsets = [n - i for i, n, k in zip(index, numbers, range(len(numbers)))
               if isinstance(n, int) and k not in reused]
    base = max(set(offsets), key=offsets.count) if offsets else 0
    truth = [i + base for i in index]
    wrong = [(k, n, t) for k, (n, t) in enumerate(zip(numbers, truth))
             if k not in reused and n is not None and
             (n if isinstance(n, int) else n[0]) != t]
    check(not wrong, "numbers read wrong (frame, read, truth): %s" % wrong[:10])
    # A range with drops holds as many numbers that never arrived, at least:
    # all of them, or some when the rest may be in unreadable frames.
    arrived = {t for k, t in enumerate(truth) if k not in copies}
    s = report["summary"]
    unverified = [tuple(r) for r in report["unverified_ranges"]]
    truly_dropped = 0
    for first, last in report["dropped_ranges"]:
        lost = len(set(range(first, last + 1)) - arrived)
        truly_dropped += lost
        check(lost == last - first + 1 or ((first, last) in unverified and lost > 0),
              "dropped %d to %d, but %d of them arrived" % (first, last, last - first + 1 - lost))
    check(s["dropped"] <= truly_dropped, "%d dropped, %d truly" % (s["dropped"], truly_dropped))
    missing = frames - len(arrived & set(range(frames)))
    print("udp: %d datagrams lost of %d; %d frames out, %d missing; summary %s" %
          (relay.lost, relay.lost + relay.passed, len(numbers), missing, s))
    check(relay.lost > 0, "the relay lost nothing")
    damage = s["dropped"] + s["unverified"] + s["unreadable"] + s["reused"] + s["repeated"]
    check(missing == 0 or damage > 0, "nothing reported of %d frames missing" % missing)


if __name__ == "__main__":
    harness.main({"realtime": test_realtime, "stop": test_stop, "udp": test_udp,
                  "bound": test_bound, "console": test_console}, __doc__)
