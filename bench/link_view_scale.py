#!/usr/bin/env python3
"""The whole-site link view (vtadmin links --raw) of 100,000 and 1,000,000
small pages: wall time, peak memory and the ratio of the two sizes, and, with
--base, the same for another build and a byte-for-byte comparison of the two
views.

    python3 bench/link_view_scale.py BUILD-DIR [--base BUILD-DIR]
                                     [--pages 100000,1000000] [--repeat R]

The sites are those of scale_bench.py (bench/gensite.py, small pages, seed
1, kept in VT_BENCH_DIR, default $TMPDIR/vtadmin-bench).  They are not
written to: each is copied once into the work directory (VT_LV_BENCH_WORK,
default $TMPDIR/vtadmin-lv-bench) as hard links, and recorded there with
BUILD-DIR's vtadmin; later runs use the copy as it is.  Every run removes
the view cache first, so that the view is built.  Peak memory is the
child's maximum resident set (wait4).  The core count and the load average
are printed beside the figures; nothing is enforced.
"""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORES = os.cpu_count() or 1


def load():
    try:
        return "load average %.2f, %.2f, %.2f" % os.getloadavg()
    except OSError:
        return "load average unknown"


def tool(build):
    path = os.path.join(os.path.abspath(build), "tools", "vtadmin")
    if not os.access(path, os.X_OK):
        sys.exit("link_view_scale: no %s; build first" % path)
    return path


def source_site(pages):
    """The generated site of scale_bench.py, made on first use."""
    work = os.environ.get("VT_BENCH_DIR") or os.path.join(tempfile.gettempdir(), "vtadmin-bench")
    os.makedirs(work, exist_ok=True)
    name = "site-%d-small" % pages
    site = os.path.join(work, name)
    done = os.path.join(work, name + ".generated")
    if not os.path.exists(done):
        subprocess.run(["rm", "-rf", site], check=True)
        out = subprocess.run([sys.executable, os.path.join(HERE, "gensite.py"), "--pages",
                              str(pages), "--seed", "1", "--min-size", "512", "--max-size",
                              "1536", site], check=True, capture_output=True, text=True)
        with open(done, "w") as f:
            f.write(out.stdout)
    return site


def recorded_site(vtadmin, pages):
    """A recorded copy of the generated site in the work directory."""
    work = os.environ.get("VT_LV_BENCH_WORK") or os.path.join(tempfile.gettempdir(),
                                                              "vtadmin-lv-bench")
    os.makedirs(work, exist_ok=True)
    site = os.path.join(work, "site-%d-small" % pages)
    done = site + ".recorded"
    if not os.path.exists(done):
        src = source_site(pages)
        subprocess.run(["rm", "-rf", site], check=True)
        subprocess.run(["cp", "-al", src, site], check=True)
        subprocess.run(["rm", "-rf", os.path.join(site, ".vantora")], check=True)
        subprocess.run([vtadmin, "init", site, "--force", "--no-vcs", "--server-name",
                        "www.example.com", "-q"], check=True)
        subprocess.run([vtadmin, "record", "-q", site], check=True)
        open(done, "w").close()
    return site


def run_view(vtadmin, site, out_name, repeat):
    """links --raw with the cache removed: (seconds, peak MB) of the fastest run."""
    best = None
    for _ in range(repeat):
        try:
            os.unlink(os.path.join(site, ".vantora", "vtdb.lv"))
        except FileNotFoundError:
            pass
        # The cache the run before wrote is put on disk first, so that its
        # write-back does not run beside this one.
        os.sync()
        with open(out_name, "wb") as out:
            start = time.monotonic()
            p = subprocess.Popen([vtadmin, "links", "--raw", site], stdout=out,
                                 stderr=subprocess.PIPE)
            err = p.stderr.read()
            _, status, usage = os.wait4(p.pid, 0)
            elapsed = time.monotonic() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("link_view_scale: links --raw failed: %s" % err.decode(errors="replace"))
        result = (elapsed, usage.ru_maxrss / 1024.0)
        if best is None or result[0] < best[0]:
            best = result
    return best


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build", help="build directory holding tools/vtadmin")
    p.add_argument("--base", help="another build to time and compare with")
    p.add_argument("--pages", default="100000,1000000", help="site sizes (default 100000,1000000)")
    p.add_argument("--repeat", type=int, default=3, help="runs of each, the fastest kept")
    a = p.parse_args()
    builds = [("this", tool(a.build))] + ([("base", tool(a.base))] if a.base else [])
    sizes = [int(x) for x in a.pages.split(",") if x]
    sites = {n: recorded_site(builds[0][1], n) for n in sizes}
    print("%d cores, %s at the start" % (CORES, load()), flush=True)
    print("%-5s %9s %9s %9s" % ("build", "pages", "seconds", "peak MB"))
    times = {}
    with tempfile.TemporaryDirectory() as tmp:
        for n in sizes:
            for label, vtadmin in builds:
                secs, mb = run_view(vtadmin, sites[n], os.path.join(tmp, label), max(1, a.repeat))
                times[(label, n)] = secs
                print("%-5s %9d %9.3f %9.1f  (%d cores)" % (label, n, secs, mb, CORES), flush=True)
            if a.base:
                same = filecmp.cmp(os.path.join(tmp, "this"), os.path.join(tmp, "base"),
                                   shallow=False)
                print("%-5s %9d views %s" % ("", n, "identical" if same else "DIFFER"), flush=True)
    if len(sizes) >= 2:
        small, big = sizes[0], sizes[-1]
        for label, _ in builds:
            r = times[(label, big)] / times[(label, small)] if times[(label, small)] > 0 else 0
            print("%-5s %d / %d pages: %.2fx  (%d cores)" % (label, big, small, r, CORES))
    print("%d cores, %s at the end" % (CORES, load()), flush=True)


if __name__ == "__main__":
    main()
