// RyStr.cpp: the string class (construction, editing, searching, tokens,
// hashing) and the free comparison operators.  RyTempStr lives in
// RyTempStr.cpp.
//
// Storage growth: the object records no capacity, so the capacity is read
// back from the allocator (malloc_usable_size).  When an edit needs more
// room than the block has, the block grows to at least twice its size; a
// string built by repeated appends therefore costs amortised constant time
// per append instead of a copy of the whole string each time.
#include "RyStr.h"

#include <ctype.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keeps text as a byte count and a pointer: slength counts the characters plus the closing NUL,
// and data is the string's own heap block or, when it is empty, the shared byte below.
// Construction and assignment copy bytes in; edits that grow the text call resizeInternal for
// room, then move bytes and set slength themselves. Searches return positions, and the token
// methods pair a search with a skip to step through the text. Code that frees data must first
// compare it with &emptyString.
char RyStr::emptyString = 0;

namespace {

// True when `c` is one of the first n bytes of `set`; false for n 0.
bool quickFind(char c, const char *set, unsigned int n) {
  return n != 0 && memchr(set, c, n) != nullptr;
}

// A membership table for `set`, used when a search would call quickFind
// often enough for the table to pay off.
struct CharSet {
  bool in[256];
  CharSet(const char *set, unsigned int n) {
    memset(in, 0, sizeof in);
    for (unsigned int i = 0; i < n; i++) in[static_cast<unsigned char>(set[i])] = true;
  }
  bool has(char c) const { return in[static_cast<unsigned char>(c)]; }
};

// A count of 0 means that the set is NUL-terminated and gets measured here; a null set stays at 0.
// An n of 0 with a non-null pointer is therefore not an empty range.
unsigned int setLength(const char *set, unsigned int n) {
  if (n == 0 && set != nullptr) n = strlen(set);
  return n;
}

// a + b, computed without wrapping, for range checks.
unsigned long long sum(unsigned int a, unsigned int b) {
  // With start 4294967295 and chars 2, a 32-bit sum would wrap to 1 and pass a range check.
  return static_cast<unsigned long long>(a) + b;
}

// Big-endian 32-bit word of the n (<= 4) bytes at p, right-aligned.
unsigned int beWord(const char *p, unsigned int n) {
  unsigned int w = 0;
  // Earlier bytes move up as each one is added: "AB" gives 0x41, then 0x4142. The cast stops sign
  // extension from overwriting the higher bits.
  for (unsigned int i = 0; i < n; i++) w = (w << 8) | static_cast<unsigned char>(p[i]);
  return w;
}

char *allocCopy(const char *s, unsigned int n) {
  char *p = static_cast<char *>(malloc(n + 1));
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

}  // namespace

// ---- Construction ---------------------------------------------------------

RyStr::RyStr(unsigned int n) : slength(1), data(&emptyString) {
  // The result has n NUL characters and length n at once; it is not an empty string with room
  // reserved.
  if (n != 0) {
    data = static_cast<char *>(calloc(n + 1, 1));
    slength = n + 1;
  }
}

// A negative count becomes 0 before it is converted to unsigned, where it would ask for a huge
// block; the assertion runs after that.
RyStr::RyStr(int n) : RyStr(static_cast<unsigned int>(n >= 0 ? n : 0)) { RyAssert(n >= 0); }

RyStr::RyStr(const char *s) : slength(1), data(&emptyString) {
  if (s != nullptr && *s != 0) {
    unsigned int n = strlen(s);
    data = allocCopy(s, n);
    slength = n + 1;
  }
}

// Takes exactly n bytes, NULs included. Here 0 means empty, not "measure it" as in insert and
// append.
RyStr::RyStr(const char *s, unsigned int n) : slength(1), data(&emptyString) {
  if (n != 0) {
    data = allocCopy(s, n);
    slength = n + 1;
  }
}

RyStr::RyStr(const RyStr &s) : slength(1), data(&emptyString) {
  if (s.slength > 1) {
    data = allocCopy(s.data, s.slength - 1);
    slength = s.slength;
  }
}

RyStr::RyStr(const RyTempStr &t) : slength(1), data(&emptyString) {
  if (t.slength > 1) {
    data = allocCopy(t.data, t.slength - 1);
    slength = t.slength;
  }
}

RyStr::RyStr(char *s, const char *fmt) : slength(1), data(&emptyString) {
  if (fmt == nullptr) fmt = "%s";
  const char *arg = s != nullptr ? s : "";
  // Measured first: a field width in `fmt` may make the text longer than
  // the argument and the format together.
  int n = snprintf(nullptr, 0, fmt, arg);
  if (n <= 0) return;
  char *buf = static_cast<char *>(malloc(n + 1));
  snprintf(buf, n + 1, fmt, arg);
  data = allocCopy(buf, n);
  slength = n + 1;
  free(buf);
}

namespace {

// Formats one number into an 80-byte buffer and returns the number of
// characters kept (at most 79: longer output is cut off).
template <typename T>
unsigned int formatNumber(char (&buf)[80], const char *fmt, T value) {
  // snprintf returns the length of the full text, not of what it stored: 120 characters give n 120
  // with 79 in buf, hence the clamp below.
  int n = snprintf(buf, sizeof buf, fmt, value);
  if (n < 0) return 0;
  return n < 80 ? n : 79;
}

}  // namespace

RyStr::RyStr(int i, const char *fmt) : slength(1), data(&emptyString) {
  char buf[80];
  unsigned int n = formatNumber(buf, fmt != nullptr ? fmt : "%d", i);
  if (n != 0) {
    data = allocCopy(buf, n);
    slength = n + 1;
  }
}

RyStr::RyStr(float f, const char *fmt) : slength(1), data(&emptyString) {
  char buf[80];
  unsigned int n = formatNumber(buf, fmt != nullptr ? fmt : "%g", static_cast<double>(f));
  if (n != 0) {
    data = allocCopy(buf, n);
    slength = n + 1;
  }
  RyAssert(slength>1);
}

RyStr::RyStr(double d, const char *fmt) : slength(1), data(&emptyString) {
  char buf[80];
  unsigned int n = formatNumber(buf, fmt != nullptr ? fmt : "%lg", d);
  if (n != 0) {
    data = allocCopy(buf, n);
    slength = n + 1;
  }
  RyAssert(slength>1);
}

// ---- Assignment, destruction ------------------------------------------------

namespace {

// Replaces the contents of `s` with n bytes at p, which may lie inside s.
void assignBytes(RyStr &s, const char *p, unsigned int n) {
  // p is not read when n is 0, so it may be null. Giving up the block keeps slength 1 and
  // &emptyString together.
  if (n == 0) {
    if (s.data != &RyStr::emptyString) free(s.data);
    s.data = &RyStr::emptyString;
    s.slength = 1;
    return;
  }
  if (s.data != &RyStr::emptyString && p >= s.data && p < s.data + s.slength) {
    // The source is part of this string: keep it readable until copied.
    char *fresh = allocCopy(p, n);
    free(s.data);
    s.data = fresh;
  } else {
    // A block that is already large enough is reused. memcpy will do below, because a source
    // inside the block took the branch above.
    if (s.data == &RyStr::emptyString)
      s.data = static_cast<char *>(malloc(n + 1));
    else if (malloc_usable_size(s.data) < n + 1)
      s.data = static_cast<char *>(realloc(s.data, n + 1));
    memcpy(s.data, p, n);
    s.data[n] = 0;
  }
  s.slength = n + 1;
}

}  // namespace

void RyStr::operator=(const RyStr &s) {
  if (&s == this) return;
  assignBytes(*this, s.data, s.slength - 1);
}

void RyStr::operator=(const RyTempStr &t) { assignBytes(*this, t.data, t.slength - 1); }

void RyStr::operator=(const char *s) { assignBytes(*this, s, s != nullptr ? strlen(s) : 0); }

RyStr::~RyStr() {
  RyAssert(data);
  if (data != &emptyString) free(data);
}

void RyStr::destroy() { delete this; }

RyStr *RyStr::copy() const { return new RyStr(*this); }

// ---- Pieces -------------------------------------------------------------

RyStr RyStr::extract(unsigned int start, unsigned int chars) const {
  // slength is one more than the length, so < still admits a range ending at the last character:
  // for "hello" (slength 6), 2 + 3 = 5 passes.
  RyAssertText(sum(start, chars) < slength, "start+chars<slength");
  return RyStr(data + start, chars);
}

RyStr RyStr::cut(unsigned int start, unsigned int chars) {
  RyAssertText(sum(start, chars) < slength, "start+chars < slength");
  RyStr piece(data + start, chars);
  remove(start, chars);
  return piece;
}

RyStr RyStr::head(unsigned int chars) const {
  RyAssert(chars<slength);
  return RyStr(data, chars);
}

RyStr RyStr::tail(unsigned int chars) const {
  RyAssert(chars<slength);
  return RyStr(data + (slength - 1 - chars), chars);
}

// ---- Editing ----------------------------------------------------------------

void RyStr::resizeInternal(unsigned int n) {
  // Makes room for n characters and a NUL but leaves slength to the caller. The first block is
  // zeroed because insert moves the terminator out of data[0] before anything has been written
  // there.
  if (slength < 2) {
    RyAssert(data == &emptyString);
    if (n != 0) data = static_cast<char *>(calloc(n + 1, 1));
  } else if (n == 0) {
    RyAssert(data != &emptyString);
    free(data);
    data = &emptyString;
  } else if (n >= slength) {
    // With 24 usable bytes and n 24, 25 are needed and 48 are requested. If doubling would pass
    // the 32-bit range, the exact size is used. An n below slength never shrinks the block.
    size_t have = malloc_usable_size(data);
    if (have < static_cast<size_t>(n) + 1) {
      size_t want = static_cast<size_t>(n) + 1;
      if (want < 2 * have) want = 2 * have;
      if (want > 0xFFFFFFFFu) want = static_cast<size_t>(n) + 1;
      data = static_cast<char *>(realloc(data, want));
    }
  }
}

void RyStr::remove(unsigned int start, unsigned int chars) {
  RyAssertText(sum(start, chars) < slength, "start+chars < slength");
  if (slength - chars >= 2) {
    // Counts the tail with its NUL: removing 2 characters at 1 from "hello" moves 6 - 1 - 2 = 3
    // bytes and leaves "hlo".
    unsigned int move = slength - start - chars;
    RyAssert(move > 0);
    memmove(data + start, data + start + chars, move);
    slength -= chars;
  } else {
    if (data != &emptyString) free(data);
    data = &emptyString;
    slength = 1;
  }
}

void RyStr::insert(char c, unsigned int posn) {
  // In 64 bits a posn past the end gives zero or less and is caught instead of wrapping. A posn
  // equal to the length is allowed; then only the NUL moves.
  long long move = static_cast<long long>(slength) - posn;
  RyAssert(move > 0);
  resizeInternal(slength);
  memmove(data + posn + 1, data + posn, move);
  data[posn] = c;
  slength++;
}

void RyStr::insert(const char *s, unsigned int posn, unsigned int n) {
  RyAssert(posn<slength);
  n = setLength(s, n);
  if (n == 0) return;
  // `s` may point into this string, which is about to move.
  char *own = nullptr;
  if (data != &emptyString && s >= data && s < data + slength) s = own = allocCopy(s, n);
  resizeInternal(slength - 1 + n);
  memmove(data + posn + n, data + posn, slength - posn);
  memcpy(data + posn, s, n);
  slength += n;
  free(own);
}

void RyStr::append(char c) {
  resizeInternal(slength);
  data[slength - 1] = c;
  data[slength] = 0;
  slength++;
}

void RyStr::append(const char *s, unsigned int n) {
  n = setLength(s, n);
  if (n == 0) return;
  bool inside = data != &emptyString && s >= data && s < data + slength;
  // Growing may move the block, so a source inside it is kept as an offset and found again
  // afterwards. No text shifts before the copy, so the separate copy that insert makes is not
  // needed.
  unsigned long offset = inside ? s - data : 0;
  resizeInternal(slength - 1 + n);
  if (inside) s = data + offset;
  memmove(data + slength - 1, s, n);
  slength += n;
  data[slength - 1] = 0;
}

// The unsigned cast is needed here and in raise: the ctype functions are undefined for negative
// values other than EOF.
void RyStr::lower() {
  for (unsigned int i = 0; i + 1 < slength; i++)
    data[i] = static_cast<char>(tolower(static_cast<unsigned char>(data[i])));
}

void RyStr::raise() {
  for (unsigned int i = 0; i + 1 < slength; i++)
    data[i] = static_cast<char>(toupper(static_cast<unsigned char>(data[i])));
}

// Growing pads with fill, so "abc" resized to 5 with '.' becomes "abc..". Shrinking to a nonzero
// length keeps the block for later growth.
void RyStr::resize(unsigned int n, unsigned char fill) {
  unsigned int len = slength - 1;
  if (n == 0) {
    if (data != &emptyString) free(data);
    data = &emptyString;
    slength = 1;
  } else if (n > len) {
    resizeInternal(n);
    memset(data + len, fill, n - len);
    data[n] = 0;
    slength = n + 1;
  } else {
    data[n] = 0;
    slength = n + 1;
  }
}

void RyStr::setMaxLength(unsigned int n) {
  // An empty string must not get a block while slength is 1: the next resizeInternal asserts that
  // data is &emptyString.
  if (slength < 2) return;
  if (n < slength - 1) n = slength - 1;
  resizeInternal(n);
}

// ---- Searching ------------------------------------------------------------

unsigned int RyStr::next(unsigned int posn, char c) const {
  RyAssert(posn<slength);
  const void *hit = memchr(data + posn, c, slength - 1 - posn);
  return hit != nullptr ? static_cast<const char *>(hit) - data : slength - 1;
}

unsigned int RyStr::next(unsigned int posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  n = setLength(set, n);
  unsigned int len = slength - 1;
  if (n == 0) return len;
  if (n == 1) return next(posn, set[0]);
  // Filling 256 flags only pays off over a longer stretch, so up to 16 bytes are tested one by
  // one. Both loops give the same answer.
  if (len - posn > 16) {
    CharSet cs(set, n);
    for (unsigned int i = posn; i < len; i++)
      if (cs.has(data[i])) return i;
    return len;
  }
  for (unsigned int i = posn; i < len; i++)
    if (quickFind(data[i], set, n)) return i;
  return len;
}

unsigned int RyStr::skip(unsigned int posn, char c) const {
  RyAssert(posn<slength);
  unsigned int len = slength - 1;
  for (unsigned int i = posn; i < len; i++)
    if (data[i] != c) return i;
  return len;
}

unsigned int RyStr::skip(unsigned int posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  // An empty set needs no special case: no byte belongs to it, so the first one tested ends the
  // skip and posn comes back unchanged.
  n = setLength(set, n);
  unsigned int len = slength - 1;
  if (len - posn > 16) {
    CharSet cs(set, n);
    for (unsigned int i = posn; i < len; i++)
      if (!cs.has(data[i])) return i;
    return len;
  }
  for (unsigned int i = posn; i < len; i++)
    if (!quickFind(data[i], set, n)) return i;
  return len;
}

unsigned int RyStr::nextR(unsigned int posn, char c) const {
  // Looks at the bytes before posn and returns the index just after the hit, which is where the
  // piece ending at posn begins. In "a/b/c", posn 5 finds the slash at 3 and returns 4; 0 means no
  // hit.
  RyAssert(posn<slength);
  if (posn == 0) return 0;
  const void *hit = memrchr(data, c, posn);
  return hit != nullptr ? static_cast<const char *>(hit) - data + 1 : 0;
}

unsigned int RyStr::nextR(unsigned int posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  n = setLength(set, n);
  if (posn > 16) {
    CharSet cs(set, n);
    for (unsigned int i = posn; i > 0; i--)
      if (cs.has(data[i - 1])) return i;
    return 0;
  }
  for (unsigned int i = posn; i > 0; i--)
    if (quickFind(data[i - 1], set, n)) return i;
  return 0;
}

unsigned int RyStr::skipR(unsigned int posn, char c) const {
  RyAssert(posn<slength);
  for (unsigned int i = posn; i > 0; i--)
    if (data[i - 1] != c) return i;
  return 0;
}

unsigned int RyStr::skipR(unsigned int posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  n = setLength(set, n);
  if (posn > 16) {
    CharSet cs(set, n);
    for (unsigned int i = posn; i > 0; i--)
      if (!cs.has(data[i - 1])) return i;
    return 0;
  }
  for (unsigned int i = posn; i > 0; i--)
    if (!quickFind(data[i - 1], set, n)) return i;
  return 0;
}

unsigned int RyStr::cnt(char c) const {
  unsigned int n = 0;
  for (unsigned int i = 0; i + 1 < slength; i++)
    if (data[i] == c) n++;
  return n;
}

unsigned int RyStr::hash() const {
  // Only the first eight bytes count, so longer strings that share them share a hash. Up to four
  // bytes form a single word: "ab" gives 0x6162 << 3 = 0x30B10.
  unsigned int len = slength - 1;
  if (len >= 8) return (beWord(data + 4, 4) << 3) ^ beWord(data, 4);
  if (len >= 5) return (beWord(data, len - 4) << 3) ^ beWord(data, 4);
  return beWord(data, len) << 3;
}

// ---- Tokens -----------------------------------------------------------------

RyStr RyStr::token(unsigned int &posn, char c) const {
  // A run of separators counts as one: "a,,b" gives "a" and "b", with posn going 0, 3, 4. A
  // separator at posn itself yields an empty piece first.
  RyAssert(posn<slength);
  unsigned int e = next(posn, c);
  RyStr piece(data + posn, e - posn);
  posn = skip(e, c);
  return piece;
}

RyStr RyStr::token(unsigned int &posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  unsigned int e = next(posn, set, n);
  RyStr piece(data + posn, e - posn);
  posn = skip(e, set, n);
  return piece;
}

RyStr RyStr::ptoken(unsigned int &posn, char c) const {
  RyAssert(posn<slength);
  unsigned int e = next(posn, c);
  RyStr piece(data + posn, e - posn);
  // Each separator ends one piece, so "a,,b" gives "a", "" and "b" with posn 2, 3 and 5. That last
  // value is past the length and fails the check at the top, so a loop must test posn before
  // calling again.
  posn = e + 1;
  return piece;
}

RyStr RyStr::tokenR(unsigned int &posn, char c) const {
  // posn marks the end of the unread text: from 4 in "a,,b" comes "b" with posn 1, then "a" with
  // posn 0.
  RyAssert(posn<slength);
  unsigned int s = nextR(posn, c);
  RyStr piece(data + s, posn - s);
  posn = skipR(s, c);
  return piece;
}

RyStr RyStr::tokenR(unsigned int &posn, const char *set, unsigned int n) const {
  RyAssert(posn<slength);
  unsigned int s = nextR(posn, set, n);
  RyStr piece(data + s, posn - s);
  posn = skipR(s, set, n);
  return piece;
}

// ---- Free comparisons -------------------------------------------------------

namespace {

const char *text(const char *s) { return s != nullptr ? s : ""; }

// Null counts as "". Because lengths must agree, a string with a NUL among its characters never
// equals a C string.
bool equalBytes(const RyStr &a, const char *b) {
  b = text(b);
  size_t n = strlen(b);
  return a.slength == n + 1 && memcmp(a.data, b, n + 1) == 0;
}

}  // namespace

RyBool operator==(const RyStr &a, const RyStr &b) {
  return a.slength == b.slength && memcmp(a.data, b.data, a.slength) == 0;
}
RyBool operator==(const RyStr &a, const char *b) { return equalBytes(a, b); }
RyBool operator==(const char *a, const RyStr &b) { return equalBytes(b, a); }
RyBool operator!=(const RyStr &a, const RyStr &b) { return !(a == b); }
RyBool operator!=(const RyStr &a, const char *b) { return !equalBytes(a, b); }
RyBool operator!=(const char *a, const RyStr &b) { return !equalBytes(b, a); }

// strcmp stops at the first NUL, while == looks at all bytes. Two strings that differ only after
// an inner NUL compare as 0 and yet are not ==.
int compare(const RyStr &a, const RyStr &b) { return strcmp(a.data, b.data); }
int compare(const RyStr &a, const char *b) { return strcmp(a.data, text(b)); }
int compare(const char *a, const char *b) { return strcmp(text(a), text(b)); }

RyBool operator<(const RyStr &a, const RyStr &b) { return compare(a, b) < 0; }
RyBool operator<(const RyStr &a, const char *b) { return compare(a, b) < 0; }
RyBool operator<(const char *a, const RyStr &b) { return compare(a, b.data) < 0; }
RyBool operator<=(const RyStr &a, const RyStr &b) { return compare(a, b) <= 0; }
RyBool operator<=(const RyStr &a, const char *b) { return compare(a, b) <= 0; }
RyBool operator<=(const char *a, const RyStr &b) { return compare(a, b.data) <= 0; }
RyBool operator>(const RyStr &a, const RyStr &b) { return compare(a, b) > 0; }
RyBool operator>(const RyStr &a, const char *b) { return compare(a, b) > 0; }
RyBool operator>(const char *a, const RyStr &b) { return compare(a, b.data) > 0; }
RyBool operator>=(const RyStr &a, const RyStr &b) { return compare(a, b) >= 0; }
RyBool operator>=(const RyStr &a, const char *b) { return compare(a, b) >= 0; }
RyBool operator>=(const char *a, const RyStr &b) { return compare(a, b.data) >= 0; }
