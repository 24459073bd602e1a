// RyTempStr.cpp: the concatenation temporary and the `|` operators.
//
// A chain a | b | c builds its result in one temporary: the first `|` makes
// it, each further `|` appends to it.  Results of up to 99 characters never
// touch the heap.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "RyStr.h"

// Collects the pieces of a concatenation in one NUL-terminated text, held in the object's own
// buffer while it fits and in a heap block after that. slength includes the NUL, and data !=
// buffer is the test for a block to free. The operators at the end create the temporary or pass
// further pieces to concat.
RyTempStr::RyTempStr(const char *a, unsigned int alen, const char *b, unsigned int blen)
    : data(buffer), slength(alen + blen + 1) {
  if (slength > sizeof buffer) data = static_cast<char *>(malloc(slength));
  if (alen != 0) memcpy(data, a, alen);
  if (blen != 0) memcpy(data + alen, b, blen);
  data[slength - 1] = 0;
}

// data cannot simply be copied, as it may point into the other object's buffer.
RyTempStr::RyTempStr(const RyTempStr &t) : data(buffer), slength(t.slength) {
  if (slength > sizeof buffer) data = static_cast<char *>(malloc(slength));
  memcpy(data, t.data, slength);
}

RyTempStr &RyTempStr::operator=(const RyTempStr &t) {
  // Without this test the free below would release the text about to be copied.
  if (&t == this) return *this;
  if (data != buffer) free(data);
  data = buffer;
  slength = t.slength;
  if (slength > sizeof buffer) data = static_cast<char *>(malloc(slength));
  memcpy(data, t.data, slength);
  return *this;
}

RyTempStr::~RyTempStr() {
  if (data != buffer) free(data);
}

void RyTempStr::concat(const char *s, unsigned int n) {
  if (n == 0) return;
  unsigned int grown = slength + n;
  // `s` may be this temporary's own text.
  char *own = nullptr;
  if (s >= data && s < data + slength) {
    own = static_cast<char *>(malloc(n));
    memcpy(own, s, n);
    s = own;
  }
  if (data == buffer) {
    if (grown > sizeof buffer) {
      char *heap = static_cast<char *>(malloc(grown));
      memcpy(heap, buffer, slength - 1);
      data = heap;
    }
  } else if (malloc_usable_size(data) < grown) {
    // With 120 usable bytes and 130 needed, 240 are requested, so a long chain reallocates rarely.
    size_t want = 2 * malloc_usable_size(data);
    if (want < grown) want = grown;
    data = static_cast<char *>(realloc(data, want));
  }
  memcpy(data + slength - 1, s, n);
  slength = grown;
  data[slength - 1] = 0;
  free(own);
}

namespace {

// A null operand has length 0 and adds nothing.
unsigned int textLength(const char *s) { return s != nullptr ? strlen(s) : 0; }

}  // namespace

RyTempStr operator|(const RyStr &a, const RyStr &b) {
  return RyTempStr(a.data, a.slength - 1, b.data, b.slength - 1);
}

RyTempStr operator|(const RyStr &a, const char *b) {
  return RyTempStr(a.data, a.slength - 1, b, textLength(b));
}

RyTempStr operator|(const char *a, const RyStr &b) {
  return RyTempStr(a, textLength(a), b.data, b.slength - 1);
}

// In a | b | c | d the second operator lands here and the third in the lvalue overload, since this
// returns a reference. The temporary dies with the full expression, so the result must be copied
// before then.
RyTempStr &operator|(RyTempStr &&t, const RyStr &b) {
  t.concat(b.data, b.slength - 1);
  return t;
}

RyTempStr &operator|(RyTempStr &&t, const char *b) {
  t.concat(b, textLength(b));
  return t;
}

RyTempStr &operator|(RyTempStr &t, const RyStr &b) {
  t.concat(b.data, b.slength - 1);
  return t;
}

RyTempStr &operator|(RyTempStr &t, const char *b) {
  t.concat(b, textLength(b));
  return t;
}
