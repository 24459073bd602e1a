#!/bin/sh
# vtadmin on the example site: the outputs of init, record and every
# listing and report command, compared with the expected texts, the JSON
# forms, and the same bytes from a second copy of the site.
#   vtadmin_example.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

newsite site
S=$tmp/site

# --- init and record ---
run 0 init "$S" --server-name www.example.com && same init.txt "$tmp/out"
test -f "$S/.vantora/vt.cfg" && ok || fail "init wrote no .vantora/vt.cfg"
run 2 init "$S" && oneline "init over a database" && has "init refusal" "$tmp/err" "--force"
run 0 init "$S" --force --server-name www.example.com && same init.txt "$tmp/out"
run 0 record "$S" && same record.txt "$tmp/out"
test -s "$tmp/err" && fail "record wrote to stderr without a terminal: $(cat "$tmp/err")" || ok

# --- listings and reports, compared with the expected texts ---
listings() {
  # $1: site, $2: directory for the outputs
  mkdir -p "$2"
  run 0 list "$1" && cp "$tmp/out" "$2/list.txt"
  run 0 list "$1" /news && cp "$tmp/out" "$2/list-news.txt"
  run 0 tree "$1" && cp "$tmp/out" "$2/tree.txt"
  run 0 tree "$1" /team/ && cp "$tmp/out" "$2/tree-team.txt"
  run 0 state "$1" && notimes < "$tmp/out" > "$2/state.txt"
  run 0 info "$1" && cp "$tmp/out" "$2/info.txt"
  run 1 check "$1" && cp "$tmp/out" "$2/check.txt"
  run 1 orphans "$1" && cp "$tmp/out" "$2/orphans.txt"
  run 0 links "$1" && cp "$tmp/out" "$2/links.txt"
  run 0 links "$1" --raw && cp "$tmp/out" "$2/links-raw.txt"
  run 0 links "$1" /news/index.html && cp "$tmp/out" "$2/links-news.txt"
  run 0 links "$1" --dot && cp "$tmp/out" "$2/links.dot"
  run 0 links "$1" --dot --folders && cp "$tmp/out" "$2/links-folders.dot"
  run 0 links "$1" --depth 1 && cp "$tmp/out" "$2/links-depth1.txt"
  run 1 check "$1" --by-target && cp "$tmp/out" "$2/check-by-target.txt"
  run 1 check "$1" --format junit && cp "$tmp/out" "$2/check-junit.xml"
  for f in list tree state check orphans links info; do
    run_status=0
    case $f in check|orphans) run_status=1 ;; esac
    run $run_status $f "$1" --json && cp "$tmp/out" "$2/$f.json"
  done
}
listings "$S" "$tmp/one"
for f in list.txt list-news.txt tree.txt tree-team.txt state.txt info.txt check.txt \
         check-by-target.txt check-junit.xml orphans.txt links.txt links-raw.txt \
         links-news.txt links-depth1.txt links.dot links-folders.dot; do
  same "$f" "$tmp/one/$f"
done

# The same site elsewhere gives the same bytes; the second link view of a
# site comes from the cache and is the same too.
newsite site2
run 0 init "$tmp/site2" --server-name www.example.com
run 0 record "$tmp/site2"
listings "$tmp/site2" "$tmp/two"
for f in "$tmp"/one/*; do equal "second copy: $(basename "$f")" "$f" "$tmp/two/$(basename "$f")"; done
test -f "$tmp/site2/.vantora/vtdb.lv" && ok || fail "no link-view cache after links"

# --- JSON forms ---
cp "$tmp/one/check.json" "$tmp/out"
json "check --json" 'd["broken"] == [{"document": "/products/widget.html", "line": 5, "target": "/products/datasheets/lantern-data.html", "element": "a", "text": "technical data", "kind": "missing document"}] and d["checked"] == 14 and d["targets"] == 1'
cp "$tmp/one/orphans.json" "$tmp/out"
json "orphans --json" 'd == {"orphans": ["/drafts/old-launch.html"], "ignored": 0}'
cp "$tmp/one/tree.json" "$tmp/out"
json "tree --json" '[x["path"] for x in d["documents"]] == open("'"$tmp/one/list.txt"'").read().split() and {x["path"]: x["title"] for x in d["documents"]}["/products/gadget.html"] == "Desk lamp & shade" and {x["path"]: x["links"] for x in d["documents"]}["/products/widget.html"] == "broken"'
cp "$tmp/one/links.json" "$tmp/out"
json "links --json nodes" 'd["site"] == "http://www.example.com" and d["roots"] == ["/index.html"] and d["nodes"][0] == {"path": "/index.html", "class": "html", "depth": 0, "missing": False, "external": False, "orphan": False} and [n["path"] for n in d["nodes"] if n["external"]] == ["http://www.example.org/"] and [n["path"] for n in d["nodes"] if n["missing"]] == ["/products/datasheets/lantern-data.html"] and [n["path"] for n in d["nodes"] if n["orphan"]] == ["/drafts/old-launch.html"]'
json "links --json: each node once, click depths" 'len(set(n["path"] for n in d["nodes"])) == len(d["nodes"]) and {n["path"]: n["depth"] for n in d["nodes"]}["/news/2024-autumn.html"] == 2'
json "links --json edges" '{"from": "/products/widget.html", "to": "/products/datasheets/lantern-data.html"} in d["edges"] and {"from": "/drafts/old-launch.html", "to": "/index.html"} in d["edges"] and all(e["from"] in [n["path"] for n in d["nodes"]] for e in d["edges"])'
cp "$tmp/one/info.json" "$tmp/out"
json "info --json" 'd["server"] == "http://www.example.com" and d["homePages"] == ["/index.html"] and d["versionControl"] is False'

# --- ignore lists: they hide findings, never change what is recorded ---
newsite ign
run 0 init "$tmp/ign" --server-name www.example.com -q
run 0 record "$tmp/ign" -q
printf '# drafts are kept on purpose\n\n/drafts/\nre:lantern-data\\.html$\n' > "$tmp/ign/.vantora/ignore"
run 0 orphans "$tmp/ign" && test ! -s "$tmp/out" && ok || fail "an ignored orphan was listed"
has "orphans: ignored count" "$tmp/err" "0 orphans, 1 ignored"
run 0 check "$tmp/ign" && has "check: ignored target" "$tmp/out" "0 broken links to 0 targets in 0 of 13 documents"
run 0 meta "$tmp/ign" /products/widget.html state && has "links digit unchanged" "$tmp/out" "links broken, not locked"
run 0 meta "$tmp/ign" /index.html time && grep -q "^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$" "$tmp/out" && ok || fail "meta time is not ISO 8601: $(cat "$tmp/out")"
rm "$tmp/ign/.vantora/ignore"
run 0 check "$tmp/ign" --ignore /products/datasheets/ && has "check --ignore" "$tmp/out" "0 broken links"
run 0 orphans "$tmp/ign" --ignore 'old-*' && ok
run 2 check "$tmp/ign" --ignore 're:(' && oneline "bad --ignore" && has "bad --ignore" "$tmp/err" "bad regular expression"
printf 're:[z-a]\n' > "$tmp/ign/.vantora/ignore"
run 2 orphans "$tmp/ign" && oneline "bad ignore file" && has "bad ignore file" "$tmp/err" "ignore:1:"
rm "$tmp/ign/.vantora/ignore"
# A missing anchor is hidden by its target with the fragment or without.
printf '<html><title>T</title><a href="../about.html#nowhere">x</a></html>\n' > "$tmp/ign/team/anchors.html"
run 0 record "$tmp/ign" --changed -q
run 1 check "$tmp/ign" --ignore /products/datasheets/ && has "missing anchor" "$tmp/out" "/team/anchors.html:1: /about.html#nowhere"
for pattern in /about.html '/about.html#nowhere' 're:#nowhere$'; do
  run 0 check "$tmp/ign" --ignore /products/datasheets/ --ignore "$pattern" && has "anchor ignored by $pattern" "$tmp/out" "0 broken links to 0 targets in 0 of"
done
rm "$tmp/ign/team/anchors.html"
run 0 record "$tmp/ign" --changed -q

# --- check of a folder, links of a folder, home pages ---
run 0 check "$S" /news/ && has "check a folder" "$tmp/out" "in 0 of 3 documents"
run 1 check "$S" /products/ && has "check a folder" "$tmp/out" "/products/widget.html:5:"
run 0 links "$S" /news/ && equal "links of a folder" "$tmp/one/links-news.txt" "$tmp/out"
run 2 links "$S" /nothing.html && oneline "links of nothing"

# Findings follow the listings' order of their documents ("/a/" lists
# before "/a-b.html", whose bytes come first), each document's in the
# order of its text; --by-target groups them by target, in byte order.
mkdir -p "$tmp/order/a"
printf '<html><a href="gone2.html">x</a><a href="gone1.html">y</a></html>\n' > "$tmp/order/a-b.html"
printf '<html><a href="../gone1.html">z</a></html>\n' > "$tmp/order/a/x.html"
run 0 init "$tmp/order" -q && run 0 record "$tmp/order" -q
run 1 check "$tmp/order" -q
printf '%s\n' '/a/x.html:1: /gone1.html (a "z")' '/a-b.html:1: /gone2.html (a "x")' \
  '/a-b.html:1: /gone1.html (a "y")' > "$tmp/want"
equal "check lists findings in listing order" "$tmp/want" "$tmp/out"
run 1 check "$tmp/order" --by-target
printf '%s\n' '/gone1.html  (2 links)' '  /a/x.html:1 (a "z")' '  /a-b.html:1 (a "y")' \
  '/gone2.html  (1 link)' '  /a-b.html:1 (a "x")' '3 broken links to 2 targets in 2 of 2 documents' > "$tmp/want"
equal "check --by-target" "$tmp/want" "$tmp/out"
run 0 init "$tmp/ign" --force --home-pages /index.html,/missing.html -q
run 0 record "$tmp/ign" -q
run 2 orphans "$tmp/ign" && oneline "missing home page" && has "missing home page" "$tmp/err" "the home page /missing.html is not a recorded document"
run 0 init "$tmp/ign" --force --home-pages /index.html,/drafts/old-launch.html -q
run 0 record "$tmp/ign" -q
run 0 orphans "$tmp/ign" && test ! -s "$tmp/out" && ok || fail "a home page was an orphan"
python3 - "$tmp/one/check-junit.xml" <<'PY' && ok || fail "JUnit XML does not parse or has the wrong failures"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
cases = root.findall("./testsuite/testcase")
failed = [c for c in cases if c.find("failure") is not None]
assert len(cases) == 14 and len(failed) == 1
assert failed[0].get("classname") == "/products/widget.html"
assert failed[0].find("failure").get("type") == "missing document"
PY

# --- what the documents say ---
# The exec directives run nothing here and the commented-out link is gone.
run 0 meta "$S" /about.html links && printf '/news/index.html\n/index.html\n' > "$tmp/want" && equal "about.html links" "$tmp/want" "$tmp/out"
run 0 meta "$S" /news/2024-autumn.html title && echo "Autumn: open day" > "$tmp/want" && equal "title over two lines" "$tmp/want" "$tmp/out"
run 0 meta "$S" /index.html author && echo "Kim Sato" > "$tmp/want" && equal "META author" "$tmp/want" "$tmp/out"
run 0 meta "$S" /index.html linkedfrom --json
json "linkedfrom" 'd["value"] == sorted(d["value"]) and "/about.html" in d["value"] and "/drafts/old-launch.html" in d["value"]'
run 0 meta "$S" http://www.example.com/gallery/photo.png type && echo image/png > "$tmp/want" && equal "full URL" "$tmp/want" "$tmp/out"
run 0 meta "$S" http://www.example.com/team/ title && echo "The team" > "$tmp/want" && equal "folder URL" "$tmp/want" "$tmp/out"
run 0 search "$S" lantern && printf '/news/2024-spring.html\n/products/widget.html\n2 matching records\n' > "$tmp/want" && equal "search" "$tmp/want" "$tmp/out"
run 0 search "$S" /about.html path && printf '/about.html\n1 matching record\n' > "$tmp/want" && equal "search path" "$tmp/want" "$tmp/out"
run 0 search "$S" /About.html path && echo "0 matching records" > "$tmp/want" && equal "search path case" "$tmp/want" "$tmp/out"
run 0 search "$S" KIM author --json && json "search --json" 'd["count"] == 2 and d["documents"] == ["/index.html", "/team/kim.html"]'

# --- config: one setting at a time, the database kept ---
newsite cfg
C=$tmp/cfg
run 0 init "$C" --server-name www.example.com -q
run 0 record "$C" -q
run 0 config "$C" && has "config lists" "$tmp/out" "server-name       www.example.com"
run 0 config "$C" exclude /drafts && has "config exclude" "$tmp/out" "1 document no longer recorded"
run 0 list "$C" /drafts/ && test ! -s "$tmp/out" && ok || fail "config exclude kept the records"
run 0 list "$C" && has "the rest kept" "$tmp/out" "/products/widget.html"
run 0 config "$C" exclude "" && run 0 list "$C" /drafts/ && has "config exclude cleared" "$tmp/out" "/drafts/old-launch.html"
run 0 config "$C" home-pages /index.html,/drafts/old-launch.html
run 0 orphans "$C" && test ! -s "$tmp/out" && ok || fail "home pages changed by config, orphans still there"
run 0 config "$C" home-pages --json && json "config KEY --json" 'd == {"home-pages": "/index.html;/drafts/old-launch.html;"}'
# A folder stands for its home page; one not recorded is kept with a
# warning, and links names it.
run 0 config "$C" home-pages "/;/team/" && hasnt "folder home pages" "$tmp/err" "warning"
run 0 links "$C" --depth 0 && has "folder home page" "$tmp/out" "/team/index.html  html  [+3 links]"
run 0 config "$C" home-pages "/index.html;/nothing.html" && oneline "unrecorded home page" && has "unrecorded home page" "$tmp/err" "warning: the home page /nothing.html is not a recorded document"
run 2 links "$C" && has "links names the home page" "$tmp/err" "the home page /nothing.html is not a recorded document"
run 0 config "$C" home-pages /index.html,/drafts/old-launch.html -q
run 0 config "$C" server-name www.example.org && has "server-name records again" "$tmp/out" "every document recorded again"
run 1 check "$C" && has "full URLs of the old server are links away now" "$tmp/out" "2 broken links to 2 targets"
run 0 config "$C" server-name www.example.com -q
run 1 check "$C" && has "and back" "$tmp/out" "1 broken link to 1 target"
run 2 config "$C" colour blue && oneline "unknown setting" && has "unknown setting" "$tmp/err" "unknown setting 'colour'"
run 2 config "$C" link-scan fast && oneline "bad value"
run 2 config "$C" server-name "$(printf 'a\tb')" && oneline "control character" && has "control character" "$tmp/err" "control character"

if command -v dot >/dev/null 2>&1; then
  dot -Tsvg "$tmp/one/links.dot" > "$tmp/site.svg" 2>"$tmp/dot.err" && test -s "$tmp/site.svg" && ok ||
    fail "dot cannot draw the graph: $(cat "$tmp/dot.err")"
fi

finish
