#!/bin/sh
# Files that vanish while record runs, and processes killed half way.
#
# A document removed after record found it (another program's temporary
# file, a page deleted meanwhile) is skipped, never reported as a failure:
# a small preloaded library removes it at the very moment record first
# looks at it (access) or opens it (open), so each window is hit every time
# without sleeps.  Then bench/crash_kill9.sh kills put, mv --fix-links,
# rename --fix-links, fix-links and record (with and without version
# control) at a few seeded moments each: the next command works or refuses
# with one line naming vtadmin doctor, documents are old or new and never
# lost, and the site comes back; the long run with more kills stays in the
# benchmark.
#   vtadmin_kill.sh SOURCE-DIR BUILD-DIR
src=$1
build=$2
. "$src/tests/vtadmin/lib.sh"

# --- files that vanish during record ---
cat > "$tmp/vanish.c" <<'C'
/* Removes the file named by VT_TEST_VANISH when the process first calls
   the function named by VT_TEST_VANISH_ON ("access" or "open") on it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int done;
static void maybe(const char *fn, const char *path) {
  const char *f = getenv("VT_TEST_VANISH"), *on = getenv("VT_TEST_VANISH_ON");
  if (done || !f || !on || !path || strcmp(on, fn) != 0 || strcmp(f, path) != 0) return;
  done = 1;
  unlink(path);
}
int access(const char *path, int mode) {
  static int (*real)(const char *, int);
  if (!real) real = (int (*)(const char *, int))dlsym(RTLD_NEXT, "access");
  maybe("access", path);
  return real(path, mode);
}
#define OPEN(name)                                                         \
  int name(const char *path, int flags, ...) {                             \
    static int (*real)(const char *, int, ...);                            \
    va_list ap;                                                            \
    va_start(ap, flags);                                                   \
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; \
    va_end(ap);                                                            \
    if (!real) real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name); \
    maybe("open", path);                                                   \
    return real(path, flags, mode);                                        \
  }
OPEN(open)
OPEN(open64)
C
if cc -shared -fPIC -o "$tmp/vanish.so" "$tmp/vanish.c" -ldl 2>"$tmp/err"; then
  S0=$tmp/v0
  python3 "$src/bench/gensite.py" --pages 40 --seed 3 "$S0" >/dev/null
  run 0 init "$S0" -q --server-name www.example.com
  run 0 record "$S0" -q
  victim=$(cd "$S0" && find . -name '*.html' | sort | sed -n 3p | sed 's|^\.||')
  # A sanitizer build wants its own runtime first among the libraries.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
  for on in access open; do
    for how in "record" "record --changed"; do
      S=$tmp/v
      rm -rf "$S"
      cp -Rp "$S0" "$S"
      # The victim changed, so that --changed records it too.
      echo "<!-- changed -->" >> "$S$victim"
      set +e
      VT_TEST_VANISH="$S$victim" VT_TEST_VANISH_ON=$on LD_PRELOAD="$tmp/vanish.so" \
        timeout 60 "$VT" $how "$S" -v >"$tmp/out" 2>"$tmp/err"
      got=$?
      set -e
      label="$how, the file vanishing at $on"
      if [ ! -e "$S$victim" ]; then ok; else fail "$label: the file was not removed: the hook missed"; fi
      if [ "$got" -eq 0 ]; then ok; else fail "$label: exited $got: $(head -c 400 "$tmp/err")"; fi
      hasnt "$label: no complaint" "$tmp/err" "$victim"
      has "$label: said in --verbose" "$tmp/out" "skipped $victim: removed during the walk"
      # The vanished page is no longer recorded.
      run 0 list "$S"
      hasnt "$label: not listed" "$tmp/out" "$victim"
    done
  done
else
  echo "skipped: no C compiler for the preloaded library: $(head -c 200 "$tmp/err")" >&2
fi

# --- kill -9 at seeded moments ---
# A process killed half way through a check-in cannot remove its temporary
# copies: they go to a directory of this test's own, removed with it.
mkdir "$tmp/killed-tmp"
set +e
TMPDIR="$tmp/killed-tmp" timeout 900 sh "$src/bench/crash_kill9.sh" "$VT" 3 80 7 >"$tmp/out" 2>"$tmp/err"
got=$?
set -e
cat "$tmp/out"
if [ "$got" -eq 0 ]; then ok; else fail "kill -9 trials: $(cat "$tmp/err")"; fi

finish
