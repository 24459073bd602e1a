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
  for f in list tree state check orphans links info; do
    run_status=0
    case $f in check|orphans) run_status=1 ;; esac
    run $run_status $f "$1" --json && cp "$tmp/out" "$2/$f.json"
  done
}
listings "$S" "$tmp/one"
for f in list.txt list-news.txt tree.txt tree-team.txt state.txt info.txt check.txt \
         orphans.txt links.txt links-raw.txt links-news.txt links.dot; do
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
json "check --json" 'd["broken"] == [{"document": "/products/widget.html", "target": "/products/datasheets/lantern-data.html"}] and d["checked"] == 14'
cp "$tmp/one/orphans.json" "$tmp/out"
json "orphans --json" 'd == {"orphans": ["/drafts/old-launch.html"]}'
cp "$tmp/one/tree.json" "$tmp/out"
json "tree --json" '[x["path"] for x in d["documents"]] == open("'"$tmp/one/list.txt"'").read().split() and {x["path"]: x["title"] for x in d["documents"]}["/products/gadget.html"] == "Desk lamp & shade" and {x["path"]: x["links"] for x in d["documents"]}["/products/widget.html"] == "broken"'
cp "$tmp/one/links.json" "$tmp/out"
json "links --json" 'd["site"] == "http://www.example.com" and d["nodes"][0] == {"depth": 0, "path": "/index.html", "address": "http://www.example.com/index.html", "class": "html", "kind": "main", "section": "main"} and [n["path"] for n in d["nodes"] if n["kind"] == "external"] == ["http://www.example.org/"]'
cp "$tmp/one/info.json" "$tmp/out"
json "info --json" 'd["server"] == "http://www.example.com" and d["homePages"] == ["/index.html"] and d["versionControl"] is False'

# --- what the documents say ---
# The exec directives run nothing here and the commented-out link is gone.
run 0 meta "$S" /about.html links && printf '/news/index.html\n/index.html\n' > "$tmp/want" && equal "about.html links" "$tmp/want" "$tmp/out"
run 0 meta "$S" /news/2024-autumn.html title && echo "Autumn: open day" > "$tmp/want" && equal "title over two lines" "$tmp/want" "$tmp/out"
run 0 meta "$S" /index.html author && echo "Kim Sato" > "$tmp/want" && equal "META author" "$tmp/want" "$tmp/out"
run 0 meta "$S" /index.html linkedfrom --json
json "linkedfrom" 'd["value"] == sorted(d["value"]) and "/about.html" in d["value"] and "/drafts/old-launch.html" in d["value"]'
run 0 meta "$S" http://www.example.com/gallery/photo.png type && echo image/png > "$tmp/want" && equal "full URL" "$tmp/want" "$tmp/out"
run 0 meta "$S" http://www.example.com/team/ title && echo "The team" > "$tmp/want" && equal "folder URL" "$tmp/want" "$tmp/out"
run 0 search "$S" lantern && echo 2 > "$tmp/want" && equal "search" "$tmp/want" "$tmp/out"
run 0 search "$S" /about.html path && echo 1 > "$tmp/want" && equal "search path" "$tmp/want" "$tmp/out"
run 0 search "$S" /About.html path && echo 0 > "$tmp/want" && equal "search path case" "$tmp/want" "$tmp/out"

if command -v dot >/dev/null 2>&1; then
  dot -Tsvg "$tmp/one/links.dot" > "$tmp/site.svg" 2>"$tmp/dot.err" && test -s "$tmp/site.svg" && ok ||
    fail "dot cannot draw the graph: $(cat "$tmp/dot.err")"
fi

finish
