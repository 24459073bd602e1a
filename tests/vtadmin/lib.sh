# Shared helpers of the vtadmin end-to-end tests (tests/vtadmin_*.sh).
#
# Each test installs the project into a fresh temporary prefix, as a user
# would, and runs the installed vtadmin.  Sourced with the source and build
# directories in $src and $build.
set -eu

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vtadmin-test.XXXXXX")
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
VT="$tmp/prefix/bin/vtadmin"
expected="$src/tests/vtadmin/expected"
unset VT_DOC_ROOT

passed=0
failed=0

ok() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}

# run EXPECTED-STATUS ARGS...: runs vtadmin, keeping its output in $tmp/out
# and $tmp/err; fails the case when the exit status differs.
run() {
  want=$1
  shift
  set +e
  "$VT" "$@" >"$tmp/out" 2>"$tmp/err"
  got=$?
  set -e
  if [ "$got" -ne "$want" ]; then
    fail "vtadmin $* exited $got, expected $want; stderr: $(head -c 600 "$tmp/err")"
    return 1
  fi
  return 0
}

# same NAME FILE: compares FILE with the expected text NAME.
same() {
  # VT_UPDATE_EXPECTED=1 writes the outputs as the new expected files.
  if [ "${VT_UPDATE_EXPECTED:-0}" = 1 ]; then cp "$2" "$expected/$1"; fi
  if cmp -s "$expected/$1" "$2"; then ok; else
    fail "output differs from expected/$1:"
    diff -u "$expected/$1" "$2" | head -40 >&2 || true
  fi
}

# equal LABEL A B: compares two files.
equal() {
  if cmp -s "$2" "$3"; then ok; else
    fail "$1: outputs differ:"
    diff -u "$2" "$3" | head -40 >&2 || true
  fi
}

# has LABEL FILE TEXT: FILE contains the fixed text TEXT.
has() {
  if grep -qF -- "$3" "$2"; then ok; else fail "$1: '$3' not in: $(head -c 600 "$2")"; fi
}

# hasnt LABEL FILE TEXT
hasnt() {
  if grep -qF -- "$3" "$2"; then fail "$1: '$3' unexpectedly in: $(head -c 600 "$2")"; else ok; fi
}

# oneline LABEL: stderr of the last run is exactly one "vtadmin: " line.
oneline() {
  if [ "$(wc -l < "$tmp/err")" -eq 1 ] && grep -q '^vtadmin: ' "$tmp/err"; then ok; else
    fail "$1: stderr is not one vtadmin line: $(cat "$tmp/err")"
  fi
}

# json LABEL PYTHON-EXPR: the last output parses as JSON and the
# expression (over the document d) is true.
json() {
  if python3 - "$tmp/out" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
  then ok; else fail "$1: JSON check '$2' failed on: $(head -c 800 "$tmp/out")"; fi
}

# newsite NAME: a fresh copy of the example site.
newsite() {
  rm -rf "$tmp/$1"
  cp -Rp "$src/examples/site" "$tmp/$1"   # times kept: copies compare equal
}

# Times in listings vary: state lines carry them.
notimes() { sed 's/[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:]*Z/TIME/'; }

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
