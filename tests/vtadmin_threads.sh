#!/bin/sh
# vtadmin record on several threads: a generated site recorded with -j 1
# and with more threads (and one per core, the default) gives the same
# listings, link view, check and orphans; record --changed on threads
# records exactly the changed documents; -j refuses what is not a number
# of threads.
#   vtadmin_threads.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

# Everything the database says about a site.
snapshot() {
  {
    "$VT" list "$1"; "$VT" tree "$1"; "$VT" state "$1"
    "$VT" check "$1"; "$VT" orphans "$1"; "$VT" links "$1" --raw
  } > "$2" 2>&1 || true
}

S=$tmp/gen
python3 "$src/bench/gensite.py" --pages 300 --seed 11 "$S" >/dev/null
for j in 1 5 default; do
  run 0 init "$S" -q --force --server-name www.example.com
  if [ "$j" = default ]; then run 0 record "$S" --json; else run 0 record "$S" -j "$j" --json; fi
  json "record -j $j" 'd["recorded"] > 300 and d["failed"] == 0'
  snapshot "$S" "$tmp/snap-$j"
done
equal "-j 5 and -j 1" "$tmp/snap-1" "$tmp/snap-5"
equal "one thread per core and -j 1" "$tmp/snap-1" "$tmp/snap-default"

# The raw link view built on one thread and with the document store read
# on a second one: the same view and the same cache.
for j in 1 3; do
  rm -f "$S/.vantora/vtdb.lv"
  "$VT" links "$S" --raw -j "$j" > "$tmp/raw-$j" 2>&1 || true
  cp "$S/.vantora/vtdb.lv" "$tmp/cache-$j"
done
equal "links --raw -j 3 and -j 1" "$tmp/raw-1" "$tmp/raw-3"
equal "the caches of links --raw -j 3 and -j 1" "$tmp/cache-1" "$tmp/cache-3"
run 2 links "$S" -j 2
has "links -j without --raw refused" "$tmp/err" "-j goes with --raw"

# Changes recorded on threads: two pages edited, one new, one gone.
sleep 1
printf '<html><title>Edited</title><a href="/index.html">home</a></html>\n' > "$S/index.html"
printf '<html><title>New page</title><a href="/gone.html">x</a></html>\n' > "$S/new.html"
first=$(cd "$S" && find . -name 'page*.html' | sort | head -1 | sed 's|^\.||')
printf '<html><title>Also edited</title></html>\n' > "$S$first"
last=$(cd "$S" && find . -name 'page*.html' | sort | tail -1 | sed 's|^\.||')
rm "$S$last"
run 0 record "$S" --changed -j 4 --json
json "record --changed -j 4" 'd["recorded"] == 3 and d["removed"] == 1'
snapshot "$S" "$tmp/snap-changed"
run 0 init "$S" -q --force --server-name www.example.com
run 0 record "$S" -j 1 -q
snapshot "$S" "$tmp/snap-full"
equal "--changed on threads and a full record on one" "$tmp/snap-full" "$tmp/snap-changed"

for bad in 0 -3 x 2x 100000; do
  run 2 record "$S" -j "$bad"
  has "-j $bad refused" "$tmp/err" "-j takes a number of threads"
  run 2 links "$S" --raw -j "$bad"
  has "links -j $bad refused" "$tmp/err" "-j takes a number of threads"
done
finish
