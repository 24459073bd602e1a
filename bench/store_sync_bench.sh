#!/bin/sh
# What crash safety costs on the disk: the repair marker written before a
# store's first change and the forced writes (fsync) of the stores, the
# marker and their folder, on record, record --changed, put and mv
# --fix-links of a generated site; and the first open of a copied site,
# whose stores no longer match their seals and so each get one pass of
# Berkeley DB's verifier.
#
# Each operation runs on a fresh copy of the recorded site, REPEATS times,
# once as it is and once with fsync and its kin made to return at once (a
# small preloaded library built here), so that the difference is what the
# forced writes cost.  The copies are sealed again (vtadmin doctor) before
# they are timed, so that no verifier pass is counted in them.  With strace
# installed, the fsync calls of one run are counted too.  Prints one line
# per operation: the median wall times, their difference, and the calls.
#
#   sh bench/store_sync_bench.sh BUILD-DIR [PAGES] [REPEATS]
# (default 10000 pages, 3 repeats).  BUILD-DIR is a build without
# sanitizers.  VT_BENCH_DIR names the work directory (default
# $TMPDIR/store-sync-bench); put it on the disk to be measured (a tmpfs
# forces nothing, and shows no cost).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: store_sync_bench.sh BUILD-DIR [PAGES] [REPEATS]}" && pwd)
pages=${2:-10000}
repeats=${3:-3}
vt=$build/tools/vtadmin
[ -x "$vt" ] || { echo "store_sync_bench: no $vt; build first" >&2; exit 2; }
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/store-sync-bench}
mkdir -p "$work"
unset VT_DOC_ROOT

# The library that makes forced writes return at once.
cat > "$work/nosync.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
void sync(void) {}
int sync_file_range(int fd, off64_t o, off64_t n, unsigned int f) {
  (void)fd; (void)o; (void)n; (void)f; return 0;
}
C
cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c"

site=$work/site-$pages
if [ ! -f "$site/.vantora/vtdb.tr" ]; then
  rm -rf "$site"
  python3 "$src/bench/gensite.py" --pages "$pages" --seed 1 "$site" >/dev/null
  "$vt" init "$site" -q --server-name www.example.com
  "$vt" record "$site" -q
fi
page=$(cd "$site" && find . -name '*.html' -path './*/*' | sort | head -1 | sed 's|^\.||')
printf '<html><title>New</title><a href="%s">x</a></html>\n' "$page" > "$work/new.html"

# fresh: a copy of the recorded site in $work/t, sealed again.
fresh() {
  rm -rf "$work/t"
  cp -Rp "$site" "$work/t"
  "$vt" doctor "$work/t" -q >/dev/null 2>&1 || true
}

# prepare OP: what the site needs before OP runs.
prepare() {
  case $1 in
    changed) find "$work/t" -name '*.html' | sort | head -100 | while read -r f; do
        echo "<!-- changed -->" >> "$f"
      done ;;
  esac
}

# args OP: the vtadmin arguments of OP on $work/t.
args() {
  case $1 in
    record) echo "record $work/t -q" ;;
    changed) echo "record $work/t --changed -q" ;;
    put) echo "put $work/t $page $work/new.html -q" ;;
    mv) echo "mv $work/t $page /moved/ --fix-links -q" ;;
  esac
}

# ms [PRELOAD] ARGS...: the wall time of one vtadmin run, in milliseconds.
ms() {
  preload=$1
  shift
  python3 - "$preload" "$vt" "$@" <<'PY'
import os, subprocess, sys, time
preload, argv = sys.argv[1], sys.argv[2:]
env = dict(os.environ)
if preload:
    env["LD_PRELOAD"] = preload
start = time.monotonic()
r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
ms = (time.monotonic() - start) * 1000
if r.returncode not in (0, 1):  # 1: findings (check), not a failure
    sys.exit("store_sync_bench: %s exited %d" % (" ".join(argv[1:3]), r.returncode))
print("%.0f" % ms)
PY
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

fsyncs() {
  if ! command -v strace >/dev/null 2>&1; then
    echo "-"
    return
  fi
  fresh
  prepare "$1"
  # shellcheck disable=SC2046
  strace -f -qq -c -e trace=fsync,fdatasync -o "$work/strace" "$vt" $(args "$1") >/dev/null 2>&1 ||
    true
  awk '$NF == "fsync" || $NF == "fdatasync" { n += $4 } END { print n + 0 }' "$work/strace"
}

fs=$(df -T "$work" | awk 'NR == 2 { print $2 }')
echo "store_sync_bench: $pages pages, $repeats runs each, $(nproc) cores, work directory on $fs"
printf '%-26s %12s %12s %12s %8s\n' operation "forced ms" "unforced ms" "cost ms" fsyncs
for op in record changed put mv; do
  for mode in forced unforced; do
    preload=""
    [ "$mode" = unforced ] && preload=$work/nosync.so
    i=0
    while [ "$i" -lt "$repeats" ]; do
      fresh
      prepare "$op"
      # shellcheck disable=SC2046
      ms "$preload" $(args "$op")
      i=$((i + 1))
    done | median > "$work/$mode"
  done
  f=$(cat "$work/forced")
  u=$(cat "$work/unforced")
  printf '%-26s %12s %12s %12s %8s\n' "$op" "$f" "$u" "$((f - u))" "$(fsyncs "$op")"
done

# The first open of a copied site: every store it opens is verified once
# (its seal names another file), then sealed; the second open reads the
# seal only.
printf '%-26s %12s %12s %12s\n' command "first ms" "again ms" "verify ms"
for cmd in list state check; do
  first=$(i=0; while [ "$i" -lt "$repeats" ]; do
      rm -rf "$work/t"
      cp -R "$site" "$work/t"  # new files: the seals no longer match
      ms "" "$cmd" "$work/t"
      i=$((i + 1))
    done | median)
  again=$(i=0; while [ "$i" -lt "$repeats" ]; do ms "" "$cmd" "$work/t"; i=$((i + 1)); done | median)
  printf '%-26s %12s %12s %12s\n' "$cmd on a copy" "$first" "$again" "$((first - again))"
done
ls -l "$site/.vantora" | awk '/vtdb\.(tr|st|lk)$/ { printf "  %s %d bytes\n", $NF, $5 }'
