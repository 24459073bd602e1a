#!/bin/sh
# Benchmarks of vtadmin on generated sites: a full record, record --changed
# with nothing changed, check, links (built, then from the cache), orphans
# and a folder rename with --fix-links (its dry run, then the real run), each with its wall time and peak memory (the child's maximum
# resident set, from wait4).  Sites are generated once by bench/gensite.py
# and kept in the work directory for later runs.
#   sh bench/vtadmin_bench.sh BUILD-DIR [PAGES...]     (default 1000 10000 100000)
# BUILD-DIR is a build without sanitizers (Release or RelWithDebInfo).
# VT_BENCH_DIR names the work directory (default: $TMPDIR/vtadmin-bench).
# VT_BENCH_VCS=1 adds a full record with version control.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: vtadmin_bench.sh BUILD-DIR [PAGES...]}" && pwd)
shift
sizes=${*:-1000 10000 100000}
vtadmin=$build/tools/vtadmin
[ -x "$vtadmin" ] || { echo "vtadmin_bench: no $vtadmin; build first" >&2; exit 2; }
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtadmin-bench}
mkdir -p "$work"

# measure LABEL PAGES ARGS...: runs vtadmin with ARGS, output discarded,
# and prints one line of the table.
measure() {
  label=$1
  pages=$2
  shift 2
  python3 - "$label" "$pages" "$vtadmin" "$@" <<'PY'
import os, subprocess, sys, time
label, pages, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.monotonic()
p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
err = p.stderr.read()
_, status, usage = os.wait4(p.pid, 0)
elapsed = time.monotonic() - start
code = os.waitstatus_to_exitcode(status)
note = "" if code in (0, 1) else "  exit %d: %s" % (code, err.decode(errors="replace").strip()[:200])
print("%8s  %-26s %9.3f %10.1f%s" % (pages, label, elapsed, usage.ru_maxrss / 1024.0, note), flush=True)
PY
}

echo "   pages  command                      seconds    peak MB"
for n in $sizes; do
  site=$work/site-$n
  if [ ! -f "$site/.generated" ]; then
    rm -rf "$site"
    python3 "$src/bench/gensite.py" --pages "$n" --seed 1 "$site" > "$work/gen-$n.txt"
    touch "$site/.generated"
  fi
  "$vtadmin" init "$site" --force --no-vcs --server-name www.example.com -q
  measure "record (full, no VCS)" "$n" record -q "$site"
  measure "record --changed (none)" "$n" record --changed -q "$site"
  measure "check" "$n" check -q "$site"
  measure "links (built)" "$n" links "$site"
  measure "links (cached)" "$n" links "$site"
  measure "orphans" "$n" orphans "$site"
  # A folder rename that rewrites the links to it, on a copy: the dry run
  # that lists every edit, then the real run.
  folder=$(cd "$site" && ls -d -- */ | grep -v '^images/$' | head -n 1)
  rm -rf "$work/change-$n"
  cp -R "$site" "$work/change-$n"
  "$vtadmin" init "$work/change-$n" --force --no-vcs --server-name www.example.com -q
  "$vtadmin" record -q "$work/change-$n"
  docs=$("$vtadmin" list "$work/change-$n" "/$folder" | wc -l)
  measure "rename -n --fix-links" "$n" rename "$work/change-$n" "/$folder" "/moved/$folder" --fix-links -n
  measure "rename --fix-links" "$n" rename "$work/change-$n" "/$folder" "/moved/$folder" --fix-links
  echo "         (the folder renamed: /$folder, $docs documents)"
  rm -rf "$work/change-$n"
  if [ "${VT_BENCH_VCS:-0}" = 1 ]; then
    rm -rf "$work/vcs-$n"
    cp -R "$site" "$work/vcs-$n"
    "$vtadmin" init "$work/vcs-$n" --force --vcs --server-name www.example.com -q
    measure "record (full, VCS)" "$n" record -q "$work/vcs-$n"
    measure "record --changed (VCS)" "$n" record --changed -q "$work/vcs-$n"
    rm -rf "$work/vcs-$n"
  fi
  echo "         ($(cat "$work/gen-$n.txt"))"
done
