#!/bin/sh
# Planted broken links on a generated site: a 10,000-page site from
# bench/gensite.py without broken links of its own, then broken links of
# every form planted into 300 pages (relative, "./", "../", site paths, full
# URLs of the site, queries, escapes, fragments) and 100 links to anchors
# that are not there.  check must report exactly the planted ones, with the
# modern scanning (all of them) and the classic one (the links to missing
# documents it reads), and the timings of record and check are printed.
#   sh bench/planted_links.sh BUILD-DIR [PAGES]
# VT_BENCH_DIR names the work directory (default: $TMPDIR/vtadmin-bench).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: planted_links.sh BUILD-DIR [PAGES]}" && pwd)
pages=${2:-10000}
vtadmin=$build/tools/vtadmin
work=${VT_BENCH_DIR:-${TMPDIR:-/tmp}/vtadmin-bench}/planted-$pages
rm -rf "$work"
mkdir -p "$work"
python3 "$src/bench/gensite.py" --pages "$pages" --seed 7 --broken 0 "$work/site" > /dev/null
python3 - "$work/site" "$work" <<'PY'
import os, posixpath, random, sys
site, work = sys.argv[1], sys.argv[2]
r = random.Random(11)
pages = sorted(os.path.relpath(os.path.join(d, f), site)
               for d, _, fs in os.walk(site) for f in fs if f.endswith(".html"))
pages = ["/" + p for p in pages]
# The generator's own loose ends are tied first, so that only what is
# planted is broken: every page gets the section anchors its fragment
# links may name, and every folder the applet class its pages load.
for page in pages:
    with open(site + page, "a") as f:
        f.write("".join('<a name="sec%d"></a>' % k for k in range(1, 10)) + "\n")
    open(site + posixpath.dirname(page) + "/Clock.class", "w").write("x")
docs, frags = [], []
for n, page in enumerate(r.sample(pages, 300)):
    folder = posixpath.dirname(page)
    name = "gone-%d.html" % n
    forms = [(name, posixpath.join(folder, name)),
             ("./" + name, posixpath.join(folder, name)),
             ("../" + name, posixpath.normpath(posixpath.join(folder, "..", name))),
             ("/planted/" + name + "?q=1", "/planted/" + name),
             ("http://www.example.com/p/" + name, "/p/" + name),
             ("gone%%20%d.html" % n, posixpath.join(folder, "gone %d.html" % n)),
             ("/x/" + name + "#sec", "/x/" + name)]
    href, target = forms[n % len(forms)]
    with open(site + page, "a") as f:
        f.write('\n<a href="%s">planted</a>\n' % href.replace("&", "&amp;"))
    docs.append((page, target))
for n, page in enumerate(r.sample(pages, 100)):
    other = r.choice(pages)
    rel = posixpath.relpath(other, posixpath.dirname(page))
    with open(site + page, "a") as f:
        f.write('\n<a href="%s#no-such-anchor-%d">planted</a>\n' % (rel, n))
    frags.append((page, other + "#no-such-anchor-%d" % n))
with open(work + "/planted-docs.txt", "w") as f:
    f.writelines("%s %s\n" % d for d in sorted(set(docs)))
with open(work + "/planted-frags.txt", "w") as f:
    f.writelines("%s %s\n" % d for d in sorted(set(frags)))
PY
S=$work/site
for mode in modern classic; do
  flag=
  [ "$mode" = classic ] && flag=--classic-links
  "$vtadmin" init "$S" --force --no-vcs --server-name www.example.com $flag -q
  t0=$(date +%s.%N)
  "$vtadmin" record -q "$S"
  t1=$(date +%s.%N)
  "$vtadmin" check -q "$S" --json > "$work/check-$mode.json" || true
  t2=$(date +%s.%N)
  python3 - "$work" "$mode" <<'PY'
import json, sys
work, mode = sys.argv[1], sys.argv[2]
found = json.load(open("%s/check-%s.json" % (work, mode)))["broken"]
got = sorted(set("%s %s" % (b["document"], b["target"]) for b in found))
want = open(work + "/planted-docs.txt").read().split("\n")[:-1]
if mode == "modern":
    want += open(work + "/planted-frags.txt").read().split("\n")[:-1]
want = sorted(set(want))
missed = [w for w in want if w not in got]
false = [g for g in got if g not in want]
print("%s: %d planted, %d found, %d missed, %d false" % (mode, len(want), len(got), len(missed), len(false)))
for m in missed[:10]: print("  missed", m)
for f in false[:10]: print("  false", f)
PY
  echo "  record $(echo "$t1 - $t0" | bc) s, check $(echo "$t2 - $t1" | bc) s"
done
