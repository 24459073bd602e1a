#!/bin/sh
# Damaged and odd control files, and vtadmin doctor.  Every command given a
# site whose stores are damaged (seeded byte flips, truncation), replaced by
# a FIFO, a folder or a link to /dev/zero, or left half changed by a killed
# process ends in time with at most one line, naming vtadmin doctor when the
# database is at fault; doctor says what is wrong, and doctor --rebuild
# brings back a site that reads exactly as before.  Settings refuse control
# characters.
#   vtadmin_doctor.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

S0=$tmp/orig
python3 "$src/bench/gensite.py" --pages 60 --seed 4 "$S0" >/dev/null
run 0 init "$S0" -q --server-name www.example.com
run 0 record "$S0" -q
# What the site says when all is well.
view() { { "$VT" list "$1"; "$VT" tree "$1"; "$VT" check "$1"; "$VT" orphans "$1"; } 2>&1 || true; }
view "$S0" > "$tmp/want"
run 0 doctor "$S0"
has "a sound site" "$tmp/out" "no problems found"

# --- settings refuse control characters ---
cp "$S0/.vantora/vt.cfg" "$tmp/cfg"
for bad in "$(printf 'x\nServerName evil.example')" "$(printf 'x\rHomePgs /evil.html')" \
  "$(printf 'tab\there')"; do
  run 2 init "$S0" --force --server-name "$bad" && oneline "init refuses a control character"
  run 2 init "$S0" --force --home-pages "/a.html;$bad" && oneline "home pages too"
done
equal "vt.cfg is left as it was" "$tmp/cfg" "$S0/.vantora/vt.cfg"

# damage SITE STORE KIND SEED: spoils one store of SITE.
damage() {
  f=$1/.vantora/vtdb.$2
  case $3 in
    flip | truncate)
      python3 - "$f" "$3" "$4" <<'PY'
import random, sys
f, kind, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
r = random.Random(seed)
data = bytearray(open(f, "rb").read())
if kind == "truncate":
    data = data[: r.randrange(1, len(data))]
else:
    for _ in range(64):
        data[r.randrange(len(data))] = r.randrange(256)
open(f, "wb").write(data)
PY
      ;;
    fifo) rm -f "$f" && mkfifo "$f" ;;
    folder) rm -f "$f" && mkdir "$f" && echo kept > "$f/file" ;;
    zero) rm -f "$f" && ln -s /dev/zero "$f" ;;
    halfchanged) echo stopped > "$f.dirty" ;;
  esac
}

# A command on a damaged site: ends within the time allowed, never by a
# signal, with at most one line of complaint; when the database is at
# fault, that line names vtadmin doctor.
bounded() {
  label=$1
  shift
  set +e
  timeout 90 "$VT" "$@" >"$tmp/out" 2>"$tmp/err"
  got=$?
  set -e
  if [ "$got" -gt 3 ]; then
    fail "$label: vtadmin $* ended with $got (a signal or the timeout): $(head -c 300 "$tmp/err")"
    return
  fi
  ok
  if [ "$got" -eq 3 ] && [ "$(wc -l < "$tmp/err")" -ne 1 ]; then
    fail "$label: vtadmin $* said more than one line: $(head -c 600 "$tmp/err")"
  fi
  if grep -q "site database" "$tmp/err" && ! grep -q "vtadmin doctor" "$tmp/err"; then
    fail "$label: vtadmin $* does not name vtadmin doctor: $(cat "$tmp/err")"
  fi
}

seed=0
for store in tr st lk; do
  for kind in flip truncate fifo folder zero halfchanged; do
    seed=$((seed + 1))
    S=$tmp/s
    rm -rf "$S"
    cp -Rp "$S0" "$S"
    damage "$S" "$store" "$kind" "$seed"
    label="vtdb.$store $kind"
    for cmd in list state tree check orphans links "meta /index.html title" \
      "record --changed" "put /new.html $S/index.html" info; do
      # shellcheck disable=SC2086
      bounded "$label" $cmd -C "$S"
    done
    # /page1.html is linked from /index.html: a removal that cannot learn
    # that must not go ahead, and a failed removal leaves the file.
    bounded "$label" rm /page1.html -C "$S"
    if [ "$got" -ne 0 ] && [ ! -f "$S/page1.html" ]; then
      fail "$label: a failed rm took /page1.html away"
    elif [ "$store" = lk ] && [ "$kind" != flip ] && [ "$got" -eq 0 ]; then
      fail "$label: rm of a linked document went ahead on a damaged link store"
    else
      ok
    fi
    cp -p "$S0/page1.html" "$S/page1.html"
    set +e
    timeout 60 "$VT" doctor "$S" >"$tmp/out" 2>"$tmp/err"
    got=$?
    set -e
    case $kind in
      fifo | folder | zero | halfchanged | truncate)
        if [ "$got" -eq 1 ] && grep -q "^problem: .vantora/vtdb.$store" "$tmp/out"; then ok; else
          fail "$label: doctor exited $got: $(cat "$tmp/out" "$tmp/err")"
        fi
        ;;
      *) if [ "$got" -le 1 ]; then ok; else fail "$label: doctor exited $got: $(cat "$tmp/err")"; fi ;;
    esac
    if timeout 120 "$VT" doctor "$S" --rebuild -q >"$tmp/out" 2>"$tmp/err"; then ok; else
      fail "$label: doctor --rebuild failed: $(cat "$tmp/err")"
    fi
    # The put above may have added /new.html to the site: the rebuilt
    # database knows it too, so it is taken away again first.
    rm -f "$S/new.html"
    run 0 record "$S" --changed -q || true
    view "$S" > "$tmp/got"
    equal "$label: the rebuilt site reads as before" "$tmp/want" "$tmp/got"
    run 0 doctor "$S" -q || true
  done
done

# --- walks cut short beneath the seal ---
# A store damaged where its seal cannot see it (a failing disk): every walk
# of it ends early without an error from Berkeley DB.  A hash file counts
# one record more than its buckets hold; the B-tree's first leaf page names
# itself as the next one.  Each command that walks the store fails with the
# damaged-store line instead of answering from half a store.
cutwalks() {
  python3 - "$1/.vantora/vtdb.$2" <<'PY'
import os, struct, sys
f = sys.argv[1]
data = bytearray(open(f, "rb").read())
if f.endswith(".lk"):
    for page in range(1024, len(data), 1024):
        if data[page + 25] == 5:  # a leaf page: its next page is itself
            data[page + 16 : page + 20] = data[page + 8 : page + 12]
            break
else:  # the hash meta page's count of records
    data[88:92] = struct.pack("<I", struct.unpack_from("<I", data, 88)[0] + 1)
open(f, "r+b").write(data)
st = os.stat(f)
open(f + ".seal", "w").write("seal 1 %d %d %d %d %d %d\n" % (
    st.st_ino, st.st_size, st.st_mtime_ns // 10**9, st.st_mtime_ns % 10**9,
    st.st_ctime_ns // 10**9, st.st_ctime_ns % 10**9))
PY
}
for store in tr st lk; do
  S=$tmp/cut
  rm -rf "$S"
  cp -Rp "$S0" "$S"
  rm -f "$S/.vantora/vtdb.lv"
  cutwalks "$S" "$store"
  case $store in
    tr) cmds="list tree check orphans links search|page record|--changed" ;;
    st) cmds="state record|--changed" ;;
    lk) cmds="check orphans links meta|/index.html|linkedfrom" ;;
  esac
  for cmd in $cmds; do
    # shellcheck disable=SC2046
    bounded "cut walk of vtdb.$store" $(echo "$cmd" | tr '|' ' ') -C "$S"
    if [ "$got" -eq 3 ] && grep -q "damaged; run vtadmin doctor" "$tmp/err"; then ok; else
      fail "cut walk of vtdb.$store: vtadmin $cmd exited $got: $(head -c 300 "$tmp/err")"
    fi
  done
done

# --- a configuration file that is no regular file ---
S=$tmp/cfg-fifo
rm -rf "$S"
cp -Rp "$S0" "$S"
rm "$S/.vantora/vt.cfg"
mkfifo "$S/.vantora/vt.cfg"
for cmd in info list check state links; do
  bounded "vt.cfg FIFO" "$cmd" "$S"
  has "vt.cfg FIFO: $cmd" "$tmp/err" "vt.cfg is not a regular file"
done
bounded "vt.cfg FIFO" doctor "$S"
has "doctor names vt.cfg" "$tmp/out" "problem: .vantora/vt.cfg: not a regular file"
has "doctor says what to do" "$tmp/out" "vtadmin init --force puts it aside"
# init refuses it without --force, and with --force clears the place (a
# folder is kept under another name) and brings the site back.
for kind in fifo folder zero; do
  S=$tmp/cfg-$kind
  rm -rf "$S"
  cp -Rp "$S0" "$S"
  rm "$S/.vantora/vt.cfg"
  case $kind in
    fifo) mkfifo "$S/.vantora/vt.cfg" ;;
    folder) mkdir "$S/.vantora/vt.cfg" && echo kept > "$S/.vantora/vt.cfg/file" ;;
    zero) ln -s /dev/zero "$S/.vantora/vt.cfg" ;;
  esac
  bounded "vt.cfg $kind" init "$S" --server-name www.example.com
  if [ "$got" -eq 2 ]; then ok; else fail "vt.cfg $kind: init without --force exited $got"; fi
  has "vt.cfg $kind: init says what to do" "$tmp/err" "vtadmin init --force puts it aside"
  bounded "vt.cfg $kind" init "$S" --force -q --server-name www.example.com
  if [ "$got" -eq 0 ]; then ok; else fail "vt.cfg $kind: init --force exited $got: $(cat "$tmp/err")"; fi
  if [ -f "$S/.vantora/vt.cfg" ]; then ok; else fail "vt.cfg $kind: no new configuration"; fi
  if [ "$kind" = folder ]; then
    if grep -q kept "$S"/.vantora/vt.cfg.damaged.*/file; then ok; else
      fail "vt.cfg folder: what it held is gone"
    fi
  fi
  run 0 record "$S" -q
  view "$S" > "$tmp/got"
  equal "vt.cfg $kind: the site reads as before after init --force and record" "$tmp/want" "$tmp/got"
done

# --- RCS files whose history RCS cannot read ---
# doctor reads every history through and says which cannot be read;
# doctor --rebuild records the documents all the same, says so for each,
# and keeps the locks of the sound histories.
if command -v rlog >/dev/null 2>&1; then
  V0=$tmp/vcs
  rm -rf "$V0"
  mkdir -p "$V0/sub"
  echo '<a href="sub/b.html">b</a> <a href="c.html">c</a>' > "$V0/index.html"
  echo '<p>b</p>' > "$V0/sub/b.html"
  echo '<p>c</p>' > "$V0/c.html"
  run 0 init "$V0" -q --vcs --server-name www.example.com
  run 0 record "$V0" -q
  for d in /index.html /sub/b.html /c.html; do run 0 put "$V0" "$d" "$V0$d" -q; done
  run 0 lock "$V0" /c.html --user kim
  view "$V0" > "$tmp/vwant"
  for kind in truncate garbage empty; do
    V=$tmp/vcs-$kind
    rm -rf "$V"
    cp -Rp "$V0" "$V"
    h=$V/sub/RCS/b.html,v
    chmod 644 "$h"
    case $kind in
      truncate) head -c 120 "$V0/sub/RCS/b.html,v" > "$h" ;;
      garbage) printf '<html>not a history</html>\n' > "$h" ;;
      empty) : > "$h" ;;
    esac
    bounded "RCS file $kind" doctor "$V"
    if [ "$got" -eq 1 ]; then ok; else fail "RCS file $kind: doctor exited $got"; fi
    has "RCS file $kind: doctor says so" "$tmp/out" \
      "problem: /sub/RCS/b.html,v: RCS cannot read this history ("
    hasnt "RCS file $kind: nothing else" "$tmp/out" "/c.html"
    bounded "RCS file $kind" doctor "$V" --rebuild -q
    if [ "$got" -eq 0 ]; then ok; else fail "RCS file $kind: doctor --rebuild exited $got"; fi
    has "RCS file $kind: rebuild says so" "$tmp/err" \
      "/sub/b.html: its RCS history cannot be read: recorded without a lock from it"
    view "$V" > "$tmp/got"
    equal "RCS file $kind: the rebuilt site reads as before" "$tmp/vwant" "$tmp/got"
    run 0 state "$V"
    has "RCS file $kind: the sound lock stays" "$tmp/out" "kim"
  done
else
  echo "skipped: RCS is not installed, so no history can be damaged" >&2
fi

# --- killed while recording: the next command works or names doctor ---
for trial in 1 2 3; do
  S=$tmp/killed
  rm -rf "$S"
  cp -Rp "$S0" "$S"
  find "$S" -name '*.html' | head -30 | while read -r f; do echo "<!-- $trial -->" >> "$f"; done
  "$VT" record "$S" -q &
  pid=$!
  sleep "0.0$((trial * 3))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  bounded "killed record $trial" record "$S" --changed
  if [ "$got" -ne 0 ]; then
    has "killed record $trial: names doctor" "$tmp/err" "vtadmin doctor"
    run 0 doctor "$S" --rebuild -q
    run 0 record "$S" --changed -q
  fi
  run 0 doctor "$S" -q
done

finish
