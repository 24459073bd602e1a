#!/usr/bin/env python3
"""check and orphans with modern and with classic link scanning, side by side.

One generated site (bench/gensite.py, the same seed as scale_bench.py) is
copied twice, one copy initialised with the modern link scanning (the
default of init) and one with --classic-links, and both are recorded.  Then,
in one run and on a warm cache, each command is run R times on each copy,
in turns, and the fastest run is kept:
  - check (modern: missing documents and broken fragments), with the
    documents read again on every core and with -j 1,
  - check --no-fragments (modern: missing documents only),
  - check (classic), and orphans on both,
with wall time, CPU time (user + system of the child) and peak memory, and
the ratio of each modern figure to the classic one.  The modern check
reports more than the classic one (broken fragments, links of stylesheets,
scripts and srcset), so the summary line of each check is printed too.
Ratios are printed, never enforced; the core count and the load average
stand beside them, as the machine may be shared.

    python3 bench/check_scan_bench.py BUILD-DIR [--pages 10000] [--repeat 5]

BUILD-DIR is a build without sanitizers.  The sites are kept in the work
directory (VT_BENCH_DIR, default $TMPDIR/vtadmin-bench) for later runs.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORES = os.cpu_count() or 1


def run(argv):
    """One run: (wall s, cpu s, peak MB, exit code, last line)."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    lines = out.decode(errors="replace").strip().split("\n")
    return (wall, cpu, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), lines[-1])


def pair(modern, classic, repeat):
    """The fastest of `repeat` runs of each, taken in turns so that a busy
    moment of the machine falls on both alike."""
    best = [None, None]
    for _ in range(repeat):
        for i, argv in enumerate((modern, classic)):
            r = run(argv)
            if best[i] is None or r[1] < best[i][1]:
                best[i] = r
    return best


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build", help="build directory holding tools/vtadmin")
    p.add_argument("--pages", type=int, default=10000, help="pages of the site (default 10000)")
    p.add_argument("--repeat", type=int, default=5, help="runs of each command (default 5)")
    args = p.parse_args()
    vtadmin = os.path.join(os.path.abspath(args.build), "tools", "vtadmin")
    if not os.access(vtadmin, os.X_OK):
        sys.exit("check_scan_bench: no %s; build first" % vtadmin)
    work = os.path.join(os.environ.get("VT_BENCH_DIR") or
                        os.path.join(tempfile.gettempdir(), "vtadmin-bench"),
                        "scan-%d" % args.pages)
    os.makedirs(work, exist_ok=True)
    site = os.path.join(work, "generated")
    if not os.path.exists(site + ".done"):
        shutil.rmtree(site, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gensite.py"), "--pages",
                        str(args.pages), "--seed", "1", site], check=True,
                       stdout=subprocess.DEVNULL)
        open(site + ".done", "w").close()
    copies = {}
    for mode in ("modern", "classic"):
        d = os.path.join(work, mode)
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(site, d)
        init = [vtadmin, "init", d, "--force", "--no-vcs", "--server-name", "www.example.com",
                "-q"]
        if mode == "classic":
            init.append("--classic-links")
        subprocess.run(init, check=True)
        subprocess.run([vtadmin, "record", "-q", d], check=True)
        copies[mode] = d

    m, c = copies["modern"], copies["classic"]
    jobs = [("check", [vtadmin, "check", m], [vtadmin, "check", c]),
            ("check -j 1", [vtadmin, "check", "-j", "1", m], [vtadmin, "check", "-j", "1", c]),
            ("check --no-fragments", [vtadmin, "check", "--no-fragments", m],
             [vtadmin, "check", c]),
            ("orphans", [vtadmin, "orphans", m], [vtadmin, "orphans", c])]
    # Warm the cache: the documents that check reads again, and the stores.
    for _, modern, classic in jobs:
        pair(modern, classic, 1)
    print("%d pages, %d cores, load average %s" %
          (args.pages, CORES, " ".join("%.2f" % x for x in os.getloadavg())))
    print("%-22s %-8s %8s %8s %8s   %s" % ("command", "scanning", "wall s", "cpu s", "peak MB",
                                          "summary"))
    for label, modern, classic in jobs:
        rm, rc = pair(modern, classic, args.repeat)
        for name, r in (("modern", rm), ("classic", rc)):
            note = "" if r[3] in (0, 1) else "  exit %d" % r[3]
            print("%-22s %-8s %8.3f %8.3f %8.1f   %s%s" % (label, name, r[0], r[1], r[2],
                                                         r[4][:70], note))
        print("%-22s modern/classic: wall %.2fx, cpu %.2fx  (%d cores)" %
              (label, rm[0] / rc[0] if rc[0] else 0, rm[1] / rc[1] if rc[1] else 0, CORES))


if __name__ == "__main__":
    main()
