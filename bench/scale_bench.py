#!/usr/bin/env python3
"""Whole jobs of vtadmin on generated sites, against reading the files.

For each site size, in one run and on a warm cache, this measures
  - cat of every file of the site (the floor for a full record),
  - the stat walk `find DIR -type f -printf '%s %T@\\n'` (the floor for
    record --changed),
  - the full job: init + record + check + orphans, with all cores and
    with -j 1,
  - record --changed on the unchanged site, and links --raw,
each with its wall time and the peak memory of the command (the child's
maximum resident set, from wait4), and prints the ratios to cat and to the
stat walk.  Before each timed command the writes of the one before are
put on disk (sync).  Ratios are printed, never enforced: they depend on the machine,
and the core count is printed beside every figure (on a machine with two
cores the threaded record gains little, and the ratios say so).

    python3 bench/scale_bench.py BUILD-DIR [--pages 10000,100000] [--jobs N]
                                 [--million] [--repeat R]

BUILD-DIR is a build without sanitizers (Release or RelWithDebInfo).
--million adds a site of 1,000,000 small pages (about 1 KB each) and one
of 100,000 pages of the same shape, measured in turns (--repeat rounds of
each), and prints the ratio of their times,
with the ratios of the floors (cat, the stat walk) and of the bytes the
document and link stores hold: the bigger site's paths are longer, so its
data grows a little more than its page count.  --repeat R runs every
measurement R times; a command of the full job is quoted by its fastest
run, the full job by its fastest whole run, and the commands that only
read the database (check, orphans, record --changed, links) run R times
on the spot, also inside each whole job and each round of the million
comparison.
Sites are generated once by bench/gensite.py and kept in the work
directory (VT_BENCH_DIR, default $TMPDIR/vtadmin-bench) for later runs.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORES = os.cpu_count() or 1


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build", help="build directory holding tools/vtadmin")
    p.add_argument("--pages", default="10000,100000",
                   help="comma-separated site sizes (default 10000,100000)")
    p.add_argument("--jobs", type=int, default=0,
                   help="threads for record (default: all cores)")
    p.add_argument("--million", action="store_true",
                   help="also 1,000,000 small pages against 100,000 of the same shape")
    p.add_argument("--repeat", type=int, default=1,
                   help="run each measurement R times and keep the fastest (default 1)")
    return p.parse_args()


class Bench:
    def __init__(self, args):
        self.vtadmin = os.path.join(os.path.abspath(args.build), "tools", "vtadmin")
        if not os.access(self.vtadmin, os.X_OK):
            sys.exit("scale_bench: no %s; build first" % self.vtadmin)
        self.work = os.environ.get("VT_BENCH_DIR") or os.path.join(
            tempfile.gettempdir(), "vtadmin-bench")
        os.makedirs(self.work, exist_ok=True)
        self.jobs = args.jobs or CORES
        self.repeat = max(1, args.repeat)
        # Runs of each command that only reads the database (check,
        # orphans, record --changed of an unchanged site, links): they can
        # be repeated on the spot, also inside one whole job.
        self.reads = self.repeat

    def site(self, pages, small):
        """The directory of a generated site, made on first use."""
        name = "site-%d%s" % (pages, "-small" if small else "")
        site = os.path.join(self.work, name)
        done = os.path.join(self.work, name + ".generated")
        if not os.path.exists(done):
            subprocess.run(["rm", "-rf", site], check=True)
            argv = [sys.executable, os.path.join(HERE, "gensite.py"), "--pages", str(pages),
                    "--seed", "1"]
            if small:
                argv += ["--min-size", "512", "--max-size", "1536"]
            out = subprocess.run(argv + [site], check=True, capture_output=True, text=True)
            with open(done, "w") as f:
                f.write(out.stdout)
        with open(done) as f:
            return site, f.read().strip()

    def run(self, argv, stdout=subprocess.DEVNULL, prepare=None, times=None):
        """Runs argv (`times` times, else --repeat times, calling prepare()
        before each run when given): (seconds, peak MB, exit code, error
        text) of the fastest."""
        best = None
        for _ in range(times or self.repeat):
            if prepare is not None:
                prepare()
            # The stores the command before wrote are put on disk first: the
            # kernel writes them back in the background for tens of seconds
            # otherwise, beside the command being timed.
            os.sync()
            start = time.monotonic()
            p = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE)
            err = p.stderr.read()
            _, status, usage = os.wait4(p.pid, 0)
            elapsed = time.monotonic() - start
            code = os.waitstatus_to_exitcode(status)
            result = (elapsed, usage.ru_maxrss / 1024.0, code, err.decode(errors="replace"))
            if best is None or result[0] < best[0]:
                best = result
        return best

    def line(self, pages, label, result, base=None, base_name=""):
        secs, mb, code, err = result
        ratio = "" if base is None else "%6.2fx %s" % (secs / base if base > 0 else 0, base_name)
        note = "" if code in (0, 1) else "  exit %d: %s" % (code, err.strip()[:200])
        print("%9d  %-34s %9.3f %9.1f  %3d cores  %s%s" % (pages, label, secs, mb, CORES, ratio,
                                                          note), flush=True)

    def vt(self, *args):
        return [self.vtadmin] + list(args)

    def full_job(self, site, jobs):
        """init + record + check + orphans, --repeat whole jobs (a record
        repeated on its own would record onto a full database, which is
        other work): each command's fastest run, and the sum of the fastest
        whole job."""
        best = None
        fastest = {}
        order = []
        for _ in range(self.repeat):
            parts = []
            parts.append(("init", self.run(self.vt("init", site, "--force", "--no-vcs",
                                                   "--server-name", "www.example.com", "-q"),
                                           times=1)))
            parts.append(("record -j %d" % jobs,
                          self.run(self.vt("record", "-q", "-j", str(jobs), site), times=1)))
            parts.append(("check", self.run(self.vt("check", "-q", site), times=self.reads)))
            parts.append(("orphans", self.run(self.vt("orphans", site), times=self.reads)))
            for label, r in parts:
                if label not in fastest:
                    order.append(label)
                if label not in fastest or r[0] < fastest[label][0]:
                    fastest[label] = r
            total = sum(r[0] for _, r in parts)
            peak = max(r[1] for _, r in parts)
            worst = max((r for _, r in parts), key=lambda r: r[2] not in (0, 1))
            if best is None or total < best[0]:
                best = (total, peak, worst[2], worst[3])
        return [(label, fastest[label]) for label in order], best

    def store_bytes(self, site):
        """Bytes of the document and link stores, the data check and orphans read."""
        total = 0
        for name in ("vtdb.tr", "vtdb.lk"):
            try:
                total += os.path.getsize(os.path.join(site, ".vantora", name))
            except OSError:
                pass
        return total

    def measure(self, pages, small=False, warm=True):
        """Every measurement of one site, each --repeat times: the rows to
        print, as (label, result, base) with base "cat", "walk" or None, the
        times by key for the million comparison, and what the site holds."""
        site, what = self.site(pages, small)
        find_files = ["find", site, "-path", os.path.join(site, ".vantora"), "-prune", "-o",
                      "-type", "f"]
        if warm:
            self.run(find_files + ["-exec", "cat", "{}", "+"], times=1)
        cat = self.run(find_files + ["-exec", "cat", "{}", "+"])
        walk = self.run(find_files + ["-printf", "%s %T@\n"])
        rows = [("cat of every file", cat, None), ("stat walk (find -printf)", walk, None)]
        # The floors, to compare how the file system itself scales.
        times = {"cat (floor)": cat[0], "stat walk (floor)": walk[0]}
        for jobs in sorted({self.jobs, 1}, reverse=True):
            parts, total = self.full_job(site, jobs)
            for label, r in parts:
                rows.append(("  " + label, r, "cat"))
                if label != "init":
                    times["%s (-j %d job)" % (label.split(" -j")[0], jobs)] = r[0]
            rows.append(("init+record+check+orphans -j %d" % jobs, total, "cat"))
            times["full -j %d" % jobs] = total[0]
        changed = self.run(self.vt("record", "--changed", "-q", site), times=self.reads)
        rows.append(("record --changed (none)", changed, "walk"))
        times["changed"] = changed[0]
        def drop_view():
            # Built each time, not copied from the cache the run before made.
            try:
                os.unlink(os.path.join(site, ".vantora", "vtdb.lv"))
            except FileNotFoundError:
                pass
        raw = self.run(self.vt("links", "--raw", site), prepare=drop_view, times=self.reads)
        rows.append(("links --raw (built)", raw, "cat"))
        times["links"] = raw[0]
        # Not a time: the ratio line of the two sizes shows how much more
        # data the bigger site's stores hold.
        times["store bytes (data)"] = self.store_bytes(site)
        return rows, times, what

    def report(self, pages, rows, what):
        bases = {"cat": rows[0][1][0], "walk": rows[1][1][0]}
        names = {"cat": "cat", "walk": "stat walk"}
        for label, result, base in rows:
            if base is None:
                self.line(pages, label, result)
            else:
                self.line(pages, label, result, bases[base], names[base])
        print("%9s  (%s)" % ("", what), flush=True)

    def size(self, pages, small=False):
        rows, times, what = self.measure(pages, small)
        self.report(pages, rows, what)
        return times

    def pair(self, small_pages, big_pages):
        """The two sites of the million comparison, measured in turns: a
        round of every measurement on the small site, then one on the big
        site, --repeat times, each figure the fastest of its rounds.  A
        shared machine's speed drifts over the minutes one size takes;
        taken in turns, both sizes see the same drift."""
        rounds = self.repeat
        self.repeat = 1
        best = {}
        for r in range(rounds):
            for pages in (small_pages, big_pages):
                rows, times, what = self.measure(pages, small=True, warm=(r == 0))
                if pages not in best:
                    best[pages] = (rows, times, what)
                    continue
                old_rows, old_times, _ = best[pages]
                rows = [min(a, b, key=lambda row: row[1][0]) for a, b in zip(old_rows, rows)]
                times = {k: min(old_times[k], times[k]) for k in times}
                best[pages] = (rows, times, what)
        self.repeat = rounds
        for pages in (small_pages, big_pages):
            rows, _, what = best[pages]
            self.report(pages, rows, what)
        return best[small_pages][1], best[big_pages][1]


def load():
    """The load averages of the last 1, 5 and 15 minutes, as uptime shows them."""
    try:
        return "load average %.2f, %.2f, %.2f" % os.getloadavg()
    except OSError:
        return "load average unknown"


def main():
    args = parse_args()
    b = Bench(args)
    # The machine may be shared: the load beside the figures says how far
    # they can be trusted.
    print("%d cores, %s at the start" % (CORES, load()), flush=True)
    print("%9s  %-34s %9s %9s  %9s  %s" % ("pages", "job", "seconds", "peak MB", "", "ratio"))
    for n in [int(x) for x in args.pages.split(",") if x]:
        b.size(n)
    if args.million:
        small, big = b.pair(100000, 1000000)
        for key in small:
            ratio = big[key] / small[key] if small[key] > 0 else 0
            print("1,000,000 / 100,000 small pages, %-24s %6.2fx  (%d cores)" % (key, ratio, CORES))
    print("%d cores, %s at the end" % (CORES, load()), flush=True)


if __name__ == "__main__":
    main()
