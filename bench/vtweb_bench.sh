#!/bin/sh
# Page times of the web front end, through lighttpd as a browser gets
# them (curl's total time, the median of several requests), on the example
# site and on a 10,000-page generated site (bench/gensite.py --pages 10000
# --seed 1), both recorded under version control.
#   sh bench/vtweb_bench.sh BUILD-DIR [PAGES]          (default 10000)
# BUILD-DIR is a build without sanitizers.  VT_BENCH_DIR names the work
# directory (default: $TMPDIR/vtweb-bench), where the sites are kept for
# later runs; VT_BENCH_RUNS the requests per page (default 5).  Targets: 200 ms on the example site, 2 s on the large
# one, for every page but the whole-site link tree and picture.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: vtweb_bench.sh BUILD-DIR [PAGES]}" && pwd)
pages=${2:-10000}
runs=${VT_BENCH_RUNS:-5}
vtadmin=$build/tools/vtadmin
[ -x "$build/tools/vtweb/vtweb" ] || { echo "vtweb_bench: no vtweb in $build; build first" >&2; exit 2; }
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtweb-bench}
mkdir -p "$work"
printf 'bench:%s\n' "$(openssl passwd -apr1 bench)" > "$work/htpasswd"

# site NAME: makes and records the site; prints nothing.
make_example() {
  [ -d "$work/example/.vantora" ] && return 0
  rm -rf "$work/example"
  cp -R "$src/examples/site" "$work/example"
  "$vtadmin" init "$work/example" --server-name www.example.com --vcs >/dev/null
  "$vtadmin" record "$work/example" >/dev/null
}
make_generated() {
  [ -d "$work/generated/.vantora" ] && return 0
  rm -rf "$work/generated"
  python3 "$src/bench/gensite.py" --pages "$pages" --seed 1 "$work/generated" >/dev/null
  "$vtadmin" init "$work/generated" --server-name www.example.com --vcs >/dev/null
  "$vtadmin" record "$work/generated" >/dev/null
}

# A server still running when the script stops (a failed request) goes too.
server_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null' EXIT

# serve SITE: starts the server; sets url and server_pid.
serve() {
  # The output of the server before is removed first: the new server's
  # shell truncates the file only once it runs, and until then the URL of
  # the last run would be read.
  rm -f "$work/serve.out"
  sh "$src/scripts/serve" "$1" --port 0 --htpasswd "$work/htpasswd" \
     --vtweb "$build/tools/vtweb/vtweb" --vtadmin "$vtadmin" > "$work/serve.out" 2>&1 &
  server_pid=$!
  i=0 url=""
  while [ -z "$url" ]; do
    i=$((i + 1)); [ $i -lt 200 ] || { echo "vtweb_bench: serve did not start:" >&2; cat "$work/serve.out" >&2; exit 1; }
    sleep 0.1
    url=$(sed -n 's/^serving .* at \(http:[^ ]*\)\/vtweb.*/\1/p' "$work/serve.out" 2>/dev/null)
  done
}

# time_page LABEL PAGE: the median time of `runs` GETs, in milliseconds.
time_page() {
  python3 - "$url/vtweb/$2" "$runs" <<'PY'
import statistics, subprocess, sys
url, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-u", "bench:bench", "-w",
                          "%{http_code} %{time_total}", url], capture_output=True, text=True).stdout
    code, t = out.split()
    if code != "200":
        sys.exit(f"{url}: status {code}")
    times.append(float(t) * 1000)
print(f"{statistics.median(times):.0f}")
PY
}

# A document of each site with a history of two revisions, left unlocked.
history() {
  site=$1; doc=$2
  tok=$(curl -s -u bench:bench "$url/vtweb/overview" | sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' | head -1)
  curl -s -o /dev/null -u bench:bench --data-urlencode "token=$tok" --data-urlencode "path=$doc" "$url/vtweb/lock"
  text=$(cat "$site$doc")
  curl -s -o /dev/null -u bench:bench --data-urlencode "token=$tok" --data-urlencode "path=$doc" \
       --data-urlencode "text=$text
<p>edited</p>" --data-urlencode "message=bench" "$url/vtweb/save"
  curl -s -o /dev/null -u bench:bench --data-urlencode "token=$tok" --data-urlencode "path=$doc" "$url/vtweb/unlock"
}

run_site() {
  name=$1; site=$2; doc=$3; dir=$4
  serve "$site"
  history "$site" "$doc"
  enc=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$doc")
  encdir=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$dir")
  for entry in \
      "overview|overview" \
      "browse /|browse?dir=/" \
      "browse a folder|browse?dir=$encdir" \
      "search|browse?q=index" \
      "document page|doc?path=$enc" \
      "edit|edit?path=$enc" \
      "revision text|revision?path=$enc&rev=1.1" \
      "difference|diff?path=$enc&from=1.1&to=1.2" \
      "broken links|broken" \
      "orphans|orphans" \
      "link tree, depth 3|tree?depth=3" \
      "folder picture|graph.svg?dir=$encdir" \
      "rename preview|change?op=rename&path=$enc&to=/renamed.html" \
      "remove preview|change?op=remove&path=$enc" \
      "whole-site link tree, depth 10|tree?depth=10" \
      "whole-site picture|graph.svg?dir=/"; do
    label=${entry%%|*}; page=${entry#*|}
    if [ "$label" = "whole-site picture" ] && [ "$name" != example ]; then
      printf '%-32s %-10s %s\n' "$label" "$name" "(refused: too large for a picture)"
      continue
    fi
    printf '%-32s %-10s %6s ms\n' "$label" "$name" "$(time_page "$label" "$page")"
  done
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

echo "vtweb page times, median of $runs requests through lighttpd; $(nproc) cores"
make_example
run_site example "$work/example" /news/2024-autumn.html /news/
make_generated
# A folder of a size people draw: the first, in path order, with 15 to 40
# HTML documents below it.
gdir=$(python3 - "$work/generated" <<'PY'
import os, sys
root = sys.argv[1]
for d, subs, files in sorted(os.walk(root)):
    subs[:] = sorted(s for s in subs if s not in ("RCS",) and not s.startswith("."))
    n = sum(f.endswith(".html") for _, _, fs in os.walk(d) for f in fs)
    if d != root and 15 <= n <= 40:
        print(d[len(root):] + "/")
        break
PY
)
run_site "$pages" "$work/generated" /index.html "$gdir"
