#!/bin/sh
# One page per link form, each next to the file it names, and one page per
# kind of broken link: check answers what a browser resolves, with modern
# link scanning (new sites) and with the classic scanning (--classic-links),
# as far as each reads the form; orphans lists only what no page loads.
#   vtadmin_linkforms.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

S=$tmp/forms
mkdir -p "$S/d" "$S/library" "$S/_static" "$S/img" "$S/fonts"
page() { printf '%s\n' "$2" > "$S$1"; }
page /index.html '<title>Forms</title><a href="d/index.html">d</a>'
# Each form alone, in its own page below /d/, next to what it names.
page /d/index.html "$(for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25; do printf '<a href="f%s.html">%s</a>\n' $i $i; done)"
page /d/f01.html '<a href="./t01.html">current step</a>'
page /d/f02.html '<a href="../d/t02.html">parent step</a>'
page /d/f03.html "<a href='t03.html'>single quotes</a>"
page /d/f04.html '<a href=t04.html>no quotes</a>'
page /d/f05.html '<a href="t05.html?x=1&amp;y=2">query</a>'
page /d/f06.html '<a href="my%20page.html">escape</a>'
page /d/f07.html '<a href="caf%C3%A9.html">utf-8 escape</a>'
page /d/f08.html '<a href="git&#45;&#45;x.html">reference</a>'
page /d/f09.html '<a href="//www.example.com/d/t09.html">protocol-relative</a>'
page /d/f10.html '<a href="http://WWW.EXAMPLE.COM:80/d/t10.html">own host</a>'
page /d/f11.html '<form action="" method="get"><a href="/library/cgi.html">cgi</a></form>'
page /d/f12.html '<a href="http://other.org/?from=www.example.com">other host</a>'
page /d/f13.html '<script>document.write("<a href=\"gone13.html\">")</script><!-- <a href="gone13b.html"> --><a href="t13.html">x</a>'
page /d/f14.html '<a href="/../d/t14.html">above the root</a>'
page /d/f15.html '<a href="t15.html#sec">fragment</a><a href="t15.html#nowhere">bad fragment</a>'
page /d/f16.html '<link rel="stylesheet" href="/_static/site.css"><script src="/_static/doc.js"></script>'
page /d/f17.html '<img src="/img/a.png" srcset="/img/a2.png 2x, /img/gone.png 3x">'
page /d/f18.html '<iframe src="t18.html"></iframe>'
page /d/f19.html '<a href="https://www.example.com/d/t19.html">https</a>'
page /d/f20.html '<meta http-equiv="refresh" content="0; url=t20.html">'
page /d/f21.html '<base href="/library/"><a href="cgitb.html">base</a>'
page /d/f22.html '<div style="background: url(/img/bg.png)"></div>'
page /d/f23.html '<a href="#here">here</a><p id="here">'
page /d/f24.html '<a href="gone24.html">missing</a>'
page /d/f25.html '<a href="mycgi.html">mycgi</a><a href="/cgi-bin/search">dynamic</a>'
for t in t01 t02 t03 t04 t05 t09 t10 t13 t14 t18 t19 t20 mycgi; do page "/d/$t.html" "$t"; done
page /d/t15.html '<h2 id="sec">Section</h2>'
page "/d/my page.html" x
page "/d/café.html" x
page /d/git--x.html x
page /library/cgi.html x
page /library/cgitb.html x
page /_static/site.css '@import "base.css"; body { background: url(../fonts/f.woff2) }'
page /_static/base.css 'p { color: black }'
page /_static/doc.js 'x'
printf 'GIF89a' > "$S/img/a.png"
printf 'GIF89a' > "$S/img/a2.png"
printf 'GIF89a' > "$S/img/bg.png"
printf 'x' > "$S/fonts/f.woff2"

# Modern scanning: the missing document, the missing image candidate and
# the bad fragment, nothing else; every file a page loads is reached.
run 0 init "$S" -q --server-name www.example.com
has "init writes the setting" "$S/.vantora/vt.cfg" "LinkScan modern"
has "and the larger link pages" "$S/.vantora/vt.cfg" "LinkPages 8192"
run 0 info "$S" && has "info shows it" "$tmp/out" "link scanning    modern"
run 0 record "$S" -q
run 1 check "$S"
printf '%s\n' '/d/f15.html:1: /d/t15.html#nowhere (a) [missing anchor]' \
  '/d/f17.html:1: /img/gone.png (img)' '/d/f24.html:1: /d/gone24.html (a "missing")' \
  '3 broken links to 3 targets in 3 of 46 documents' > "$tmp/want"
equal "modern check" "$tmp/want" "$tmp/out"
run 1 check "$S" --no-fragments && hasnt "no fragments" "$tmp/out" "missing anchor"
run 1 check "$S" --json
json "missing anchor kind" '[b["kind"] for b in d["broken"]] == ["missing anchor", "missing document", "missing document"]'
run 0 orphans "$S" && test ! -s "$tmp/out" && ok || fail "modern orphans: $(cat "$tmp/out")"

# Classic scanning reads the classic rows only: the stylesheet, script,
# frame, https and srcset forms are not links there, so what they load is
# orphaned, fragments are not checked, and <base href> has no effect (the
# link of f21 is read from the page's own folder).
run 0 init "$S" -q --force --classic-links
hasnt "classic writes no setting" "$S/.vantora/vt.cfg" "LinkScan"
has "but keeps its link pages" "$S/.vantora/vt.cfg" "LinkPages 8192"
run 0 record "$S" -q
run 1 check "$S"
printf '%s\n' '/d/f21.html:1: /d/cgitb.html (a "base")' '/d/f24.html:1: /d/gone24.html (a "missing")' \
  '2 broken links to 2 targets in 2 of 46 documents' > "$tmp/want"
equal "classic check" "$tmp/want" "$tmp/out"
run 1 orphans "$S"
printf '%s\n' /_static/base.css /_static/doc.js /_static/site.css /d/t18.html /d/t19.html \
  /d/t20.html /fonts/f.woff2 /img/a2.png /img/bg.png /library/cgitb.html > "$tmp/want"
equal "classic orphans" "$tmp/want" "$tmp/out"

# A server name with a path or junk is refused in one line.
run 2 init "$S" -q --force --server-name "www.example.com/docs"
[ "$(wc -l < "$tmp/err")" -eq 1 ] && ok || fail "one line: $(cat "$tmp/err")"
run 0 init "$S" -q --force --server-name "https://www.example.com"
run 0 info "$S" && has "the scheme is kept" "$tmp/out" "https://www.example.com"

finish
