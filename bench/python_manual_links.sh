#!/bin/sh
# Acceptance on a real manual: the Python 3.11 documentation in HTML from
# Debian's python3.11-doc package (installed here when missing), copied as a
# site, recorded with the modern and with the classic link scanning, then
# check (missing documents and missing anchors) and orphans.  Prints the
# counts and every finding, to be confirmed by looking at the files.
#   sh bench/python_manual_links.sh BUILD-DIR
# VT_BENCH_DIR names the work directory (default: $TMPDIR/vtadmin-bench).
set -eu
build=$(cd "${1:?usage: python_manual_links.sh BUILD-DIR}" && pwd)
vtadmin=$build/tools/vtadmin
[ -x "$vtadmin" ] || { echo "python_manual_links: no $vtadmin; build first" >&2; exit 2; }
doc=/usr/share/doc/python3.11/html
if [ ! -f "$doc/index.html" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends python3.11-doc >/dev/null
  else
    echo "python_manual_links: install python3.11-doc first (apt-get install python3.11-doc)" >&2
    exit 2
  fi
fi
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtadmin-bench}/python-manual-links
rm -rf "$work"
mkdir -p "$work"
# The package links its scripts and styles to other packages: copy the files.
cp -RL "$doc" "$work/site"
S=$work/site
for mode in modern classic; do
  if [ "$mode" = classic ]; then flag=--classic-links; else flag=; fi
  "$vtadmin" init "$S" --force --no-vcs --server-name www.example.com $flag -q
  start=$(date +%s.%N)
  "$vtadmin" record -q "$S"
  end=$(date +%s.%N)
  set +e
  "$vtadmin" check "$S" > "$work/check-$mode.txt"
  "$vtadmin" orphans "$S" > "$work/orphans-$mode.txt"
  set -e
  files=$(find "$S" -path "$S/.vantora" -prune -o -type f -print | wc -l)
  echo "$mode: $files files, recorded in $(echo "$end - $start" | bc) s"
  echo "  check:   $(tail -1 "$work/check-$mode.txt")"
  echo "  missing anchors: $(grep -c 'missing anchor' "$work/check-$mode.txt" || true)"
  echo "  orphans: $(wc -l < "$work/orphans-$mode.txt")," \
    "of them in _static: $(grep -c '^/_static/' "$work/orphans-$mode.txt" || true)," \
    "cgi*.html: $(grep -c '/cgi[^/]*\.html$' "$work/orphans-$mode.txt" || true)"
done
echo "findings (modern):"
grep -v ' broken link' "$work/check-modern.txt" || true
echo "outputs in $work"
