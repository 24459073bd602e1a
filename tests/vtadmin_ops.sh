#!/bin/sh
# vtadmin's file and revision commands on copies of the example site: the
# moves they print, the documents and records they leave, links rewritten
# to follow them, and locks, check-outs, histories and saves under version
# control.
#   vtadmin_ops.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

newsite site
S=$tmp/site
run 0 init "$S" -q --server-name www.example.com
run 0 record "$S" -q

# --- mv: into a folder under its own name, or keeping part of its path ---
run 0 mv "$S" /drafts/old-launch.html /news/
echo "/drafts/old-launch.html;/news/old-launch.html" > "$tmp/want"
equal "mv prints the move" "$tmp/want" "$tmp/out"
test -f "$S/news/old-launch.html" && test ! -e "$S/drafts/old-launch.html" && ok || fail "mv did not move the file"
run 0 list "$S" /drafts/ && test ! -s "$tmp/out" && ok || fail "the old records stayed"
run 0 meta "$S" /news/old-launch.html title && has "moved document recorded" "$tmp/out" "Launch party (draft)"
run 0 mv "$S" /team/lee.html /staff/ --depth 1
# Its own relative link is rewritten to lead where it led.
printf '/team/lee.html;/staff/team/lee.html\nrewrote /staff/team/lee.html\n' > "$tmp/want"
equal "mv --depth 1" "$tmp/want" "$tmp/out"
has "own link kept" "$S/staff/team/lee.html" 'href="../../team/index.html"'
run 2 mv "$S" /about.html /x/ --depth 2 --verbose && oneline "depth too large" && has "depth too large" "$tmp/err" "leaves nothing of the path to put below /x/ (206)"
# A missing source is a request that cannot be met, not a failure.
run 2 mv "$S" /nothing.html /x/ && oneline "mv of a missing document" && has "mv of a missing document" "$tmp/err" "/nothing.html: no such document"
run 2 rename "$S" /nothing.html /x.html && oneline "rename of a missing document" && has "rename of a missing document" "$tmp/err" "/nothing.html: no such document"

# --- rename with --fix-links: the links that led to the old name follow ---
run 0 rename "$S" /products/gadget.html /products/lamp.html --fix-links
printf '/products/gadget.html;/products/lamp.html\nrewrote /products/index.html\n' > "$tmp/want"
equal "rename --fix-links" "$tmp/want" "$tmp/out"
has "link rewritten" "$S/products/index.html" '<a href="/products/lamp.html">Desk lamp</a>'
hasnt "old link gone" "$S/products/index.html" "gadget.html"
run 0 meta "$S" /products/index.html links && has "records follow" "$tmp/out" "/products/lamp.html"

# A folder: every document moves; links from elsewhere follow, however
# they were written (folder link, site path, full URL).
cp "$S/index.html" "$tmp/index.before"
run 0 rename "$S" /team/ /people --fix-links --json
json "folder rename" '[m["to"] for m in d["moves"]] == ["/people/index.html", "/people/kim.html"] and d["rewritten"] == ["/index.html", "/news/2024-autumn.html", "/people/index.html", "/staff/team/lee.html"]'
has "folder link rewritten" "$S/index.html" '<a href="/people/index.html">The team</a>'
has "site path rewritten" "$S/news/2024-autumn.html" '<a href="/people/kim.html">Kim</a>'
# Only the link's characters change.
diff "$tmp/index.before" "$S/index.html" | grep -c '^[<>]' > "$tmp/n" || true
[ "$(cat "$tmp/n")" -eq 2 ] && ok || fail "rewriting changed more than the link line: $(diff "$tmp/index.before" "$S/index.html")"
run 1 check "$S"
# Only the link that the move without --fix-links left behind is broken:
# the team page's link to lee.html, which names the old place still from
# the team page's new place.  lee.html's own relative link kept its target
# when it moved, and followed the folder rename.
printf '/people/index.html:8: /team/lee.html (a "Lee")\n/products/widget.html:5: /products/datasheets/lantern-data.html (a "technical data")\n2 broken links to 2 targets in 2 of 14 documents\n' > "$tmp/want"
equal "links broken by the moves" "$tmp/want" "$tmp/out"

# --- cp, cp --move, rm ---
run 0 cp "$S" /news/ /archive/
test ! -s "$tmp/out" && ok || fail "cp without --move printed moves"
run 0 list "$S" /archive/ && [ "$(wc -l < "$tmp/out")" -eq 4 ] && ok || fail "cp copied $(wc -l < "$tmp/out") documents"
run 0 list "$S" /news/ && [ "$(wc -l < "$tmp/out")" -eq 4 ] && ok || fail "cp removed the sources"
run 0 cp "$S" /archive /old --move
printf '/archive/2024-autumn.html;/old/2024-autumn.html\n/archive/2024-spring.html;/old/2024-spring.html\n/archive/index.html;/old/index.html\n/archive/old-launch.html;/old/old-launch.html\n' > "$tmp/want"
equal "cp --move prints the moves, sorted" "$tmp/want" "$tmp/out"
cp "$tmp/out" "$tmp/moves"
run 0 rm "$S" /old/ /about.html --force
printf '/old/2024-autumn.html\n/old/2024-spring.html\n/old/index.html\n/old/old-launch.html\n/about.html\n' > "$tmp/want"
equal "rm" "$tmp/want" "$tmp/out"
test ! -e "$S/about.html" && ok || fail "rm left the file"
run 2 rm "$S" /nothing/ && oneline "rm of an empty folder"
# The removed page's links are broken now, and the state says so.
run 1 check "$S" /index.html && has "broken after rm" "$tmp/out" "/index.html:11: /about.html (a \"About the workshop\")"
run 0 state "$S" && has "state after rm" "$tmp/out" "broken"

# --- dry runs list every edit: document, line, old text, new text ---
newsite dryedits
E=$tmp/dryedits
run 0 init "$E" -q --server-name www.example.com
run 0 record "$E" -q
run 0 rename "$E" /products/widget.html /shop/lantern.html --fix-links -n
cat > "$tmp/want" <<'WANT'
/products/widget.html;/shop/lantern.html
would rewrite /shop/lantern.html:5: datasheets/lantern-data.html -> ../products/datasheets/lantern-data.html
would rewrite /shop/lantern.html:6: index.html -> ../products/index.html
would rewrite /news/2024-spring.html:5: ../products/widget.html -> /shop/lantern.html
would rewrite /products/index.html:6: widget.html -> /shop/lantern.html
WANT
equal "dry run lists the own links and the links to the old place" "$tmp/want" "$tmp/out"
cp "$tmp/out" "$tmp/dry.out"
run 0 rename "$E" /products/widget.html /shop/lantern.html --fix-links -n --json
json "dry run edits as records" 'd["edits"][1] == {"document": "/shop/lantern.html", "line": 6, "old": "index.html", "new": "../products/index.html"} and len(d["edits"]) == 4 and d["rewritten"] == ["/news/2024-spring.html", "/products/index.html", "/shop/lantern.html"]'
# The real run makes exactly those edits.
cp -r "$E" "$tmp/dryedits.before"
run 0 rename "$E" /products/widget.html /shop/lantern.html --fix-links
sed -n 's/^would rewrite \([^:]*\):.*/\1/p' "$tmp/dry.out" | sort -u > "$tmp/want"
for f in /shop/lantern.html /news/2024-spring.html /products/index.html; do
  old=$f; [ "$f" = /shop/lantern.html ] && old=/products/widget.html
  diff "$tmp/dryedits.before$old" "$E$f" | grep -c '^>' || true
done > "$tmp/n"
[ "$(cat "$tmp/n" | tr '\n' ' ')" = "2 1 1 " ] && ok || fail "the real run's edited lines: $(cat "$tmp/n")"
has "own link made" "$E/shop/lantern.html" '<a href="../products/index.html">All products</a>'
# fix-links -n lists its edits and changes nothing.
printf '/shop/lantern.html;/products/lamp.html\n' > "$tmp/list"
run 0 fix-links "$E" "$tmp/list" -n
printf 'would rewrite /news/2024-spring.html:5: /shop/lantern.html -> /products/lamp.html\nwould rewrite /products/index.html:6: /shop/lantern.html -> /products/lamp.html\n' > "$tmp/want"
equal "fix-links -n" "$tmp/want" "$tmp/out"
has "warning for a new place that is no document" "$tmp/err" "/products/lamp.html: warning: the new place is not a recorded document"
has "fix-links -n changed nothing" "$E/products/index.html" 'href="/shop/lantern.html"'
# On a terminal: a progress bar and one summary line; none in a pipe.
if command -v script >/dev/null 2>&1; then
  script -qec "$VT rename $E /shop/lantern.html /products/lantern.html --fix-links" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  has "progress bar on a terminal" "$tmp/tty" "fixing links ["
  has "summary on a terminal" "$tmp/tty" "moved 1 document, rewrote 2 links in 2 documents"
  script -qec "$VT rename $E /products/lantern.html /shop/lantern.html --fix-links -q" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  hasnt "--quiet silences the bar" "$tmp/tty" "fixing links ["
  hasnt "--quiet silences the summary" "$tmp/tty" "moved 1 document"
  script -qec "$VT rename $E /shop/lantern.html /products/lantern.html --fix-links -n" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  has "a dry run's summary" "$tmp/tty" "dry run: would move 1 document, rewrite 2 links in 2 documents"
  run 0 rename "$E" /shop/lantern.html /products/lantern.html --fix-links
  hasnt "no bar in a pipe" "$tmp/err" "["
  script -qec "$VT rm $E /news/ --force" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  has "rm of a folder: a bar" "$tmp/tty" "removing ["
  has "rm: the summary" "$tmp/tty" "removed 3 documents"
else
  echo "skipped: script(1) is not installed"
fi
# VRML worlds follow a move too.
run 0 rename "$E" /about.html /info/about.html --fix-links
has "VRML world rewritten" "$E/worlds/lobby.wrl" 'url "/info/about.html"'
has "rewritten VRML world listed" "$tmp/out" "rewrote /worlds/lobby.wrl"

# --- fix-links from a list of moves ---
newsite fix
F=$tmp/fix
run 0 init "$F" -q --server-name www.example.com
run 0 record "$F" -q
mkdir "$F/shop" && mv "$F/products/widget.html" "$F/shop/lantern.html"
printf '/products/widget.html;/shop/lantern.html\nnot a move\na;b;c\n' > "$tmp/list"
run 0 fix-links "$F" "$tmp/list"
printf 'rewrote /news/2024-spring.html\nrewrote /products/index.html\n' > "$tmp/want"
equal "fix-links" "$tmp/want" "$tmp/out"
has "relative link rewritten" "$F/news/2024-spring.html" 'href="/shop/lantern.html"'
run 0 fix-links "$F" - < "$tmp/list" && test ! -s "$tmp/out" && ok || fail "a second fix-links rewrote again"
echo 'Storm;Hurricane' | "$VT" fix-links "$F" --pattern - > "$tmp/out" 2>"$tmp/err" || true
has "fix-links --pattern" "$F/products/index.html" "Hurricane lantern"
run 2 fix-links "$F" /dev/null && oneline "no moves"

# --- under version control ---
newsite rcs
R=$tmp/rcs
run 0 init "$R" -q --vcs --server-name www.example.com
run 0 info "$R" --json
if python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["rcsUsable"] else 1)' "$tmp/out"; then
  run 0 record "$R" -q
  run 0 lock "$R" /about.html --user kim
  run 0 state "$R" && has "lock in the state" "$tmp/out" "locked:kim   /about.html"
  echo '<html><title>x</title></html>' > "$tmp/new.html"
  run 2 put "$R" /about.html "$tmp/new.html" --user lee && oneline "put over a lock"
  echo "vtadmin: /about.html is locked by kim" > "$tmp/want"
  equal "locked message" "$tmp/want" "$tmp/err"
  run 2 lock "$R" /about.html --user lee --verbose && has "lock over a lock" "$tmp/err" "/about.html is locked by kim (115)"
  run 2 checkout "$R" /about.html --lock --user lee && has "checkout over a lock" "$tmp/err" "locked by kim"
  run 0 put "$R" /about.html "$tmp/new.html" --user kim -m "shorter"
  run 0 log "$R" /about.html && has "put checks in" "$tmp/out" "1.2  " && has "message" "$tmp/out" "    shorter" && has "log by kim" "$tmp/out" "  kim"
  grep -q '^1\.2  [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:]*Z  ' "$tmp/out" && ok || fail "log record: $(head -3 "$tmp/out")"
  run 0 log "$R" /about.html --json && json "log --json" '[r["revision"] for r in d["revisions"]] == ["1.2", "1.1"] and d["head"] == "1.2" and d["revisions"][0]["message"] == "shorter" and d["revisions"][0]["date"].endswith("Z")'
  run 0 log "$R" /about.html --raw && has "log --raw" "$tmp/out" "revision 1.2"
  # The working file equals the head after the put: no differences.
  run 0 diff "$R" /about.html && { [ ! -s "$tmp/out" ] && ok || fail "diff with the head: $(cat "$tmp/out")"; }
  # Unified, the site path in the header lines (their dates left out here).
  run 0 diff "$R" /about.html -r 1.1 -r 1.2
  sed '1,2s/\t.*//' "$tmp/out" > "$tmp/diff"
  same diff-about.txt "$tmp/diff"
  run 0 diff "$R" /about.html -r 1.1 -r 1.2 --json && json "diff --json" 'd["revision"] == "1.1" and d["toRevision"] == "1.2" and d["diff"].startswith("--- /about.html")'
  for revs in "-r 9.9" "-r 1.3" "-r 1.1 -r 1.3"; do
    # shellcheck disable=SC2086
    run 2 diff "$R" /about.html $revs && oneline "diff $revs" && has "diff $revs" "$tmp/err" "is not in its history"
  done
  run 2 diff "$R" /about.html -r nosuchname && has "diff of no such name" "$tmp/err" "revision nosuchname is not in its history"
  run 2 diff "$R" /about.html -r 1.1 -r 1.2 -r 1.1 && has "three revisions" "$tmp/err" "give -r at most twice"
  run 0 checkout "$R" /about.html -r 1.1 -o "$tmp/old.html"
  equal "checkout -r" "$src/examples/site/about.html" "$tmp/old.html"
  run 0 checkout "$R" /about.html && equal "checkout of the working file" "$tmp/new.html" "$tmp/out"
  # RCS would take 1.2 for 1.3: a revision number the history lacks is
  # refused; a name RCS cannot resolve is refused by RCS.
  for rev in 9.9 1.3; do
    run 2 checkout "$R" /about.html -r $rev && oneline "no revision $rev" && has "no revision $rev" "$tmp/err" "revision $rev is not in its history"
  done
  run 2 checkout "$R" /about.html -r nosuchname && has "no such name" "$tmp/err" "revision nosuchname could not be checked out"
  run 0 diff "$R" /about.html -r 1.1 && has "diff" "$tmp/out" "-<h1>About the workshop</h1>"
  run 0 unlock "$R" /about.html --user kim
  run 0 state "$R" && hasnt "unlocked" "$tmp/out" "locked:kim"
  printf '<html><title>From stdin</title></html>\n' | "$VT" put "$R" /new/page.html - > "$tmp/out" 2>"$tmp/err" && ok || fail "put from stdin: $(cat "$tmp/err")"
  run 0 meta "$R" /new/page.html title && has "put from stdin" "$tmp/out" "From stdin"
  # mv carries the history along.
  run 0 mv "$R" /news/2024-spring.html /archive/
  test -f "$R/archive/RCS/2024-spring.html,v" && ok || fail "mv left the history behind"
  run 0 log "$R" /archive/2024-spring.html && has "history moved" "$tmp/out" "1.1  "
else
  echo "skipped: the RCS tools are not usable"
fi

finish
