#!/usr/bin/env python3
"""The native build's installed layout and its Debian package.

usage: package_test.py GROUP --build DIR --source DIR --cmake CMAKE --cpack CPACK [--lintian L]

GROUP is deb (cpack makes the package; its fields, files and lintian's review;
stampel run from the package unpacked into a scratch root) or install (cmake
--install into a fresh prefix; stampel run there, from the build tree and
through symbolic links). Every check prints a line; any failure exits 1."""
import argparse
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# Everything the package installs, relative to its prefix, with its mode.
LAYOUT = {
    "bin/stampel": 0o755,
    "lib/stampel/Stampel.so": 0o644,
    "share/doc/stampel/README.md": 0o644,
    "share/doc/stampel/changelog.gz": 0o644,
    "share/doc/stampel/copyright": 0o644,
    "share/man/man1/stampel.1.gz": 0o644,
}

FAILED = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        FAILED.append(what)
    return ok


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=300, **kw)


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            found[os.path.relpath(full, root)] = os.stat(full).st_mode & 0o777
    return found


def check_layout(root, where):
    found = files_under(root)
    check(found == LAYOUT, "%s holds exactly the installed layout: %s" % (
        where, "yes" if found == LAYOUT else sorted(found.items())))


SIZE = (64, 24)
FRAMES = 12


def check_stamping(stampel, work, what):
    """stampel stamps a raw RGB24 clip and reads every number back."""
    rng = random.Random(7)
    w, h = SIZE
    clip = os.path.join(work, "in.rgb")
    stamped = os.path.join(work, "out.rgb")
    with open(clip, "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(w * h * 3 * FRAMES)))
    if os.path.exists(stamped):
        os.remove(stamped)  # so that --check never reads an earlier run's
    raw = ["--format", "rgb24", "--size", "%dx%d" % SIZE]
    p = run([stampel, "--quiet", "--offset", "5"] + raw + [clip, stamped])
    ok = check(p.returncode == 0 and os.path.getsize(stamped) == os.path.getsize(clip),
               "%s: stamps a clip (%d %s)" % (what, p.returncode, p.stderr.decode().strip()))
    p = run([stampel, "--check", "--offset", "5"] + raw + [stamped])
    # The report's first line says where the stamp was found; its last, what was read.
    want = ("summary: %d frames read, %d numbers seen, 0 dropped, 0 repeated, 0 out of order, "
            "0 unreadable, 0 unverified, 0 reused stamps\n" % (FRAMES, FRAMES))
    lines = p.stdout.decode().splitlines(keepends=True)
    check(ok and p.returncode == 0 and len(lines) == 2 and lines[0].startswith("stamp: 2 cells")
          and lines[1] == want,
          "%s: --check reads every number back (%d %r %s)" % (
              what, p.returncode, p.stdout.decode(), p.stderr.decode().strip()))


def check_without_plugin(stampel, plugin, work, what):
    """With its plugin gone, stampel says so in one line and fails: proof
    that the runs before used that one."""
    hidden = plugin + ".hidden"
    os.rename(plugin, hidden)
    try:
        p = run([stampel, "--format", "rgb24", "--size", "64x24", os.path.join(work, "in.rgb"),
                 os.path.join(work, "none.rgb")])
    finally:
        os.rename(hidden, plugin)
    err = p.stderr.decode()
    check(p.returncode == 1 and err.startswith("stampel: ") and err.count("\n") == 1
          and "Stampel.so" in err,
          "%s: without its plugin, one line and status 1 (%d %r)" % (what, p.returncode, err))


def test_deb(args, work):
    out = os.path.join(work, "cpack")
    p = run([args.cpack, "-G", "DEB", "--config", os.path.join(args.build, "CPackConfig.cmake"),
             "-B", out])
    if not check(p.returncode == 0, "cpack makes the package"):
        print(p.stdout.decode(), p.stderr.decode())
        return
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    name = "stampel_%s_%s.deb" % (args.version, arch)
    if not check(debs == [name], "one package, %s (%s)" % (name, debs)):
        return
    deb = os.path.join(out, name)

    def field(key):
        return run(["dpkg-deb", "-f", deb, key]).stdout.decode().strip()

    check(field("Package") == "stampel" and field("Version") == args.version
          and field("Section") == "video",
          "package stampel, version %s, section video" % args.version)
    depends = field("Depends")
    check(all(re.search(r"\b%s \(>= [^)]+\)" % lib, depends)
              for lib in ("libc6", "libstdc\\+\\+6", "libgcc-s1")),
          "depends on the C and C++ runtimes it was built against: %s" % depends)

    if args.lintian:
        p = run([args.lintian, "--fail-on", "error", deb])
        report = (p.stdout.decode() + p.stderr.decode()).strip()
        errors = [line for line in report.splitlines() if line.startswith("E:")]
        check(p.returncode == 0 and not errors,
              "lintian finds no errors%s" % ("" if not report else ":\n     " +
                                              report.replace("\n", "\n     ")))
    else:
        check(False, "lintian is installed (scripts/setup.sh installs it)")

    root = os.path.join(work, "root")
    p = run(["dpkg-deb", "-x", deb, root])
    check(p.returncode == 0, "the package unpacks")
    check_layout(os.path.join(root, "usr"), "the package's /usr")
    usr = os.path.join(root, "usr")
    with open(os.path.join(args.source, "README.md"), "rb") as f, \
            open(os.path.join(usr, "share/doc/stampel/README.md"), "rb") as g:
        check(f.read() == g.read(), "the README is the project's")
    stripped = run(["file", "-L", os.path.join(usr, "bin/stampel"),
                    os.path.join(usr, "lib/stampel/Stampel.so")]).stdout.decode()
    check(stripped.count(", stripped") == 2, "program and plugin are stripped")
    check_manual(os.path.join(usr, "share/man/man1/stampel.1.gz"),
                 os.path.join(usr, "bin/stampel"))
    check_stamping(os.path.join(usr, "bin/stampel"), work, "the package's stampel")
    check_without_plugin(os.path.join(usr, "bin/stampel"),
                         os.path.join(usr, "lib/stampel/Stampel.so"), work,
                         "the package's stampel")


def check_manual(page, stampel):
    """The manual page names every option that --help names."""
    with gzip.open(page, "rt") as f:
        text = f.read().replace("\\-", "-")
    helptext = run([stampel, "--help"]).stdout.decode()
    options = sorted(set(re.findall(r"--[a-z]+", helptext)))
    missing = [o for o in options if o not in text]
    check(options and not missing, "the manual page covers the %d options of --help%s" % (
        len(options), ": lacks " + " ".join(missing) if missing else ""))
    version = run([stampel, "--version"]).stdout.decode().strip()
    check(text.startswith('.TH STAMPEL 1 "" "%s"' % version),
          "the manual page is of %s: %s" % (version, text.splitlines()[0]))


def test_install(args, work):
    prefix = os.path.join(work, "prefix")
    p = run([args.cmake, "--install", args.build, "--prefix", prefix])
    if not check(p.returncode == 0, "cmake --install into a fresh prefix"):
        print(p.stdout.decode(), p.stderr.decode())
        return
    check_layout(prefix, "the prefix")
    installed = os.path.join(prefix, "bin", "stampel")
    check_stamping(installed, work, "installed stampel")
    check_stamping(os.path.join(args.build, "stampel"), work, "stampel in the build tree")

    # Started through links, stampel still looks beside its real self.
    links = os.path.join(work, "links")
    os.makedirs(os.path.join(links, "deeper"))
    os.symlink(installed, os.path.join(links, "stampel"))
    os.symlink(os.path.relpath(installed, os.path.join(links, "deeper")),
               os.path.join(links, "deeper", "relative"))
    os.symlink(os.path.join(links, "stampel"), os.path.join(links, "chained"))
    for name in ("stampel", "deeper/relative", "chained"):
        check_stamping(os.path.join(links, name), work, "installed stampel through link " + name)
    os.symlink(os.path.join(args.build, "stampel"), os.path.join(links, "from-build"))
    check_stamping(os.path.join(links, "from-build"), work,
                   "build-tree stampel through a link")
    check_without_plugin(installed, os.path.join(prefix, "lib/stampel/Stampel.so"), work,
                         "installed stampel")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=["deb", "install"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--lintian", default="")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="stampel-package-")
    try:
        {"deb": test_deb, "install": test_install}[args.group](args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s: %s" % (args.group, "failed: %d" % len(FAILED) if FAILED else "all passed"))
    sys.exit(1 if FAILED else 0)


if __name__ == "__main__":
    main()
