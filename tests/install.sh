#!/bin/sh
# Installs the project into a temporary prefix, then builds and runs a
# client program the way a user would: with pkg-config and nothing else.
#   install.sh SOURCE-DIR BUILD-DIR
set -eu
src=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vtinstall.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

# Every public header is in <prefix>/include/vantora/.
for h in "$src"/include/vantora/*.h "$src"/foundation/include/*.h; do
  test -f "$tmp/prefix/include/vantora/$(basename "$h")" || {
    echo "install.sh: $(basename "$h") was not installed" >&2; exit 1; }
done

libdir=$(ls -d "$tmp"/prefix/lib*/pkgconfig | head -n 1)
export PKG_CONFIG_PATH="$libdir"
cflags=$(pkg-config --cflags vtsvr)
libs=$(pkg-config --libs vtsvr)
# A sanitizer build's library needs the sanitizer runtimes in the client too.
extra=""
if nm -D "$tmp"/prefix/lib*/libvtsvr.so 2>/dev/null | grep -q __asan_init; then
  extra="-fsanitize=address,undefined"
fi
# shellcheck disable=SC2086
g++ -std=c++17 $extra "$src/tests/client/client.cpp" -o "$tmp/client" $cflags $libs

mkdir -p "$tmp/site"
ASAN_OPTIONS=detect_leaks=0 "$tmp/client" "$tmp/site"
