#!/bin/sh
# Kill -9 at seeded random moments, and what the next command makes of it.
#
# For each command (record, record with version control, put, mv
# --fix-links, rename --fix-links, fix-links) the script runs it TRIALS
# times on a fresh copy of a generated site, kills it with SIGKILL after a
# seeded random delay within the command's own running time, and then runs
# record --changed (or check, after put).  That next command must end in
# time, by itself, and either succeed or refuse with one line naming
# vtadmin doctor; in the second case doctor --rebuild must bring the site
# back so that doctor finds nothing and check runs.  The document that put
# writes must hold its old text or its new one, and the page that mv and
# rename move must be in one of its two places at least (in both, counted,
# when the kill fell between the copy and the removal).  What doctor still
# finds after a next command that ran (a temporary file or an RCS lock that
# the killed process left) must be mended by doctor --rebuild.  Prints one
# line of figures per command and exits 1 when any trial broke a rule.
#
#   bench/crash_kill9.sh VTADMIN [TRIALS] [PAGES] [SEED]
set -eu
VT=$1
trials=${2:-20}
pages=${3:-400}
seed=${4:-1}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/crash-kill9.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unset VT_DOC_ROOT

python3 "$here/gensite.py" --pages "$pages" --seed 5 "$tmp/plain" >/dev/null
cp -Rp "$tmp/plain" "$tmp/vcs"
"$VT" init "$tmp/plain" -q --server-name www.example.com
"$VT" record "$tmp/plain" -q
if "$VT" init "$tmp/vcs" -q --server-name www.example.com --vcs 2>/dev/null; then
  "$VT" record "$tmp/vcs" -q
  vcs=yes
else
  vcs=no
fi
page=$(cd "$tmp/plain" && find . -name '*.html' -path './*/*' | sort | head -1 | sed 's|^\.||')
folder=$(dirname "$page")
printf '<html><title>New</title><a href="%s">x</a></html>\n' "$page" > "$tmp/new.html"
printf '%s;%s\n' "$page" "$folder/renamed.html" > "$tmp/moves"

# The command of kind $1 on site $2 (after the site was copied).
command_of() {
  case $1 in
    record) echo "record $2 -q" ;;
    record-vcs) echo "record $2 -q -m trial" ;;
    put) echo "put $2 $page $tmp/new.html" ;;
    mv) echo "mv $2 $page /moved/ --fix-links" ;;
    rename) echo "rename $2 $page $folder/renamed.html --fix-links" ;;
    fix-links) echo "fix-links $2 $tmp/moves" ;;
  esac
}

# Milliseconds that running $1 once takes (the window the kill falls in).
duration_ms() {
  base=$2
  rm -rf "$tmp/t"
  cp -Rp "$base" "$tmp/t"
  prepare "$1" "$tmp/t"
  start=$(date +%s%N)
  # shellcheck disable=SC2046
  "$VT" $(command_of "$1" "$tmp/t") >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000 + 1))
}

# Work for the command to do: record gets pages that changed.
prepare() {
  case $1 in
    record | record-vcs)
      find "$2" -name '*.html' -path '*/d*' | sort | head -200 | while read -r f; do
        echo "<!-- changed -->" >> "$f"
      done
      ;;
    fix-links) mkdir -p "$2/moved" ;;
  esac
}

bad=0
for kind in record record-vcs put mv rename fix-links; do
  base=$tmp/plain
  case $kind in record-vcs | put | mv | rename) base=$tmp/vcs ;; esac
  if [ "$kind" = record-vcs ] && [ "$vcs" = no ]; then
    echo "$kind: skipped, the RCS tools cannot be run"
    continue
  fi
  window=$(duration_ms "$kind" "$base")
  clean=0 refused=0 rebuilt=0 broken=0 mended=0 both=0
  n=0
  while [ "$n" -lt "$trials" ]; do
    n=$((n + 1))
    S=$tmp/s
    rm -rf "$S"
    cp -Rp "$base" "$S"
    prepare "$kind" "$S"
    delay=$(python3 -c "import random; r = random.Random($seed * 1000 + $n); print('%.3f' % (r.randrange($window) / 1000))")
    # shellcheck disable=SC2046
    "$VT" $(command_of "$kind" "$S") >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    case $kind in
      put)
        if ! cmp -s "$S$page" "$base$page" && ! cmp -s "$S$page" "$tmp/new.html"; then
          broken=$((broken + 1))
          echo "$kind trial $n (delay $delay s): $page is neither its old nor its new text" >&2
        fi
        ;;
      mv | rename)
        to=$S/moved/$(basename "$page")
        [ "$kind" = rename ] && to=$S$folder/renamed.html
        # A move under version control copies the document and its
        # history before it removes the old ones: killed in between, it
        # leaves both, which loses nothing.  In neither place it is lost.
        if [ ! -e "$S$page" ] && [ ! -e "$to" ]; then
          broken=$((broken + 1))
          echo "$kind trial $n (delay $delay s): $page is in neither of its places" >&2
        elif [ -e "$S$page" ] && [ -e "$to" ]; then
          both=$((both + 1))
        fi
        ;;
    esac
    next="record $S --changed -q"
    [ "$kind" = put ] && next="check $S -q"
    set +e
    # shellcheck disable=SC2086
    timeout 120 "$VT" $next >"$tmp/out" 2>"$tmp/err"
    rc=$?
    set -e
    if [ "$rc" -le 1 ]; then
      clean=$((clean + 1))
      set +e
      "$VT" doctor "$S" -q >"$tmp/doctor" 2>&1
      r0=$?
      if [ "$r0" -ne 0 ]; then
        timeout 300 "$VT" doctor "$S" --rebuild -q >/dev/null 2>&1
        "$VT" doctor "$S" -q >/dev/null 2>&1
        r0=$?
        mended=$((mended + 1))
      fi
      set -e
      if [ "$r0" -ne 0 ]; then
        broken=$((broken + 1))
        echo "$kind trial $n (delay $delay s): doctor --rebuild did not mend: $(head -c 300 "$tmp/doctor")" >&2
      fi
    elif [ "$rc" -eq 3 ] && grep -q "vtadmin doctor" "$tmp/err" && [ "$(wc -l < "$tmp/err")" -eq 1 ]; then
      refused=$((refused + 1))
      set +e
      timeout 300 "$VT" doctor "$S" --rebuild -q >/dev/null 2>&1
      r1=$?
      "$VT" doctor "$S" -q >/dev/null 2>&1
      r2=$?
      timeout 120 "$VT" check "$S" -q >/dev/null 2>&1
      r3=$?
      set -e
      if [ "$r1" -eq 0 ] && [ "$r2" -eq 0 ] && [ "$r3" -le 1 ]; then
        rebuilt=$((rebuilt + 1))
      else
        broken=$((broken + 1))
        echo "$kind trial $n (delay $delay s): doctor --rebuild did not bring the site back" >&2
      fi
    else
      broken=$((broken + 1))
      echo "$kind trial $n (delay $delay s): next command exited $rc: $(head -c 300 "$tmp/err")" >&2
    fi
  done
  echo "$kind: $trials kills within ${window} ms: $clean next command ran ($mended with leftovers that doctor --rebuild mended), $refused refused naming doctor ($rebuilt rebuilt), $both left in both places, $broken broken"
  bad=$((bad + broken))
done
[ "$bad" -eq 0 ]
