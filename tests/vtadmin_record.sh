#!/bin/sh
# vtadmin record on generated sites, with and without version control: a
# full record lists every file, --changed records exactly what changed and
# ends in the same database as a full record of the same tree, and the
# walk leaves out what it must (symbolic links to directories, hidden
# names, empty files, pipes) and reports unreadable files and directories
# once while recording the rest.
#   vtadmin_record.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

gen() { python3 "$src/bench/gensite.py" --pages "$1" --seed "$2" "$3" >/dev/null; }

# The files of a site as site paths, sorted like vtadmin sorts them.
files() {
  (cd "$1" && find . -path ./.vantora -prune -o -name RCS -prune -o -type f -size +0 -print) |
    sed 's|^\.||' | python3 -c '
import sys
print("".join(p + "\n" for p in sorted(sys.stdin.read().split(), key=lambda p: p.replace("/", "\0"))), end="")'
}

# Everything the database says about a site, times excepted.
snapshot() {
  {
    "$VT" list "$1"; "$VT" tree "$1"; "$VT" state "$1" | notimes
    "$VT" check "$1"; "$VT" orphans "$1"; "$VT" links "$1" --raw
  } > "$2" 2>&1 || true
}

# --- a generated site without version control ---
S=$tmp/gen
gen 300 7 "$S"
run 0 init "$S" -q --server-name www.example.com
run 0 record "$S" --json
json "record --json" 'd["recorded"] > 300 and d["failed"] == 0 and d["problems"] == 0 and d["removed"] == 0'
run 0 list "$S"
files "$S" > "$tmp/files"
equal "every file recorded" "$tmp/files" "$tmp/out"
run 0 record "$S" --changed
n=$(wc -l < "$tmp/files")
echo "recorded 0 documents, $n unchanged, 0 removed" > "$tmp/want"
equal "--changed on an unchanged site" "$tmp/want" "$tmp/out"

# Change the tree: one page edited, one touched, one removed, one added.
cp -a "$S" "$tmp/before"
page=$(sed -n 5p "$tmp/files")
touched=$(sed -n 9p "$tmp/files")
gone=$(sed -n 20p "$tmp/files")
echo '<p><a href="/brand-new.html">new</a></p>' >> "$S$page"
touch -d '2001-02-03 04:05:06' "$S$touched"
rm "$S$gone"
printf '<html><head><title>Brand new</title></head><body><a href="%s">x</a></body></html>\n' "$gone" > "$S/brand-new.html"
run 0 record "$S" --changed -v
grep '^recorded /' "$tmp/out" | sort > "$tmp/got"
printf 'recorded /brand-new.html\nrecorded %s\nrecorded %s\n' "$page" "$touched" | sort > "$tmp/want"
equal "--changed records what changed" "$tmp/want" "$tmp/got"
has "--changed removes what is gone" "$tmp/out" "removed $gone"
has "--changed summary" "$tmp/out" "recorded 3 documents, $((n - 3)) unchanged, 1 removed"
snapshot "$S" "$tmp/incremental"
# The same tree recorded in full from scratch says the same.
rm -rf "$tmp/full"
cp -a "$S" "$tmp/full"
rm -rf "$tmp/full/.vantora"
cp -a "$S/.vantora" "$tmp/full/.vantora"
run 0 init "$tmp/full" --force -q
run 0 record "$tmp/full" -q
snapshot "$tmp/full" "$tmp/fullsnap"
sed "s|$tmp/full|SITE|g" "$tmp/fullsnap" > "$tmp/a"
sed "s|$S|SITE|g" "$tmp/incremental" > "$tmp/b"
equal "incremental and full record agree" "$tmp/a" "$tmp/b"

# Only a part of the tree: PATH operands.
run 0 record "$S" --changed "$page" /brand-new.html
has "record PATH" "$tmp/out" "recorded 0 documents, 2 unchanged, 0 removed"
run 1 record "$S" /no/such/dir/ -q && oneline "missing PATH"
run 0 record "$S" --changed -q

# --- the walk ---
W=$tmp/walk
newsite walk
mkdir -p "$W/deep/inner"
echo '<html><title>deep</title></html>' > "$W/deep/inner/page.html"
ln -s .. "$W/deep/inner/loop"                       # a symbolic link to a directory
ln -s ../index.html "$W/deep/alias.html"            # to a file inside the site
echo 'outside' > "$tmp/outside.html"
ln -s "$tmp/outside.html" "$W/deep/outside.html"    # to a file outside it
ln -s nowhere.html "$W/deep/dangling.html"
echo hidden > "$W/.hidden.html"
mkdir "$W/.git" && echo x > "$W/.git/config"
: > "$W/empty.html"
mkfifo "$W/pipe.html"
mkdir "$W/RCS" && echo x > "$W/RCS/stray,v"
run 0 init "$W" -q
run 0 record "$W" -v
cp "$tmp/out" "$tmp/walkout"
has "symlink to a directory" "$tmp/walkout" "skipped /deep/inner/loop: symbolic link to a directory, not followed"
has "symlink outside" "$tmp/walkout" "skipped /deep/outside.html: symbolic link to a file outside the document root"
has "dangling symlink" "$tmp/walkout" "skipped /deep/dangling.html: dangling symbolic link"
has "hidden file" "$tmp/walkout" "skipped /.hidden.html: hidden name"
has "hidden directory" "$tmp/walkout" "skipped /.git: hidden name"
has "empty file" "$tmp/walkout" "skipped /empty.html: empty file"
has "pipe" "$tmp/walkout" "skipped /pipe.html: not a regular file"
has "summary" "$tmp/walkout" "recorded 18 documents, 0 removed"
run 0 list "$W"
has "symlink to a file inside" "$tmp/out" "/deep/alias.html"
has "deep page" "$tmp/out" "/deep/inner/page.html"
hasnt "nothing through the loop" "$tmp/out" "/deep/inner/loop"
hasnt "no RCS files" "$tmp/out" "/RCS/"

# Names: bytes that are not UTF-8 and quotes stay what they are (JSON keeps
# each such byte as the code point of the same number); a line feed would
# forge record lines, so such a name is reported and left out.
N=$tmp/names
mkdir -p "$N"
echo '<html><title>home</title></html>' > "$N/index.html"
printf '<html></html>\n' > "$N/$(printf 'caf\351.html')"
printf '<html></html>\n' > "$N/say \"hi\".html"
printf '<html></html>\n' > "$N/$(printf 'two\nlines.html')"
run 0 init "$N" -q
run 1 record "$N" && oneline "line feed in a name" && has "line feed in a name" "$tmp/err" "control character"
has "the rest recorded" "$tmp/out" "recorded 3 documents"
run 0 list "$N" --json
json "names in JSON" 'd["documents"] == ["/caf\udce9.html", "/index.html", "/say \"hi\".html"]'
# The byte 0xE9 and the character é are different names: their JSON
# strings differ, and the bytes come back exactly.
printf '<html></html>\n' > "$N/café.html"
run 1 record "$N" -q --changed
run 0 list "$N" --json
json "two names, two strings" 'len(set(d["documents"])) == 4 and "/caf\u00e9.html" in d["documents"] and "/caf\udce9.html" in d["documents"] and "/caf\udce9.html".encode("utf-8", "surrogateescape") == b"/caf\xe9.html"'
run 0 tree "$N" --json
json "tree of odd names" 'len(d["documents"]) == 4'

# Unreadable directory and file: reported once each, the rest recorded.
if command -v setpriv >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  U=$tmp/unread
  newsite unread
  mkdir "$U/private" && echo '<html>secret</html>' > "$U/private/a.html"
  chmod 000 "$U/private"
  chmod 000 "$U/about.html"
  run 0 init "$U" -q
  chown -R nobody "$U"
  set +e
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$VT" record "$U" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  set -e
  [ "$rc" -eq 1 ] && ok || fail "record with unreadable files exited $rc, expected 1: $(cat "$tmp/err")"
  [ "$(grep -c '^vtadmin: /private/: cannot read the directory' "$tmp/err")" -eq 1 ] && ok ||
    fail "unreadable directory not reported once: $(cat "$tmp/err")"
  [ "$(grep -c '^vtadmin: /about.html: cannot read the file' "$tmp/err")" -eq 1 ] && ok ||
    fail "unreadable file not reported once: $(cat "$tmp/err")"
  [ "$(wc -l < "$tmp/err")" -eq 2 ] && ok || fail "more than the two problems reported: $(cat "$tmp/err")"
  has "rest recorded" "$tmp/out" "recorded 15 documents"
else
  echo "skipped: unreadable files need root to drop privileges"
fi

# The progress bar: on a terminal only, on standard error.
if command -v script >/dev/null 2>&1; then
  find "$S" -name '*.html' -not -path '*/.vantora/*' -exec touch -d '2002-01-01' {} +
  script -qec "$VT record --changed $S 2>&1 >/dev/null" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  has "progress bar on a terminal" "$tmp/tty" "record ["
  run 0 record --changed "$S"
  test -s "$tmp/err" && fail "progress bar without a terminal: $(cat "$tmp/err")" || ok
  find "$S" -name '*.html' -not -path '*/.vantora/*' -exec touch -d '2003-01-01' {} +
  script -qec "$VT record --changed -q $S" /dev/null < /dev/null > "$tmp/tty" 2>&1 || true
  hasnt "--quiet silences the bar" "$tmp/tty" "record ["
fi

# --- with version control ---
R=$tmp/rcs
gen 40 3 "$R"
run 0 init "$R" -q --vcs --server-name www.example.com
run 0 info "$R" --json
if python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["rcsUsable"] else 1)' "$tmp/out"; then
  run 0 record "$R" -m "first recording"
  html=$(cd "$R" && find . -name '*.html' -not -path './.vantora/*' | wc -l)
  rcsfiles=$(cd "$R" && find . -path '*/RCS/*.html,v' | wc -l)
  [ "$html" -eq "$rcsfiles" ] && ok || fail "$html HTML documents but $rcsfiles RCS files"
  [ "$(cd "$R" && find . -path '*/RCS/*' -name '*.gif,v' | wc -l)" -eq 0 ] && ok || fail "images went under RCS"
  run 0 log "$R" /index.html && has "log" "$tmp/out" "1.1  " && has "message" "$tmp/out" "first recording"
  run 0 record "$R" --changed && has "--changed after check-in" "$tmp/out" "recorded 0 documents"
  echo '<p>edited</p>' >> "$R/index.html"
  run 0 record "$R" --changed && has "--changed checks in" "$tmp/out" "recorded 1 document,"
  run 0 log "$R" /index.html && has "second revision" "$tmp/out" "1.2  "
  run 0 diff "$R" /index.html -r 1.1 && has "diff" "$tmp/out" "+<p>edited</p>"
  # The same pages without version control give the same link report.
  rm -rf "$tmp/norcs"
  gen 40 3 "$tmp/norcs"
  echo '<p>edited</p>' >> "$tmp/norcs/index.html"
  run 0 init "$tmp/norcs" -q --server-name www.example.com
  run 0 record "$tmp/norcs" -q
  "$VT" check "$R" > "$tmp/a" 2>&1 || true
  "$VT" check "$tmp/norcs" > "$tmp/b" 2>&1 || true
  equal "check with and without version control" "$tmp/a" "$tmp/b"
else
  echo "skipped: the RCS tools are not usable"
fi

finish
