#!/bin/sh
# vtadmin check --external against the fixture server on 127.0.0.1
# (tests/support/http_fixture.py): the report in text, JSON and JUnit, the
# exit statuses, the cache between runs, the ignore list, the moves file,
# usage errors, and runs stopped by a signal or killed outright that leave
# a readable cache.  The plain check never asks the server anything.
#   vtadmin_external.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

python3 "$src/tests/support/http_fixture.py" "$tmp/stats" >"$tmp/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$tmp"' EXIT
i=0
while [ ! -s "$tmp/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
B="http://127.0.0.1:$(cat "$tmp/port")"

# requests PATH: how many requests the server has had for PATH.
requests() {
  awk -v p="$1" '$1 == "request" && $4 == p { n += $3 } END { print n + 0 }' "$tmp/stats"
}

S=$tmp/site
mkdir -p "$S/news"
cat >"$S/index.html" <<EOF
<a href="$B/status/202">fine</a> <a href="$B/status/404">gone</a>
<a href="$B/redirect/301/status/200">moved</a> <a href="news/a.html">news</a>
<a href="mailto:webmaster@example.com">mail</a>
EOF
cat >"$S/news/a.html" <<EOF
<a href="$B/status/404#part">gone too</a> <a href="$B/status/410">removed</a>
<a href="../index.html">home</a>
EOF
run 0 init "$S" -q
run 0 record "$S" -q

# --- the plain check stays offline ---
before=$(wc -c <"$tmp/stats")
run 0 check "$S"
[ "$(wc -c <"$tmp/stats")" -eq "$before" ] && ok || fail "the plain check made requests"

# --- text report ---
run 1 check "$S" --external
has "404 line" "$tmp/out" "$B/status/404: HTTP 404"
has "410 line" "$tmp/out" "$B/status/410: HTTP 410"
has "moved warning" "$tmp/out" "$B/redirect/301/status/200: warning: moved permanently to $B/status/200"
hasnt "good link not listed" "$tmp/out" "$B/status/202:"
hasnt "mailto never tried" "$tmp/out" "mailto"
# The documents that name a broken link follow it, one a line.
awk -v u="$B/status/404: HTTP 404" '$0 == u { getline a; getline b; print a; print b }' \
  "$tmp/out" >"$tmp/docs"
printf '  /index.html\n  /news/a.html\n' >"$tmp/want"
equal "documents of the 404" "$tmp/want" "$tmp/docs"
has "summary" "$tmp/out" "4 external links checked (0 from the cache): 2 broken, 1 moved"
[ "$(requests /status/202)" -eq 1 ] && ok || fail "HEAD once for a good link"
grep -q "^agent vtadmin/1\.[0-9.]* (link check)$" "$tmp/stats" && ok || fail "user agent: $(grep agent "$tmp/stats")"
run 1 check "$S" --external --verbose
has "verbose lists good links" "$tmp/out" "$B/status/202: ok"

# --- the cache: a second run asks nothing; --no-cache asks again ---
test -f "$S/.vantora/external.cache" && ok || fail "no cache file"
head -1 "$S/.vantora/external.cache" | grep -q '^# vantora external link cache 1$' && ok ||
  fail "cache header"
run 1 check "$S" --external
has "from the cache" "$tmp/out" "4 external links checked (4 from the cache)"
[ "$(requests /status/202)" -eq 1 ] && ok || fail "a cached result was asked again"
run 1 check "$S" --external --no-cache -q
[ "$(requests /status/202)" -eq 2 ] && ok || fail "--no-cache did not ask again"
hasnt "-q: no summary" "$tmp/out" "external links checked"
run 1 check "$S" --external --max-age 0
[ "$(requests /status/202)" -eq 3 ] && ok || fail "--max-age 0 reused a result"

# --- named documents and folders ---
run 1 check "$S" /news/ --external
has "folder: its links" "$tmp/out" "$B/status/410"
hasnt "folder: not the others" "$tmp/out" "redirect"
run 1 check "$S" /index.html --external
has "named document" "$tmp/out" "3 external links checked"
hasnt "named document: not the others" "$tmp/out" "/status/410"

# --- JSON and JUnit ---
run 1 check "$S" --external --json
json "json counts" 'd["checked"] == 4 and d["broken"] == 2 and d["moved"] == 1 and d["fromCache"] == 4'
json "json result" '[r for r in d["results"] if r["url"].endswith("/status/404")][0]["documents"] == ["/index.html", "/news/a.html"]'
json "json moved" '[r for r in d["results"] if r["outcome"] == "moved"][0]["movedTo"].endswith("/status/200")'
run 1 check "$S" --external --format junit
if python3 - "$tmp/out" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
cases = root.findall(".//testcase")
failed = [c for c in cases if c.find("failure") is not None]
sys.exit(0 if len(cases) == 4 and len(failed) == 2 and root.get("failures") == "2" else 1)
PY
then ok; else fail "junit: $(head -c 800 "$tmp/out")"; fi

# --- the moves file: permanent redirects as old;new lines ---
run 1 check "$S" --external --moves "$tmp/moves"
printf '%s;%s\n' "$B/redirect/301/status/200" "$B/status/200" >"$tmp/want"
equal "moves file" "$tmp/want" "$tmp/moves"

# --- the ignore list ---
cat >"$S/.vantora/ignore" <<EOF
# links we know about
^http://127\.0\.0\.1:[0-9]+/status/4
EOF
run 0 check "$S" --external
has "ignored" "$tmp/out" "0 broken, 1 moved, 2 ignored"
printf '%s\n' "$B/redirect/*" >"$S/.vantora/ignore"
run 1 check "$S" --external
has "glob ignored" "$tmp/out" "1 ignored"
printf '^http://(\n' >"$S/.vantora/ignore"
run 2 check "$S" --external && oneline "bad ignore pattern" && has "bad pattern" "$tmp/err" "ignore:1:"
rm "$S/.vantora/ignore"
# --ignore adds patterns; an ignored document is not checked, so a link
# that only it names is not tried.
run 1 check "$S" --external --ignore '/news/*'
has "ignored document" "$tmp/out" "3 external links checked (3 from the cache): 1 broken, 1 moved"
hasnt "ignored document's link" "$tmp/out" "/status/410"
run 0 check "$S" --external --ignore "$B/status/4*"
has "--ignore for URLs" "$tmp/out" "0 broken, 1 moved, 2 ignored"

# --- usage errors ---
while IFS='|' read -r label args text; do
  # shellcheck disable=SC2086
  run 2 check "$S" $args && oneline "$label" && has "$label" "$tmp/err" "$text"
done <<EOF2
per-host zero|--external --per-host 0|--per-host takes a number
concurrency text|--external --max-concurrency lots|--max-concurrency takes a number
timeout zero|--external --timeout 0|--timeout takes seconds
negative delay|--external --delay -1|--delay takes seconds
bad age|--external --max-age 3w|--max-age takes an age
bad format|--external --format xml|--format takes text, json or junit
option without external|--per-host 3|--per-host needs --external
moves and json|--external --moves - --json|--moves - prints the moves
unknown document|/nothing.html --external|no such document
EOF2

# --- a signal stops the check; the results so far are kept ---
cat >"$S/index.html" <<EOF
<a href="$B/status/201">quick</a> <a href="$B/slow/20">slow</a>
<a href="$B/slow/21">slow</a>
EOF
run 0 record "$S" -q
rm -f "$S/.vantora/external.cache"
wait_cache() {
  i=0
  while ! grep -q "/status/201" "$S/.vantora/external.cache" 2>/dev/null && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
# Three at once: the slow ones must not hold back the quick one.
"$VT" check "$S" /index.html --external --per-host 3 --timeout 60 >"$tmp/bgout" 2>"$tmp/bgerr" &
pid=$!
wait_cache
# The site is not locked while the network is asked.
run 0 list "$S" && has "site usable during the check" "$tmp/out" "/index.html"
kill -TERM $pid
set +e
wait $pid
got=$?
set -e
[ $got -eq 3 ] && ok || fail "interrupted check exited $got"
has "interrupted" "$tmp/bgerr" "interrupted: 1 of 3 external links checked"
has "interrupted report" "$tmp/bgout" "1 external link checked (0 from the cache): 0 broken, 0 moved, 2 not checked"
grep -q "^$B/status/201	ok	201	" "$S/.vantora/external.cache" && ok || fail "cache after a signal"

# --- killed outright: the cache is still whole ---
rm -f "$S/.vantora/external.cache"
"$VT" check "$S" /index.html --external --per-host 3 --timeout 60 >/dev/null 2>&1 &
pid=$!
wait_cache
kill -KILL $pid
wait $pid 2>/dev/null || true
head -1 "$S/.vantora/external.cache" | grep -q '^# vantora external link cache 1$' && ok ||
  fail "cache header after kill -9"
n=$(requests /status/201)
cat >"$S/index.html" <<EOF
<a href="$B/status/201">quick</a>
EOF
run 0 record "$S" -q
run 0 check "$S" /index.html --external
has "cache used after kill -9" "$tmp/out" "(1 from the cache)"
[ "$(requests /status/201)" -eq "$n" ] && ok || fail "asked again after kill -9"

finish
