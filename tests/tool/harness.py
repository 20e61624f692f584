"""What the stampel program's test scripts share: running the program (under
Wine when asked), ffmpeg, a temporary folder of the run's own, the checks
and their count, and the one comparison of stamped output with the model."""

import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import traceback

import stampel_model as model

RUN = []  # the command that starts stampel
TMP = ""
PASSED = [0]
FAILURES = []

# What Wine and a 32-bit emulator may add to standard error, not stampel's.
EMULATION_NOISE = re.compile(r"^(ERROR: ld\.so: |qemu: |wine client error)")

# Signs that Wine itself, not stampel, failed: a process of Wine's crashed
# under the emulator, or it started nothing.
WINE_FAILED = re.compile(r"qemu: uncaught target signal|wine client error|could not load")


def check(ok, what):
    """Counts one check; a failed one is printed and fails the run."""
    if ok:
        PASSED[0] += 1
    else:
        FAILURES.append(what)
        print("FAIL:", what)
    return ok


def under_wine():
    return bool(RUN) and RUN[0] == "wine"


def run(args, stdin=b"", timeout=300, cwd=None):
    """Runs stampel with args and standard input (in folder cwd when given);
    returns the exit status, standard output as bytes and standard error as
    text."""
    wine = under_wine()
    # Wine where 32-bit programs run under qemu's emulator now and then hangs
    # or loses a process of its own, through no fault of stampel's: such a
    # run, and only such a run, is tried again.
    attempts = 3 if wine else 1
    for attempt in range(1, attempts + 1):
        try:
            p = subprocess.run(RUN + args, input=stdin, capture_output=True, cwd=cwd,
                               timeout=120 if wine else timeout)
        except subprocess.TimeoutExpired:
            if attempt == attempts:
                raise
            print("wine hung; once more", file=sys.stderr)
            continue
        err = p.stderr.decode(errors="replace")
        if wine and attempt < attempts and (WINE_FAILED.search(err) or
                                            (p.returncode and not p.stdout and not err)):
            print("wine failed (%s); once more" % err.strip()[:200], file=sys.stderr)
            continue
        break
    return p.returncode, p.stdout, own_errors(err)


def run_reader_gone(args, head=1000):
    """Runs stampel with args, reads the first head bytes of its standard
    output and closes the pipe, as a reader that goes away early does.
    Returns the exit status, the bytes read and standard error as text.
    Under Wine a run that hangs or that Wine fails to start is tried again,
    as in run()."""
    wine = under_wine()
    limit = 120 if wine else 300
    attempts = 3 if wine else 1
    for attempt in range(1, attempts + 1):
        # Standard error into a file: a pipe would need reading while waiting.
        with tempfile.TemporaryFile() as errors:
            p = subprocess.Popen(RUN + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=errors)
            got = b""
            try:
                while len(got) < head:
                    if not select.select([p.stdout], [], [], limit)[0]:
                        raise subprocess.TimeoutExpired(RUN + args, limit)
                    chunk = os.read(p.stdout.fileno(), head - len(got))
                    if not chunk:
                        break
                    got += chunk
                p.stdout.close()
                rc = p.wait(timeout=limit)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                if attempt == attempts:
                    raise
                print("wine hung; once more", file=sys.stderr)
                continue
            finally:
                p.stdout.close()
            errors.seek(0)
            err = errors.read().decode(errors="replace")
        if wine and attempt < attempts and (WINE_FAILED.search(err) or (rc and not got and not err)):
            print("wine failed (%s); once more" % err.strip()[:200], file=sys.stderr)
            continue
        break
    return rc, got, own_errors(err)


def own_errors(err):
    """Standard error without what Wine and the emulator add to it, with
    Windows line ends as stampel's own."""
    if not under_wine():
        return err
    err = err.replace("\r\n", "\n")
    return "".join(l for l in err.splitlines(True) if not EMULATION_NOISE.match(l))


def ffmpeg(args, stdin=None):
    """Runs ffmpeg quietly; its standard output, or an exception on failure."""
    p = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + args, input=stdin,
                       capture_output=True, timeout=300)
    if p.returncode != 0:
        raise RuntimeError("ffmpeg %s: %s" % (" ".join(args), p.stderr.decode()))
    return p.stdout


def path(name):
    return os.path.join(TMP, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def expect_ok(what, args, want, stdin=b"", out_name=None):
    """stampel exits 0, silent, and writes exactly want (into out_name when
    given, else to standard output)."""
    rc, out, err = run(args, stdin)
    if out_name:
        out = read(out_name) if os.path.exists(path(out_name)) else b"<no output file>"
    check(rc == 0 and err == "", "%s: exit %d, stderr %r" % (what, rc, err))
    check(out == want, "%s: output differs from the expected bytes (%d against %d bytes)"
          % (what, len(out), len(want)))


def expect_stamped(what, args, frames, fmt, w, h, offset=0, left=False, count=None, header=None,
                   frame_line=b"FRAME", via="file", digits=None):
    """Makes a source of frames (YUV4MPEG2 with header, raw without), stamps
    it with stampel and args, and compares every byte out with the model's,
    stamped with the digits of count frames (of those given when None) or
    with digits when given. via: "file" (INPUT and OUTPUT operands) or
    "pipe" (standard streams). Returns the expected bytes."""
    data = model.stream(frames, header, frame_line)
    want = model.stream(model.stamp_all(frames, fmt, w, h, offset, left, count, digits), header,
                        frame_line)
    if via == "file":
        expect_ok(what, args + [write("stamped.in", data), path("stamped.out")], want,
                  out_name="stamped.out")
    else:
        expect_ok(what, args, want, stdin=data)
    return want


def wine_server(start):
    """Starts a persistent wineserver, and the prefix's background programs
    with it, with their output away from ours (they would hold our pipes open
    for as long as they run); or ends them."""
    server = os.path.join(os.path.dirname(shutil.which("wine")), "wineserver")
    if not os.path.exists(server):
        server = "wineserver"
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if start:
        subprocess.run([server, "-p"], timeout=600, **quiet)
        subprocess.run(RUN + ["--version"], timeout=900, **quiet)
    else:
        subprocess.run([server, "-k"], timeout=600, **quiet)


def main(groups, description):
    """Runs the group named on the command line (one of groups, name to
    function) in a temporary folder of its own and ends with the count of
    checks that passed and failed; exits non-zero on any failure."""
    global TMP
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("group", choices=sorted(groups))
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    RUN[:] = (["wine"] if args.wine else []) + [args.stampel]
    TMP = tempfile.mkdtemp(prefix="stampel-test-")
    if args.wine:
        os.environ.setdefault("WINEDEBUG", "-all")
        os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        wine_server(True)
    try:
        groups[args.group]()
    except Exception:  # an error in the run, not a check: counted as a failure
        traceback.print_exc()
        FAILURES.append("the run stopped early")
    finally:
        shutil.rmtree(TMP, ignore_errors=True)
        if args.wine:
            wine_server(False)
    print("%s: %d checks passed, %d failed" % (args.group, PASSED[0], len(FAILURES)))
    sys.exit(1 if FAILURES else 0)
