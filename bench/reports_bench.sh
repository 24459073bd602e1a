#!/bin/sh
# Benchmark of vtadmin's reports on a generated site (50,000 pages by
# default): the size, wall time and peak memory (the child's maximum
# resident set, from wait4) of the readable link view as text, as JSON and
# as a folder graph, of the library's raw view, and of check and orphans.
# The site is generated once by bench/gensite.py and recorded once; later
# runs reuse it.
#   sh bench/reports_bench.sh BUILD-DIR [PAGES]
# BUILD-DIR is a build without sanitizers (Release or RelWithDebInfo).
# VT_BENCH_DIR names the work directory (default: $TMPDIR/vtadmin-bench).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: reports_bench.sh BUILD-DIR [PAGES]}" && pwd)
pages=${2:-50000}
vtadmin=$build/tools/vtadmin
[ -x "$vtadmin" ] || { echo "reports_bench: no $vtadmin; build first" >&2; exit 2; }
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtadmin-bench}
mkdir -p "$work"
site=$work/reports-$pages
if [ ! -f "$site/.recorded" ]; then
  rm -rf "$site"
  python3 "$src/bench/gensite.py" --pages "$pages" --seed 1 "$site" > "$work/reports-gen-$pages.txt"
  "$vtadmin" init "$site" --no-vcs --server-name www.example.com -q
  "$vtadmin" record "$site" -q || [ $? -eq 1 ]
  touch "$site/.recorded"
fi

# measure LABEL ARGS...: runs vtadmin with ARGS, its output to a file, and
# prints one line of the table: seconds, peak MB, output MB and lines.
measure() {
  label=$1
  shift
  python3 - "$label" "$work/reports-out" "$vtadmin" "$@" <<'PY'
import os, subprocess, sys, time
label, out, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.monotonic()
with open(out, "wb") as f:
    p = subprocess.Popen(argv, stdout=f, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
elapsed = time.monotonic() - start
code = os.waitstatus_to_exitcode(status)
size = os.path.getsize(out)
lines = sum(1 for _ in open(out, "rb"))
note = "" if code in (0, 1) else "  exit %d: %s" % (code, err.decode(errors="replace").strip()[:200])
print("%-28s %9.3f %9.1f %10.2f %10d%s" % (label, elapsed, usage.ru_maxrss / 1024.0,
      size / 1e6, lines, note), flush=True)
PY
}

echo "$pages pages, $(nproc) cores"
echo "command                        seconds   peak MB  output MB      lines"
measure "links (text)" links "$site"
measure "links --json" links --json "$site"
measure "links --dot --folders" links --dot --folders "$site"
measure "links --depth 3" links --depth 3 "$site"
measure "links --raw" links --raw "$site"
measure "check" check "$site"
measure "check --by-target" check --by-target "$site"
measure "orphans" orphans "$site"
rm -f "$work/reports-out"
