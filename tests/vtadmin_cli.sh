#!/bin/sh
# vtadmin's command line: help and version, usage errors, how the site is
# found, and the rule that every problem is one line on standard error
# with the right exit status (0 success, 1 finding, 2 usage, 3 failure).
#   vtadmin_cli.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

# --- help and version ---
run 0 --version && has "--version" "$tmp/out" "vtadmin 1."
run 0 --help && has "--help" "$tmp/out" "usage: vtadmin COMMAND"
commands="init config record list tree state info meta search links check orphans validate
lock unlock checkout log diff put rm mv rename cp fix-links"
for c in $commands; do
  has "--help lists $c" "$tmp/out" "  $c "
done
cp "$tmp/out" "$tmp/help"
for c in $commands; do
  run 0 "$c" --help && has "$c --help" "$tmp/out" "usage: vtadmin $c [SITE]"
done
run 0 help mv && has "help mv" "$tmp/out" "usage: vtadmin mv"
run 2 && has "no command" "$tmp/err" "usage: vtadmin"
test -s "$tmp/out" && fail "usage without a command went to stdout" || ok
test -f "$tmp/prefix/share/man/man1/vtadmin.1" && ok || fail "man page not installed"

# --- usage errors: exit 2, one line naming the problem ---
newsite site
S=$tmp/site
run 0 init "$S" -q
run 0 record "$S" -q
while IFS='|' read -r label args text; do
  # shellcheck disable=SC2086
  run 2 $args && oneline "$label" && has "$label" "$tmp/err" "$text"
done <<EOF2
unknown command|frobnicate $S|unknown command 'frobnicate'
unknown option|list $S --frob|unknown option --frob
unknown short option|list $S -Z|unknown option -Z
value to a flag|list $S --json=yes|takes no value
missing value|record $S -m|needs a value
missing operand|meta $S /index.html|missing operand
too many operands|state $S extra|too many operands
json where none|put $S /a.html /etc/hostname --json|takes no --json
unknown field|meta $S /index.html colour|unknown field 'colour'
bad depth|mv $S /index.html /x/ --depth -1|--depth takes a number
bad depth text|mv $S /index.html /x/ --depth 2x|--depth takes a number
lock needs user|lock $S /index.html|--user USER is required
both vcs flags|init $S --vcs --no-vcs --force|exclude each other
dot and raw|links $S --dot --raw|exclude each other
fix-links without move|cp $S /news/ /old/ --fix-links|--fix-links needs --move
no such site|list -C $tmp/nowhere|cannot use the site directory
EOF2

# --- finding the site ---
run 0 list "$S" && cp "$tmp/out" "$tmp/list"
run 0 list -C "$S" && equal "-C SITE" "$tmp/list" "$tmp/out"
run 0 -C "$S" list && equal "-C before the command" "$tmp/list" "$tmp/out"
(cd "$S" && "$VT" list > "$tmp/out") && equal "current directory" "$tmp/list" "$tmp/out"
(cd "$S" && "$VT" list /news > "$tmp/out") && has "operand is not the site" "$tmp/out" "/news/index.html"
(cd "$S/news" && "$VT" list -C .. /news > "$tmp/out") && has "relative -C" "$tmp/out" "/news/2024-spring.html"
mkdir "$tmp/plain"
run 2 list "$tmp/plain" && oneline "not a site" && has "not a site" "$tmp/err" "not a site directory"
run 2 list -C "$tmp/plain" && oneline "no site above" && has "no site above" "$tmp/err" "$tmp/plain: not inside a site"
# Inside a folder of the site, the site is found above, as git finds .git.
(cd "$S/news" && "$VT" list > "$tmp/out") && equal "site found above" "$tmp/list" "$tmp/out"
(cd "$S/news" && "$VT" list -C . /team/ > "$tmp/out") && has "-C into a folder" "$tmp/out" "/team/kim.html"
# Options may come before the command, values included.
run 0 --json -C "$S" list && json "options first" '"/index.html" in d["documents"]'
run 0 --home-pages /index.html init "$tmp/early" -q && test -d "$tmp/early/.vantora" && ok || fail "init after its own option"
# init makes a missing site directory, but not a missing parent.
run 0 init "$tmp/fresh" -q && test -f "$tmp/fresh/.vantora/vt.cfg" && ok || fail "init did not make the site directory"
run 2 init "$tmp/no/such/dir" && oneline "init without a parent" && has "init without a parent" "$tmp/err" "does not exist"
mkdir -p "$tmp/nodb/.vantora"
run 2 list -C "$tmp/nodb" --verbose && oneline "no database" && has "no database" "$tmp/err" "has no database yet (run vtadmin init, then vtadmin record) (117)"

# --- refusals: exit 2, one line naming the document and the cause, no
# library code unless --verbose ---
while IFS='|' read -r label args text; do
  # shellcheck disable=SC2086
  run 2 $args && oneline "$label" && has "$label" "$tmp/err" "$text" && hasnt "$label: no code" "$tmp/err" "(1"
done <<EOF2
missing document|meta $S /nothing.html title|/nothing.html: not found or not readable
field not there|meta $S /images/logo.gif title|/images/logo.gif has no title
url into .vantora|meta $S /.vantora/vt.cfg title|/.vantora/vt.cfg: not found or not readable
lock without version control|lock $S /index.html --user kim|only on a site with version control
log without version control|log $S /index.html|no revision history
tree of nothing|tree $S /nothing/|/nothing/: no recorded document there
mistyped command|recrod $S|did you mean 'record'?
mistyped option|check $S --by-taget|unknown option --by-taget; did you mean --by-target?
mistyped option before the command|--jsno list $S|did you mean --json?
mistyped option taking the next word|--sever-name www.example.com init $tmp/typo|unknown option --sever-name; did you mean --server-name?
EOF2
run 2 meta "$S" /nothing.html title --verbose && has "code with --verbose" "$tmp/err" "not found or not readable (101)"
run 2 put "$S" /new.html "$tmp/nofile" && oneline "put from a missing file"
echo "<html></html>" > "$tmp/page.html"
run 2 put "$S" /.vantora/x.html "$tmp/page.html" -v && oneline "put into .vantora" && has "put into .vantora" "$tmp/err" "(120)"
run 2 validate "$S" /no/such.html && oneline "validate a missing file"

# validate: checkers named by the environment, the whole site when no
# document is named, exit 1 when a checker reports a problem.
cat > "$tmp/lint" <<'SH'
#!/bin/sh
# A stand-in for weblint: complains about files whose name holds "news".
for f; do case $f in *news*) echo "$f (1:1) a problem" ;; esac; done
SH
chmod +x "$tmp/lint"
VT_WEBLINT=$tmp/lint VT_VRMLLINT=/nonexistent run 0 validate "$S" /about.html && has "clean file" "$tmp/out" "0 problems in 0 of 1 file checked"
VT_WEBLINT=$tmp/lint VT_VRMLLINT=/nonexistent run 1 validate "$S" && has "whole site" "$tmp/out" "3 problems in 3 of 13 files checked, 1 skipped" &&
  has "section" "$tmp/out" "news/index.html (1:1) a problem" &&
  has "VRML skipped" "$tmp/out" "skipped: no VRML checker is installed"
VT_WEBLINT=$tmp/lint VT_VRMLLINT=/nonexistent run 1 validate "$S" --json && json "validate --json" 'd["problems"] == 3 and d["skipped"] == 1 and [f["file"] for f in d["files"] if f["skipped"]] == ["worlds/lobby.wrl"]'
VT_WEBLINT=/nonexistent run 2 validate "$S" /index.html && oneline "no weblint" && has "no weblint" "$tmp/err" "VT_WEBLINT names /nonexistent, which cannot be run"
run 2 validate "$S" --checker lint && oneline "bad checker"
if [ -x /usr/bin/weblint ] && grep -q "HTML::Lint" /usr/bin/weblint; then
  # Debian's weblint takes the file alone: a report, not its usage text.
  (unset VT_WEBLINT; run 1 validate "$S" /index.html) && has "weblint-perl" "$tmp/out" "HEIGHT and WIDTH" && hasnt "weblint-perl usage" "$tmp/out" "Usage"
fi
if [ -x /usr/bin/tidy ]; then
  run 1 validate "$S" /about.html --checker tidy && has "tidy" "$tmp/out" "about.html:1:1: Warning: missing <!DOCTYPE> declaration"
fi

# A site being initialised by another program.
mkdir -p "$tmp/busy/.vantora"
echo "Initialising, back at noon" > "$tmp/busy/.vantora/vt.init"
run 2 list "$tmp/busy" && oneline "vt.init" && has "vt.init" "$tmp/err" "Initialising, back at noon"

# --- failures of the system: exit 3 ---
if [ -w /dev/full ]; then
  set +e; "$VT" list -C "$S" > /dev/full 2>"$tmp/err"; got=$?; set -e
  [ "$got" -eq 3 ] && ok || fail "a full disk gave exit $got"
  has "full disk" "$tmp/err" "cannot write the output"
fi
# The graph is drawn from the cached view; links that cannot be read are
# a failure, not a page without links.
run 0 links "$S" && run 0 links "$S" --dot
mv "$S/.vantora/vtdb.lk" "$tmp/vtdb.lk.saved"
run 3 links "$S" --dot && oneline "dot without links"
mv "$tmp/vtdb.lk.saved" "$S/.vantora/vtdb.lk"

# A graph too big for dot: the warning names what helps, and not what was
# given already.
mkdir "$tmp/big"
i=0
while [ $i -lt 2010 ]; do
  mkdir "$tmp/big/d$i" && printf '<html><title>%s</title></html>\n' $i > "$tmp/big/d$i/p.html"
  i=$((i + 1))
done
printf '<html><title>home</title></html>\n' > "$tmp/big/index.html"
run 0 init "$tmp/big" -q && run 0 record "$tmp/big" -q
run 0 links "$tmp/big" --dot && oneline "big graph" && has "big graph" "$tmp/err" "dot will be slow on it; draw it with sfdp (vtadmin links --dot | sfdp -Tsvg), or give --folders or --depth N"
run 0 links "$tmp/big" --dot --folders && has "big folder graph" "$tmp/err" "(vtadmin links --dot --folders | sfdp -Tsvg), or give --depth N"
# The graph of one document, like its text view, has no orphans.
run 0 links "$tmp/big" /index.html --dot && test ! -s "$tmp/err" && ok || fail "a small graph warned: $(cat "$tmp/err")"
hasnt "one document's graph" "$tmp/out" "orphans"

# init keeps the settings of an existing configuration; --force replaces
# the database only.
run 0 init "$S" --force --server-name www.example.com --exclude '/drafts;*secret*' --home-pages /index.html,/home.html -q
run 0 init "$S" --force --log-dir /var/log/www
run 0 info "$S" --json
json "init keeps settings" 'd["server"] == "http://www.example.com" and d["excludeDirs"] == ["/drafts", "*secret*"] and d["homePages"] == ["/index.html", "/home.html"] and d["logDir"] == "/var/log/www"'
run 0 record "$S" && has "excluded folder" "$tmp/out" "recorded 15 documents"
run 0 list "$S" /drafts && test ! -s "$tmp/out" && ok || fail "an excluded folder was recorded"

finish
