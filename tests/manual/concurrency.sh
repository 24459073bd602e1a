#!/bin/sh
# Eight processes on one site for a while (30 s by default), each repeating
# one kind of command: record --changed, put, lock, unlock, check, links,
# list, state.  Run by hand (it takes too long for the suite):
#   tests/manual/concurrency.sh BUILD-DIR [SECONDS]
# It checks what must hold whatever the timing:
# - every command ends (each runs under a 60 s timeout: a hang fails);
# - a lock is exclusive: whenever lock says a user holds a document, that
#   user's own put of it right after is not refused as locked by another;
# - at the end every document's working file is its head revision;
# - no temporary working file (.vtvcs*) is left.
# Prints the number of commands run and the failures found; exits 1 on any.
set -u
build=$1
secs=${2:-30}
VT="$build/tools/vtadmin"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vtconc.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
S=$tmp/site
mkdir -p "$S/shared"
for i in 0 1 2 3 4 5 6 7; do
  printf '<html><title>s%s</title><a href="/shared/s%s.html">n</a></html>\n' "$i" $(((i + 1) % 8)) > "$S/shared/s$i.html"
done
"$VT" init "$S" -q --vcs --server-name www.example.com > /dev/null || exit 1
"$VT" record "$S" -q > /dev/null || exit 1
end=$(( $(date +%s) + secs ))

worker() {
  kind=$1
  n=0
  bad=0
  while [ "$(date +%s)" -lt "$end" ]; do
    d=/shared/s$((n % 8)).html
    u=w$kind
    case $kind in
      0) timeout 60 "$VT" record "$S" --changed -q > /dev/null 2>&1 ;;
      1) printf '<html><title>put %s</title></html>\n' "$n" > "$tmp/p$kind.html"
         timeout 60 "$VT" put "$S" "$d" "$tmp/p$kind.html" --user "$u" > /dev/null 2>&1 ;;
      2|3) if timeout 60 "$VT" lock "$S" "$d" --user "$u" > /dev/null 2>&1; then
             printf '<html><title>%s %s</title></html>\n' "$u" "$n" > "$tmp/p$kind.html"
             if timeout 60 "$VT" put "$S" "$d" "$tmp/p$kind.html" --user "$u" 2> "$tmp/e$kind" > /dev/null; then :; else
               if grep -q "locked by" "$tmp/e$kind"; then
                 echo "FAIL: $u was told it holds $d, then: $(cat "$tmp/e$kind")"; bad=$((bad + 1))
               fi
             fi
             timeout 60 "$VT" unlock "$S" "$d" --user "$u" > /dev/null 2>&1
           fi ;;
      4) timeout 60 "$VT" check "$S" > /dev/null 2>&1 ;;
      5) timeout 60 "$VT" links "$S" > /dev/null 2>&1 ;;
      6) timeout 60 "$VT" list "$S" > /dev/null 2>&1 ;;
      7) timeout 60 "$VT" state "$S" > /dev/null 2>&1 ;;
    esac
    rc=$?
    if [ "$rc" -eq 124 ] || [ "$rc" -gt 128 ]; then
      echo "FAIL: worker $kind: command $n ended with $rc (hang or signal)"; bad=$((bad + 1))
    fi
    n=$((n + 1))
  done
  echo "$kind $n $bad" > "$tmp/result$kind"
}

for k in 0 1 2 3 4 5 6 7; do worker $k & done
wait
total=0
bad=0
for k in 0 1 2 3 4 5 6 7; do
  read -r _ n b < "$tmp/result$k"
  total=$((total + n))
  bad=$((bad + b))
done
for i in 0 1 2 3 4 5 6 7; do
  f=$S/shared/s$i.html
  co -q -p "$f" 2>/dev/null | cmp -s - "$f" || {
    # A lock taken last leaves a working file that is the head revision too.
    echo "FAIL: /shared/s$i.html: the working file is not its head revision"; bad=$((bad + 1)); }
done
stray=$(find "$S" -name '.vtvcs*' | wc -l)
[ "$stray" -eq 0 ] || { echo "FAIL: $stray temporary working files left"; bad=$((bad + 1)); }
echo "$total commands in $secs s on $(nproc) cores, $bad failures"
[ "$bad" -eq 0 ]
