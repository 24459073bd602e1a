#!/bin/sh
# vtadmin's change commands against hostile values and careless use: names
# and users that are refused before anything changes, links out of the
# site, moves that would replace documents, guarded removals, and dry runs
# that change nothing byte for byte and exit as the real run would.
#   vtadmin_safety.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

# sums DIR: one checksum line per file below DIR (control and RCS files
# included), so that two states of a site compare as files.
sums() { (cd "$1" && find . -type f -print | LC_ALL=C sort | xargs -d '\n' sha1sum); }

newsite site
S=$tmp/site
run 0 init "$S" -q --server-name www.example.com
run 0 record "$S" -q

# --- dry runs: the same answer as the real run, nothing changed ---
# Each line: expected exit status, then the command's arguments.
cat > "$tmp/cases" <<'CASES'
0 rm /drafts/old-launch.html
2 rm /about.html
2 rm /news/
0 rm /news/ --force
2 rm /nothing.html
0 mv /drafts/old-launch.html /news/
2 mv /news/index.html /team/
0 mv /news/index.html /team/ --force
0 rename /products/gadget.html /products/lamp.html --fix-links
0 rename /team/ /people/ --fix-links
2 rename /team/kim.html /team/lee.html
0 cp /team/ /crew/
2 cp /team/ /news/
0 cp /team/ /crew/ --move --fix-links
0 fix-links @moves
0 fix-links @moves --pattern
CASES
printf '/about.html;/info.html\n' > "$tmp/moves.list"
while read -r expect cmd url rest <&3; do
  [ "$url" = @moves ] && url=$tmp/moves.list
  newsite dry
  D=$tmp/dry
  run 0 init "$D" -q --server-name www.example.com
  run 0 record "$D" -q
  sums "$D" > "$tmp/before"
  # shellcheck disable=SC2086
  run "$expect" $cmd "$D" $url $rest -n
  cp "$tmp/out" "$tmp/dry.out"
  sums "$D" > "$tmp/after"
  equal "dry run of $cmd $url $rest changed the site" "$tmp/before" "$tmp/after"
  # shellcheck disable=SC2086
  run "$expect" $cmd "$D" $url $rest
  if [ "$expect" -eq 0 ]; then
    sums "$D" > "$tmp/after"
    cmp -s "$tmp/before" "$tmp/after" && fail "the real $cmd $url $rest changed nothing" || ok
  fi
  # The moves a dry run prints are the real run's.
  grep ';' "$tmp/dry.out" | grep -v '^would ' > "$tmp/dry.moves" || true
  grep ';' "$tmp/out" | grep -v '^copied ' > "$tmp/real.moves" || true
  equal "moves of the dry run of $cmd $url $rest" "$tmp/real.moves" "$tmp/dry.moves"
done 3< "$tmp/cases"

# --- guarded removals ---
run 2 rm "$S" /about.html && oneline "rm of a linked document" &&
  has "who links here" "$tmp/err" "other documents link to it (/index.html, /worlds/lobby.wrl)"
test -f "$S/about.html" && ok || fail "a refused rm removed the file"
run 2 rm "$S" /nonexist.html && oneline "rm of nothing" && test ! -s "$tmp/out" && ok ||
  fail "rm of a missing document printed it as removed"
run 2 rm "$S" /nonexist.html --json && json "nothing removed" 'd["removed"] == []'
run 2 rm "$S" /team/ && has "folder needs --force" "$tmp/err" "needs --force"

# --- hostile names, users and destinations ---
echo '<html><title>evil</title></html>' > "$tmp/evil.html"
cp "$S/index.html" "$tmp/index.before"
for name in /RCS/index.html,v /,v.html '/x;touch y.html' '/#kim.html' "/a$(printf '\r')b.html"; do
  run 2 put "$S" "$name" "$tmp/evil.html" && oneline "put $name"
done
mkdir -p "$S/RCS" && cp "$S/index.html" "$S/RCS/index.html,v"
run 2 rm "$S" /RCS/index.html,v && oneline "rm of an RCS file"
test -f "$S/RCS/index.html,v" && ok || fail "rm removed an RCS file"
rm -rf "$S/RCS"
run 2 put "$S" /x.html /dev/zero && oneline "put of a device"
mkfifo "$tmp/fifo"
run 2 put "$S" /x.html "$tmp/fifo" && oneline "put of a FIFO"
run 2 cp "$S" /team/ '' && oneline "cp to an empty destination"
run 2 rename "$S" /about.html '' && oneline "rename to an empty name"
equal "index.html untouched" "$tmp/index.before" "$S/index.html"

# Regression: a full URL of another server (even one whose name holds the
# site's) named the local document: put replaced it, rm removed it.
for url in http://evil.example/index.html http://www.example.com.evil.example/about.html; do
  run 2 put "$S" "$url" "$tmp/evil.html" && has "put $url" "$tmp/err" "another server"
  run 2 rm "$S" "$url" --force && has "rm $url" "$tmp/err" "another server"
  run 2 mv "$S" "$url" /news/ && has "mv $url" "$tmp/err" "another server"
  run 2 rename "$S" "$url" /x.html && has "rename $url" "$tmp/err" "another server"
done
test -f "$S/about.html" && ok || fail "a foreign URL removed a document"
run 0 rm "$S" http://WWW.Example.COM:80/drafts/old-launch.html -n

# A folder of the site that leads out of it.
mkdir "$tmp/outside"
ln -s "$tmp/outside" "$S/outlink"
run 2 put "$S" /outlink/victim.html "$tmp/evil.html" && has "put through a link out" "$tmp/err" "outside the document root"
run 2 mv "$S" /about.html /outlink/ -v && has "mv through a link out" "$tmp/err" "(212)"
[ -z "$(ls -A "$tmp/outside")" ] && ok || fail "something was written outside the site: $(ls -A "$tmp/outside")"
rm "$S/outlink"

# --- under version control: refused users leave no lock behind ---
newsite rcs
R=$tmp/rcs
run 0 init "$R" -q --vcs --server-name www.example.com
run 0 info "$R" --json
if python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["rcsUsable"] else 1)' "$tmp/out"; then
  run 0 record "$R" -q
  for user in '*' '..' "'kim'" 'a,b' "kim
" ' kim' '#kim'; do
    run 2 lock "$R" /about.html --user "$user" -v && has "user '$user' refused" "$tmp/err" "(211)"
  done
  run 0 state "$R" && hasnt "no lock left behind" "$tmp/out" "locked:"
  run 0 lock "$R" /about.html --user kim
  # Only the holder moves it, and the lock goes along.
  run 2 mv "$R" /about.html /info/ --user lee && has "mv of a locked document" "$tmp/err" "locked by kim"
  run 2 rm "$R" /about.html --force && has "rm of a locked document" "$tmp/err" "locked by kim"
  # Links that cannot follow (a linking page locked by another user): the
  # move with --fix-links is refused before anything changes.
  run 0 lock "$R" /index.html --user lee
  sums "$R" > "$tmp/before"
  run 2 mv "$R" /about.html /info/ --user kim --fix-links -n && oneline "dry run: mv whose links cannot follow" &&
    has "dry run: the locked linking page named" "$tmp/err" "/index.html is locked by lee"
  cp "$tmp/out" "$tmp/dry.out"
  run 2 mv "$R" /about.html /info/ --user kim --fix-links && oneline "mv whose links cannot follow" &&
    has "the locked linking page named" "$tmp/err" "/index.html is locked by lee"
  equal "a refused dry run prints what the refused real run prints" "$tmp/out" "$tmp/dry.out"
  run 2 mv "$R" /about.html /info/ --user kim --fix-links -n --json &&
    json "a refused dry run in JSON: no moves, no edits" 'd["moves"] == [] and d["edits"] == [] and d["rewritten"] == []'
  sums "$R" > "$tmp/after"
  equal "a refused mv --fix-links changed the site" "$tmp/before" "$tmp/after"
  run 0 unlock "$R" /index.html --user lee
  run 0 mv "$R" /about.html /info/ --user kim
  run 0 state "$R" && has "the lock moved" "$tmp/out" "locked:kim   /info/about.html"
  test -f "$R/info/RCS/about.html,v" && ok || fail "the history did not move"
  # Locks: who may unlock what.  The holder may; another user may not,
  # unless forced with a reason, which the history and the state keep.
  run 0 lock "$R" /team/kim.html --user kim
  run 0 locks "$R"
  printf 'kim          /info/about.html\nkim          /team/kim.html\n' > "$tmp/want"
  equal "locks by holder" "$tmp/want" "$tmp/out"
  run 2 unlock "$R" /team/kim.html --user lee && has "unlock of another's lock" "$tmp/err" "locked by kim"
  run 2 unlock "$R" /team/kim.html --user lee --force && has "--force needs a reason" "$tmp/err" "--reason"
  run 0 unlock "$R" /team/kim.html --user lee --force --reason "kim is on leave"
  run 0 state "$R" && hasnt "lock broken" "$tmp/out" "locked:kim   /team/kim.html"
  run 0 log "$R" /team/kim.html && has "break in the history" "$tmp/out" "lock of kim broken by lee at " &&
    has "reason in the history" "$tmp/out" ": kim is on leave"
  run 0 meta "$R" /team/kim.html 240 && has "break in the state record" "$tmp/out" "broken by lee"
  run 2 unlock "$R" /team/kim.html --user lee --force --reason again && has "nothing to break" "$tmp/err" "not locked"
  run 0 unlock "$R" /info/about.html --user kim
  run 0 locks "$R" && test ! -s "$tmp/out" && ok || fail "locks after unlocking: $(cat "$tmp/out")"
  # No empty revisions: an unchanged save or a second record adds none, and
  # the log names the site user of a revision.
  run 0 record "$R" -q
  run 0 log "$R" /index.html && hasnt "record makes no empty revision" "$tmp/out" "1.2  "
  cp "$R/news/index.html" "$tmp/same.html"
  run 0 put "$R" /news/index.html "$tmp/same.html" --user kim
  run 0 log "$R" /news/index.html && hasnt "unchanged put" "$tmp/out" "1.2  "
  echo '<html><title>changed</title></html>' > "$tmp/changed.html"
  run 0 put "$R" /news/index.html "$tmp/changed.html" --user kim -m "by kim"
  run 0 log "$R" /news/index.html && has "the site user in the log" "$tmp/out" "Z  kim"
  # rename keeps the history, as mv does.
  run 0 rename "$R" /news/2024-spring.html /news/spring.html
  run 0 log "$R" /news/spring.html && has "rename keeps the history" "$tmp/out" "1.1  "
else
  echo "skipped: the RCS tools are not usable"
fi

finish
