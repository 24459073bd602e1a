#!/bin/sh
# Acceptance run of vtadmin's reports on a real manual: the Python 3.11
# documentation as Debian ships it (python3.11-doc, installed through
# apt-get when missing).  Records the HTML tree as a site, then prints the
# size and time of the link view, checks that it lists each page once,
# and runs orphans with the Sphinx ignore list of examples/sphinx-ignore,
# which must exit 0.  Not a unit test: it needs the package and a minute.
#   sh bench/python_manual.sh BUILD-DIR
# VT_BENCH_DIR names the work directory (default: $TMPDIR/vtadmin-bench).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: python_manual.sh BUILD-DIR}" && pwd)
vtadmin=$build/tools/vtadmin
[ -x "$vtadmin" ] || { echo "python_manual: no $vtadmin; build first" >&2; exit 2; }
manual=/usr/share/doc/python3.11/html
if [ ! -d "$manual" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends python3.11-doc >/dev/null
fi
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtadmin-bench}
mkdir -p "$work"
site=$work/python-manual
rm -rf "$site"
# A copy with the links followed: Debian links some of the manual's
# files to other packages' folders.
cp -RL "$manual" "$site"

timed() {
  label=$1
  shift
  python3 - "$label" "$work/python-out" "$@" <<'PY'
import os, subprocess, sys, time
label, out, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.monotonic()
with open(out, "wb") as f:
    p = subprocess.Popen(argv, stdout=f, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
code = os.waitstatus_to_exitcode(status)
print("%-24s exit %d %8.3f s %8.1f MB peak %10.2f MB out" % (label, code, time.monotonic() - start,
      usage.ru_maxrss / 1024.0, os.path.getsize(out) / 1e6), flush=True)
if err:
    sys.stderr.write(err.decode(errors="replace")[:600])
PY
}

echo "Python 3.11 manual, $(find "$site" -type f | wc -l) files, $(nproc) cores"
"$vtadmin" init "$site" --server-name docs.python.org -q
timed "record" "$vtadmin" record "$site"
timed "links" "$vtadmin" links "$site"
cp "$work/python-out" "$work/python-links.txt"
lines=$(wc -l < "$work/python-links.txt")
size=$(wc -c < "$work/python-links.txt")
# Each page once: no path is expanded (shown without a mark) twice.
twice=$(grep -v '\[' "$work/python-links.txt" | sed 's/^ *//; s/^(depth [0-9]*) //' | sort | uniq -d | wc -l)
index=$(grep -c '^ */index.html ' "$work/python-links.txt" || true)
echo "links text: $size bytes, $lines lines, pages expanded twice: $twice, /index.html named $index times (expanded once, the rest [seen])"
timed "links --json" "$vtadmin" links --json "$site"
timed "links --dot" "$vtadmin" links --dot "$site"
timed "links --dot --folders" "$vtadmin" links --dot --folders "$site"
timed "check" "$vtadmin" check "$site"
tail -1 "$work/python-out"
timed "orphans (no list)" "$vtadmin" orphans "$site"
echo "orphans without an ignore list: $(wc -l < "$work/python-out")"
cp "$src/examples/sphinx-ignore" "$site/.vantora/ignore"
timed "orphans (sphinx-ignore)" "$vtadmin" orphans "$site"
echo "orphans left: $(wc -l < "$work/python-out")"
sed 's/^/  /' "$work/python-out" | head -20
status=0
[ "$size" -lt 2000000 ] || { echo "FAIL: the link view text is $size bytes, not under 2 MB"; status=1; }
[ "$twice" -eq 0 ] || { echo "FAIL: $twice pages are expanded more than once"; status=1; }
"$vtadmin" orphans "$site" -q > /dev/null || { echo "FAIL: orphans with the Sphinx ignore list exits $?"; status=1; }
[ $status -eq 0 ] && echo "python_manual: all acceptance checks passed"
exit $status
